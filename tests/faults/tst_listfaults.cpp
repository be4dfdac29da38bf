// The program against a list server that fails in every way we know of: it must open its
// window within the download's time limits, not crash, keep the saved list byte for byte when
// a transfer fails, and replace it whole when one succeeds — also when it is killed in the
// middle of a transfer. The program runs as a child on the offscreen platform; its message
// boxes go to standard error (LUMRA_MESSAGE_BOX_ECHO), so the notice of the list it read
// shows which copy that was.

#include "childprocess.h"
#include "directory/listfile.h"
#include "serverprocess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray WindowShown = "lumra.app: window shown";
const QByteArray SavedNotice = "SAVED-COPY-NOTICE";
const QByteArray FreshNotice = "FRESH-LIST-NOTICE";

// The copy an earlier run left: Windows-1250 with CRLF line ends and the heading marker
// byte, so that any re-encoding or line-end change shows.
const QByteArray SavedCopy =
    "[INFO]\r\nVerzija=v1.1\r\nPoruka=" + SavedNotice +
    "\r\n[BiH]\r\n\xA4 Sarajevo=\r\nRadio Stari=http://127.0.0.1:9/s.mp3\r\n";

const QByteArray FreshList = "[INFO]\nVerzija=v1.1\nPoruka=" + FreshNotice +
                             "\n[BiH]\nRadio Novi=http://127.0.0.1:9/n.mp3\n";

// A list that asks for the largest window it can, and for a negative one.
const QByteArray HugeWindowList = "[INFO]\nVerzija=v1.1\nPoruka=HUGE-WINDOW-NOTICE\n"
                                  "Visina=2147483647\nSirina=$7FFFFFFF\n[INFO]\nVisina=-1\n";

// Time limits the program gets in these tests; the window must show within them plus the
// time a loaded machine (or a sanitizer build) needs to start.
constexpr int ConnectTimeout = 2;
constexpr int StallTimeout = 2;
constexpr int StartSlackMs = 60000;
// Resident memory of the main process (web engine helpers not counted) for any list.
constexpr qint64 MemoryBoundMiB = 600;

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Station lines in the sections the player reads, about 44 bytes each.
QByteArray manyLines(int lines, const QByteArray& notice) {
    QByteArray list = "[INFO]\nVerzija=v1.1\nPoruka=" + notice + "\n";
    static const char* const sections[] = {"BiH", "CG", "CRO", "MK", "SLO", "SRB", "OSTALI"};
    for (int s = 0; s < 7; ++s) {
        list += "[" + QByteArray(sections[s]) + "]\n";
        for (int i = s; i < lines; i += 7)
            list += "Radio " + QByteArray::number(i) + "=http://127.0.0.1:9/" +
                    QByteArray::number(i) + ".mp3\n";
    }
    return list;
}

// NUL bytes inside keys and values, and lines of 100,000 characters: a caption, a link, a
// value of the INFO section and a line without "=".
QByteArray nulAndLongLines() {
    const QByteArray longText(100000, 'a');
    QByteArray list = "[INFO]\nVerzija=v1.1\nPoruka=NUL-LIST-NOTICE\nInfo=" + longText + "\n";
    list += "[BiH]\n";
    list += QByteArray("Radio\0Nula=http://127.0.0.1:9/\0x.mp3\n", 37);
    list += QByteArray("\0\0\0=\0\n", 6);
    list += longText + "=http://127.0.0.1:9/long-caption.mp3\n";
    list += "Long link=http://127.0.0.1:9/" + longText + "\n";
    list += longText + "\n";
    list += "[CG]\n" + QByteArray(5000, '\0') + "\nRadio CG=http://127.0.0.1:9/cg.mp3\n";
    return list;
}

// The process's peak resident memory (VmHWM) in KiB; -1 when unknown.
qint64 peakMemoryKiB(pid_t pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

} // namespace

class TestListFaults : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void startsAndKeepsList_data();
    void startsAndKeepsList();
    void killedMidTransfer();
    void readOnlyTempWithSavedCopyAndServerDown();
    void savedCopyIsARegularFileOfOurs_data();
    void savedCopyIsARegularFileOfOurs();

private:
    QHash<QString, QString> environmentFor(const QString& temp, const QString& base) const;
    // Starts the program; returns after its window showed, or fails the test.
    void runProgram(ChildProcess& app, const QString& temp, const QString& base, int limitMs,
                    qint64* startMs);

    QTemporaryDir m_served;
    QTemporaryDir m_home;
    ServerProcess m_server;
    QByteArray m_random;
    QByteArray m_million;
    QByteArray m_largest;  // just below the size limit: the largest list the program takes
    QByteArray m_longLine; // one line of 10 MB
    QByteArray m_nul;
};

void TestListFaults::initTestCase() {
    QVERIFY(m_served.isValid() && m_home.isValid());
    QVERIFY(QFile::exists(QStringLiteral(LUMRA_PROGRAM)));

    m_random.resize(256 * 1024);
    QRandomGenerator random(20261220);
    random.fillRange(reinterpret_cast<quint32*>(m_random.data()), m_random.size() / 4);
    m_million = manyLines(1000000, "MILLION-LINES-NOTICE");
    m_largest = manyLines(350000, "LARGEST-LIST-NOTICE");
    QVERIFY(m_largest.size() < MaxListBytes && m_million.size() > MaxListBytes);
    m_longLine =
        "[INFO]\nVerzija=v1.1\nPoruka=LONG-LINE-NOTICE\n[BiH]\nRadio Dugi=http://127.0.0.1:9/" +
        QByteArray(10 * 1000 * 1000, 'x') + ".mp3\n";
    m_nul = nulAndLongLines();

    // Each list sits in a folder of its own: the program asks for BASE + "lista.txt".
    QVERIFY(writeFile(m_served.filePath(QStringLiteral("fresh/lista.txt")), FreshList));
    QVERIFY(writeFile(m_served.filePath(QStringLiteral("random/lista.txt")), m_random));
    QVERIFY(writeFile(m_served.filePath(QStringLiteral("million/lista.txt")), m_million));
    QVERIFY(writeFile(m_served.filePath(QStringLiteral("largest/lista.txt")), m_largest));
    QVERIFY(writeFile(m_served.filePath(QStringLiteral("long-line/lista.txt")), m_longLine));
    QVERIFY(writeFile(
        m_served.filePath(QStringLiteral("longer-line/lista.txt")),
        "[INFO]\nPoruka=LONGER-LINE-NOTICE\nInfo=" + QByteArray(100 * 1000 * 1000, 'y') + "\n"));
    QVERIFY(writeFile(m_served.filePath(QStringLiteral("login/lista.txt")),
                      "<!DOCTYPE html><html><body><h1>Prijava na mrezu</h1></body></html>\n"));
    QVERIFY(writeFile(m_served.filePath(QStringLiteral("nul/lista.txt")), m_nul));
    QVERIFY(writeFile(m_served.filePath(QStringLiteral("huge-window/lista.txt")), HugeWindowList));
    // Sent in 64-byte pieces every 0.1 s: a transfer of many seconds, long enough to kill.
    QVERIFY(writeFile(m_served.filePath(QStringLiteral("slow/lista.txt")),
                      FreshList + QByteArray(16 * 1024, ';') + '\n'));

    QVERIFY(m_server.start(m_served.path()));
}

QHash<QString, QString> TestListFaults::environmentFor(const QString& temp,
                                                       const QString& base) const {
    return {
        {QStringLiteral("TEMP"), temp},
        {QStringLiteral("LUMRA_LIST_SERVER"), base},
        {QStringLiteral("LUMRA_HOME_PAGE"), m_server.url(QStringLiteral("fresh/"))},
        {QStringLiteral("LUMRA_CONNECT_TIMEOUT"), QString::number(ConnectTimeout)},
        {QStringLiteral("LUMRA_STALL_TIMEOUT"), QString::number(StallTimeout)},
        {QStringLiteral("LUMRA_MESSAGE_BOX_ECHO"), QStringLiteral("1")},
        {QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("lumra.*.debug=true")},
        {QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen")},
        // Nothing of the machine's own settings, caches or proxies.
        {QStringLiteral("HOME"), m_home.path()},
        {QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config"))},
        {QStringLiteral("XDG_CACHE_HOME"), m_home.filePath(QStringLiteral("cache"))},
        {QStringLiteral("http_proxy"), QString()},
        {QStringLiteral("https_proxy"), QString()},
        {QStringLiteral("all_proxy"), QString()},
        {QStringLiteral("no_proxy"), QStringLiteral("127.0.0.1,localhost")},
    };
}

void TestListFaults::runProgram(ChildProcess& app, const QString& temp, const QString& base,
                                int limitMs, qint64* startMs) {
    QElapsedTimer clock;
    clock.start();
    QVERIFY(app.start(QStringLiteral(LUMRA_PROGRAM), {}, environmentFor(temp, base)));
    const bool shown = app.waitForOutput(WindowShown, limitMs);
    *startMs = clock.elapsed();
    QVERIFY2(shown, qPrintable(QStringLiteral("no window within %1 ms (%2); output:\n%3")
                                   .arg(limitMs)
                                   .arg(app.isRunning() ? QStringLiteral("still running")
                                                        : app.endDescription())
                                   .arg(QString::fromUtf8(app.output().right(4000)))));
}

void TestListFaults::startsAndKeepsList_data() {
    QTest::addColumn<QString>("base");
    QTest::addColumn<QByteArray>("served"); // what replaces the saved copy; empty: kept
    QTest::addColumn<qint64>("servedSize"); // when it is longer than what "served" shows
    QTest::addColumn<QByteArray>("notice"); // the notice of the list the program read

    const auto at = [this](const char* path) { return m_server.url(QString::fromLatin1(path)); };
    const int refused = ServerProcess::freePort();
    QVERIFY(refused > 0);

    QTest::newRow("refused") << QStringLiteral("http://127.0.0.1:%1/").arg(refused) << QByteArray()
                             << qint64(0) << SavedNotice;
    QTest::newRow("accepts, never answers")
        << at("@silent/") << QByteArray() << qint64(0) << SavedNotice;
    QTest::newRow("stalls mid-body")
        << at("@stall-body/fresh/") << QByteArray() << qint64(0) << SavedNotice;
    QTest::newRow("resets mid-body")
        << at("@reset-body/fresh/") << QByteArray() << qint64(0) << SavedNotice;
    QTest::newRow("closes mid-body")
        << at("@truncate/fresh/") << QByteArray() << qint64(0) << SavedNotice;
    QTest::newRow("301 loop") << at("@redirect-loop/") << QByteArray() << qint64(0) << SavedNotice;
    QTest::newRow("404") << at("@404/") << QByteArray() << qint64(0) << SavedNotice;
    QTest::newRow("500") << at("@500/") << QByteArray() << qint64(0) << SavedNotice;

    QTest::newRow("good list") << at("fresh/") << FreshList << qint64(FreshList.size())
                               << FreshNotice;
    // Beyond the size limit: refused like a failed download, before it costs its size.
    QTest::newRow("50 MB body") << at("@huge/fresh/") << QByteArray() << qint64(0) << SavedNotice;
    QTest::newRow("1,000,000 lines (44 MB)")
        << at("million/") << QByteArray() << qint64(0) << SavedNotice;
    QTest::newRow("a line of 100 MB")
        << at("longer-line/") << QByteArray() << qint64(0) << SavedNotice;
    QTest::newRow("gzip bomb") << at("@gzip-bomb/") << QByteArray() << qint64(0) << SavedNotice;
    QTest::newRow("endless trailer lines")
        << at("@trailer-flood/") << QByteArray() << qint64(0) << SavedNotice;
    // No list at all: a login page or random bytes answered with 200.
    QTest::newRow("login page with 200")
        << at("login/") << QByteArray() << qint64(0) << SavedNotice;
    QTest::newRow("random bytes") << at("random/") << QByteArray() << qint64(0) << SavedNotice;
    QTest::newRow("350,000 lines, just below the limit")
        << at("largest/") << m_largest << qint64(m_largest.size())
        << QByteArray("LARGEST-LIST-NOTICE");
    QTest::newRow("a line of 10 MB") << at("long-line/") << m_longLine << qint64(m_longLine.size())
                                     << QByteArray("LONG-LINE-NOTICE");
    QTest::newRow("window size beyond any screen")
        << at("huge-window/") << HugeWindowList << qint64(HugeWindowList.size())
        << QByteArray("HUGE-WINDOW-NOTICE");
    QTest::newRow("NUL bytes, 100,000-character lines")
        << at("nul/") << m_nul << qint64(m_nul.size()) << QByteArray("NUL-LIST-NOTICE");
}

void TestListFaults::startsAndKeepsList() {
    QFETCH(QString, base);
    QFETCH(QByteArray, served);
    QFETCH(qint64, servedSize);
    QFETCH(QByteArray, notice);
#if defined(__SANITIZE_ADDRESS__)
    // A million rows in the list widget take minutes under AddressSanitizer; the reader's
    // memory safety on such lists is the fuzz targets' part, the start itself the normal build's.
    if (qstrcmp(QTest::currentDataTag(), "1,000,000 lines") == 0)
        QSKIP("a million rows is too slow under AddressSanitizer");
    if (qstrcmp(QTest::currentDataTag(), "350,000 lines, just below the limit") == 0)
        QSKIP("350,000 rows are too slow under AddressSanitizer");
#endif

    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QString copy = temp.filePath(QStringLiteral("lista.dat"));
    QVERIFY(writeFile(copy, SavedCopy));

    ChildProcess app;
    qint64 startMs = 0;
    runProgram(app, temp.path(), base, (ConnectTimeout + StallTimeout) * 1000 + StartSlackMs,
               &startMs);
    if (QTest::currentTestFailed())
        return;
    qInfo("window shown after %lld ms", startMs);

    // Let it run a little: ticker ticks, the page loads from the same server.
    app.waitForOutput("\n<never printed>", 700);
    QVERIFY2(app.isRunning(), qPrintable(app.endDescription() + u'\n' + app.output().right(4000)));
    const qint64 peakMiB = peakMemoryKiB(app.pid()) / 1024;
    qInfo("peak memory of the program: %lld MiB", peakMiB);
#if !defined(__SANITIZE_ADDRESS__)
    // The largest list the program takes fits a modest machine.
    QVERIFY2(peakMiB < MemoryBoundMiB, qPrintable(QString::number(peakMiB)));
#endif
    app.signal(SIGTERM);
    if (!app.waitForFinished(15000)) {
        app.signal(SIGKILL);
        QFAIL("the program did not end on SIGTERM");
    }
    const QByteArray output = app.output();
    if (qEnvironmentVariableIsSet("LUMRA_FAULTS_VERBOSE"))
        qInfo("program output:\n%s", output.constData());
    QVERIFY2((app.exitedNormally() && app.exitCode() == 0) || app.exitSignal() == SIGTERM,
             qPrintable(app.endDescription() + u'\n' + output.right(4000)));
    QVERIFY2(!outputShowsCrash(output), output.right(8000).constData());

    const QByteArray now = readAll(copy);
    if (served.isEmpty()) {
        QVERIFY2(now == SavedCopy, now.left(200).constData());
    } else {
        QCOMPARE(qint64(now.size()), servedSize);
        QVERIFY(now.startsWith(served));
    }
    // Neither the download nor the reading leaves anything else behind.
    QCOMPARE(QDir(temp.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
             QStringList{QStringLiteral("lista.dat")});

    // The boxes of startup come before the window, and they are those of the list read.
    const qsizetype shownAt = output.indexOf(WindowShown);
    for (const QByteArray& other : {SavedNotice, FreshNotice}) {
        if (other != notice)
            QVERIFY2(!output.contains(other), output.right(4000).constData());
    }
    if (!notice.isEmpty()) {
        const qsizetype noticeAt = output.indexOf("] " + notice);
        QVERIFY2(noticeAt >= 0 && noticeAt < shownAt, output.right(4000).constData());
    }
}

void TestListFaults::killedMidTransfer() {
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QString copy = temp.filePath(QStringLiteral("lista.dat"));
    QVERIFY(writeFile(copy, SavedCopy));

    ChildProcess app;
    QVERIFY(app.start(QStringLiteral(LUMRA_PROGRAM), {},
                      environmentFor(temp.path(), m_server.url(QStringLiteral("@slow/slow/")))));
    // Kill it in the middle of the transfer: the program has said where it downloads from,
    // and the server sends the list for many seconds.
    QVERIFY2(app.waitForOutput("downloading the list from", 30000),
             qPrintable(app.endDescription() + u'\n' + app.output().right(4000)));
    app.waitForOutput("\n<never printed>", 1500);
    QVERIFY2(app.isRunning(), qPrintable(app.endDescription()));
    QVERIFY2(!app.output().contains(WindowShown), "the window showed before the list arrived");
    app.signal(SIGKILL);
    QVERIFY(app.waitForFinished(10000));
    QCOMPARE(app.exitSignal(), SIGKILL);

    QCOMPARE(readAll(copy), SavedCopy);

    // The next start with a server that works replaces the copy whole.
    ChildProcess again;
    qint64 startMs = 0;
    runProgram(again, temp.path(), m_server.url(QStringLiteral("fresh/")),
               (ConnectTimeout + StallTimeout) * 1000 + StartSlackMs, &startMs);
    if (QTest::currentTestFailed())
        return;
    again.signal(SIGTERM);
    QVERIFY(again.waitForFinished(15000));
    QCOMPARE(readAll(copy), FreshList);
    const QStringList left = QDir(temp.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    if (left != QStringList{QStringLiteral("lista.dat")})
        qInfo("left in the list directory after the kill: %s", qPrintable(left.join(u", ")));
}

void TestListFaults::readOnlyTempWithSavedCopyAndServerDown() {
    // Nothing came, so nothing has to be saved: the copy is read and the start goes on. Root
    // may write anywhere, so as root the program runs as "nobody", for whom the directory is
    // read-only as it is for an ordinary user.
    QTemporaryDir top;
    QVERIFY(top.isValid());
    const QString temp = top.filePath(QStringLiteral("temp"));
    const QString home = top.filePath(QStringLiteral("home"));
    QVERIFY(QDir().mkpath(temp) && QDir().mkpath(home));
    QVERIFY(writeFile(temp + QStringLiteral("/lista.dat"), SavedCopy));
    QCOMPARE(::chmod(QFile::encodeName(top.path()).constData(), 0755), 0);
    QCOMPARE(::chmod(QFile::encodeName(home).constData(), 01777), 0);
    QCOMPARE(::chmod(QFile::encodeName(temp + QStringLiteral("/lista.dat")).constData(), 0644), 0);
    QCOMPARE(::chmod(QFile::encodeName(temp).constData(), 0555), 0);
    auto writable = qScopeGuard([&] { ::chmod(QFile::encodeName(temp).constData(), 0755); });

    QHash<QString, QString> env =
        environmentFor(temp, QStringLiteral("http://127.0.0.1:%1/").arg(ServerProcess::freePort()));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home);
    QString program = QStringLiteral(LUMRA_PROGRAM);
    QStringList args;
    if (::geteuid() == 0) {
        args = {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                QStringLiteral("--clear-groups"), program};
        program = QStringLiteral("/usr/bin/setpriv");
        if (!QFileInfo::exists(program))
            QSKIP("setpriv (util-linux) is needed to run the program as another user");
        // The build may lie below a directory only root may enter.
        if (QProcess::execute(program,
                              args.mid(0, 3) + QStringList{QStringLiteral("/bin/test"),
                                                           QStringLiteral("-x"), args.last()}) != 0)
            QSKIP("the program cannot be run as nobody from where it was built");
    }
    ChildProcess app;
    QVERIFY(app.start(program, args, env));
    const bool shown =
        app.waitForOutput(WindowShown, (ConnectTimeout + StallTimeout) * 1000 + StartSlackMs);
    const QByteArray output = app.output();
    app.signal(SIGTERM);
    app.waitForFinished(15000);
    QVERIFY2(shown, output.right(4000).constData());
    QVERIFY2(!output.contains("ne moze da spasli"), output.right(4000).constData());
    QVERIFY2(output.contains("] " + SavedNotice), output.right(4000).constData());
    QCOMPARE(readAll(temp + QStringLiteral("/lista.dat")), SavedCopy);
}

void TestListFaults::savedCopyIsARegularFileOfOurs_data() {
    QTest::addColumn<QString>("kind"); // what stands at TEMP/lista.dat before the start
    QTest::addColumn<bool>("serverUp");

    QTest::newRow("symbolic link to a file elsewhere, server up") << "link" << true;
    QTest::newRow("symbolic link to a file elsewhere, server down") << "link" << false;
    QTest::newRow("FIFO, server down") << "fifo" << false;
    QTest::newRow("FIFO, server up") << "fifo" << true;
    QTest::newRow("link to /dev/zero, server down") << "zero" << false;
}

void TestListFaults::savedCopyIsARegularFileOfOurs() {
    QFETCH(QString, kind);
    QFETCH(bool, serverUp);
    QTemporaryDir temp;
    QTemporaryDir elsewhere;
    QVERIFY(temp.isValid() && elsewhere.isValid());
    const QString copy = temp.filePath(QStringLiteral("lista.dat"));
    const QString victim = elsewhere.filePath(QStringLiteral("victim.txt"));
    QVERIFY(writeFile(victim, SavedCopy));
    if (kind == "link")
        QVERIFY(QFile::link(victim, copy));
    else if (kind == "zero")
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), copy));
    else
        QCOMPARE(::mkfifo(QFile::encodeName(copy).constData(), 0600), 0);

    const int refused = ServerProcess::freePort();
    const QString base = serverUp ? m_server.url(QStringLiteral("fresh/"))
                                  : QStringLiteral("http://127.0.0.1:%1/").arg(refused);
    ChildProcess app;
    qint64 startMs = 0;
    runProgram(app, temp.path(), base, (ConnectTimeout + StallTimeout) * 1000 + StartSlackMs,
               &startMs);
    if (QTest::currentTestFailed())
        return;
    const qint64 peakMiB = peakMemoryKiB(app.pid()) / 1024;
    qInfo("window shown after %lld ms, peak memory %lld MiB", startMs, peakMiB);
    app.signal(SIGTERM);
    QVERIFY(app.waitForFinished(15000));
    const QByteArray output = app.output();
    QVERIFY2(!outputShowsCrash(output), output.right(8000).constData());

    // Never written through, never read through: the file elsewhere is as it was, and its
    // notice was not shown.
    QCOMPARE(readAll(victim), SavedCopy);
    QVERIFY2(!output.contains(SavedNotice), output.right(4000).constData());
#if !defined(__SANITIZE_ADDRESS__)
    QVERIFY2(peakMiB < MemoryBoundMiB, qPrintable(QString::number(peakMiB)));
#endif
    const QFileInfo now(copy);
    if (serverUp) {
        // The fresh list took the name as a regular file of its own.
        QVERIFY(!now.isSymLink() && now.isFile());
        QCOMPARE(readAll(copy), FreshList);
        QVERIFY(output.contains(FreshNotice));
    } else {
        QVERIFY(!output.contains(FreshNotice));
        QVERIFY(now.isSymLink() || !now.isFile()); // nothing came, nothing replaced it
    }
}

QTEST_GUILESS_MAIN(TestListFaults)
#include "tst_listfaults.moc"
