// The program against a list server that fails in every way we know of: it must open its
// window within the download's time limits, not crash, keep the saved list byte for byte when
// a transfer fails, and replace it whole when one succeeds — also when it is killed in the
// middle of a transfer. The program runs as a child on the offscreen platform; its message
// boxes go to standard error (LUMRA_MESSAGE_BOX_ECHO), so the notice of the list it read
// shows which copy that was.

#include "childprocess.h"
#include "serverprocess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSize>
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

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A million station lines in the sections the player reads.
QByteArray millionLines() {
    QByteArray list = "[INFO]\nVerzija=v1.1\nPoruka=MILLION-LINES-NOTICE\n";
    static const char* const sections[] = {"BiH", "CG", "CRO", "MK", "SLO", "SRB", "OSTALI"};
    const int lines = 1000000;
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

// The size of the biggest file in dir the process has open, other than except: the copy it
// is writing, whether it has a name yet or not.
qint64 fileBeingWritten(pid_t pid, const QString& dir, const QString& except) {
    const QString fdDir = QStringLiteral("/proc/%1/fd").arg(pid);
    qint64 biggest = -1;
    for (const QString& fd : QDir(fdDir).entryList(QDir::Files | QDir::System)) {
        const QString link = QFile::symLinkTarget(fdDir + u'/' + fd);
        if (!link.startsWith(dir + u'/') || link == except)
            continue;
        struct stat st {};
        if (::stat(QFile::encodeName(fdDir + u'/' + fd).constData(), &st) == 0)
            biggest = qMax<qint64>(biggest, st.st_size);
    }
    return biggest;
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
    void pushedWindowSizeFitsTheScreen_data();
    void pushedWindowSizeFitsTheScreen();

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
    QByteArray m_nul;
};

void TestListFaults::initTestCase() {
    QVERIFY(m_served.isValid() && m_home.isValid());
    QVERIFY(QFile::exists(QStringLiteral(LUMRA_PROGRAM)));

    m_random.resize(256 * 1024);
    QRandomGenerator random(20261220);
    random.fillRange(reinterpret_cast<quint32*>(m_random.data()), m_random.size() / 4);
    m_million = millionLines();
    m_nul = nulAndLongLines();

    // Each list sits in a folder of its own: the program asks for BASE + "lista.txt".
    QVERIFY(writeFile(m_served.filePath(QStringLiteral("fresh/lista.txt")), FreshList));
    QVERIFY(writeFile(m_served.filePath(QStringLiteral("random/lista.txt")), m_random));
    QVERIFY(writeFile(m_served.filePath(QStringLiteral("million/lista.txt")), m_million));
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
        {QStringLiteral("XDG_STATE_HOME"), m_home.filePath(QStringLiteral("state"))},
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
    QTest::newRow("50 MB body") << at("@huge/fresh/") << FreshList << qint64(50 * 1024 * 1024)
                                << FreshNotice;
    QTest::newRow("random bytes") << at("random/") << m_random << qint64(m_random.size())
                                  << QByteArray();
    QTest::newRow("1,000,000 lines") << at("million/") << m_million << qint64(m_million.size())
                                     << QByteArray("MILLION-LINES-NOTICE");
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
    qInfo("peak memory of the program: %lld MiB", peakMemoryKiB(app.pid()) / 1024);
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
    // Kill it once part of the new copy is on disk.
    QElapsedTimer clock;
    clock.start();
    qint64 written = -1;
    while (clock.elapsed() < 30000 && app.isRunning()) {
        written = fileBeingWritten(app.pid(), temp.path(), copy);
        if (written > 0)
            break;
        app.waitForOutput("\n<never printed>", 20);
    }
    QVERIFY2(written > 0, qPrintable(QStringLiteral("no transfer seen; ") + app.endDescription() +
                                     u'\n' + app.output().right(4000)));
    QVERIFY2(!app.output().contains(WindowShown), "the window showed before the list arrived");
    app.signal(SIGKILL);
    QVERIFY(app.waitForFinished(10000));
    QCOMPARE(app.exitSignal(), SIGKILL);
    qInfo("killed with %lld bytes of the new copy written", written);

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

// Window sizes a list pushes that no screen has, or that leave no window: the window is made at
// least its stored size and at most the screen's available area with its frame (the offscreen
// screen: 800x800, 2-pixel frames), so its memory stays that of a normal window.
void TestListFaults::pushedWindowSizeFitsTheScreen_data() {
    QTest::addColumn<QByteArray>("height");
    QTest::addColumn<QByteArray>("width");
    QTest::addColumn<QSize>("expected"); // -1: the screen's dimension less the frame's
    QTest::newRow("16384") << QByteArray("16384") << QByteArray("16384") << QSize(-1, -1);
    QTest::newRow("8192") << QByteArray("8192") << QByteArray("8192") << QSize(-1, -1);
    QTest::newRow("$4000") << QByteArray("$4000") << QByteArray("$4000") << QSize(-1, -1);
    QTest::newRow("0") << QByteArray("0") << QByteArray("0") << QSize(671, 492);
    QTest::newRow("-1") << QByteArray("-1") << QByteArray("-1") << QSize(671, 492);
    QTest::newRow("height 0, width 8192")
        << QByteArray("0") << QByteArray("8192") << QSize(-1, 492);
}

void TestListFaults::pushedWindowSizeFitsTheScreen() {
    QFETCH(QByteArray, height);
    QFETCH(QByteArray, width);
    QFETCH(QSize, expected);
    // The peak memory the main process may reach with such a list.
    constexpr qint64 MemoryBoundMiB = 600;

    const QByteArray list = "[INFO]\nVerzija=v1.1\nPoruka=SIZE-NOTICE\nVisina=" + height +
                            "\nSirina=" + width + "\n[BiH]\nRadio=http://127.0.0.1:9/r.mp3\n";
    const QString folder =
        QStringLiteral("size-%1-%2")
            .arg(QString::fromLatin1(height.toHex()), QString::fromLatin1(width.toHex()));
    QVERIFY(writeFile(m_served.filePath(folder + QStringLiteral("/lista.txt")), list));
    QTemporaryDir temp;
    QVERIFY(temp.isValid());

    ChildProcess app;
    qint64 startMs = 0;
    runProgram(app, temp.path(), m_server.url(folder + u'/'),
               (ConnectTimeout + StallTimeout) * 1000 + StartSlackMs, &startMs);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(app.waitForOutput("window client size", 10000));
    app.waitForOutput("\n<never printed>", 1000); // painted and composed a while
    const qint64 peakMiB = peakMemoryKiB(app.pid()) / 1024;
    qInfo("window shown after %lld ms, peak memory of the program: %lld MiB", startMs, peakMiB);
    app.signal(SIGTERM);
    QVERIFY(app.waitForFinished(15000));
    const QByteArray output = app.output();
    QVERIFY2(!outputShowsCrash(output), output.right(8000).constData());

    static const QRegularExpression shown(QStringLiteral(
        "window client size QSize\\((\\d+), (\\d+)\\) on QRect\\((\\d+),(\\d+) (\\d+)x(\\d+)\\)"));
    const QRegularExpressionMatch m = shown.match(QString::fromUtf8(output));
    QVERIFY2(m.hasMatch(), output.right(4000).constData());
    const QSize client(m.captured(1).toInt(), m.captured(2).toInt());
    const QSize screen(m.captured(5).toInt(), m.captured(6).toInt());
    // The offscreen platform's frame: 2 pixels on each side.
    const QSize room = screen - QSize(4, 4);
    const QSize wanted(expected.width() > 0 ? expected.width() : room.width(),
                       expected.height() > 0 ? expected.height() : room.height());
    QCOMPARE(client, wanted);
    QVERIFY2(peakMiB > 0 && peakMiB < MemoryBoundMiB, qPrintable(QString::number(peakMiB)));
}

QTEST_GUILESS_MAIN(TestListFaults)
#include "tst_listfaults.moc"
