// The program against a list server that fails in every way we know of: it must open its
// window within the download's time limits, not crash, keep the saved list byte for byte when
// a transfer fails, and replace it whole when one succeeds — also when it is killed in the
// middle of a transfer. The program runs as a child on the offscreen platform; its message
// boxes go to standard error (LUMRA_MESSAGE_BOX_ECHO), so the notice of the list it read
// shows which copy that was. Texts of a list the window shows (news, notice) are also tried at
// sizes and with contents no real list has, on an X server of the test's own with the pointer
// moved over the window, the GUI thread probed over D-Bus and the memory bounded.

#include "childprocess.h"
#include "directory/listfile.h"
#include "guiprobe.h"
#include "serverprocess.h"
#include "sessionbus.h"
#include "virtualdisplay.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSize>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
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
// How long a box stays open when the program is told to show and accept its boxes
// (LUMRA_MESSAGE_BOX_ECHO=shown: 300 ms after it was drawn), and the time a window takes to
// settle after it shows.
constexpr qint64 BoxOpenMs = 250;
constexpr qint64 SettleMs = 1000;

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

// About bytes of words and blanks, without a line break: a text as long as a list can make it.
QByteArray words(qsizetype bytes) {
    QByteArray text;
    text.reserve(bytes + 32);
    for (int i = 0; text.size() < bytes; ++i)
        text += "Vijesti dana " + QByteArray::number(i) + ": sport, muzika i kultura. ";
    text.truncate(bytes);
    return text;
}

// A list with the given INFO lines and one station.
QByteArray listWithInfo(const QByteArray& info) {
    return "[INFO]\nVerzija=v1.1\n" + info + "\n[BiH]\nRadio Tekst=http://127.0.0.1:9/t.mp3\n";
}

// Whether a process holds the FIFO at path open for reading (also one blocked in open()): a
// writer that will not wait gets in only then. Letting the writer go at once gives that reader
// the end of the file, so a program stuck there goes on.
bool fifoHasReader(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// A stall this long is a hang (LUMRA_GUI_HANG_LIMIT_MS sets another bound): a text laid out
// whole, a read that blocks on a FIFO. The bound tells a hang from none, on a loaded machine and
// in a sanitizer build too (there the box and window alone stand the thread still for 0.5-0.7 s
// at start); it holds no speed figure. What the texts cost the GUI thread, against the aim of
// 100 ms, is bench/guistall_bench.sh's to print (from the line this test logs).
qint64 hangLimitMs() {
    const int v = qEnvironmentVariableIntValue("LUMRA_GUI_HANG_LIMIT_MS");
#if defined(__SANITIZE_ADDRESS__)
    return v > 0 ? v : 5000;
#else
    return v > 0 ? v : 2000;
#endif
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
    void textsAtABoundedCost_data();
    void textsAtABoundedCost();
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
    QByteArray m_largest;  // just below the size limit: the largest list the program takes
    QByteArray m_longLine; // one line of 10 MB
    QByteArray m_nul;
    SessionBus m_bus;
    VirtualDisplay m_display;
    QTemporaryDir m_fifoDir;
    QString m_fifo;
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

    // The FIFO a rich-text reading of a news text would open, and block on, for ever.
    QVERIFY(m_fifoDir.isValid());
    m_fifo = m_fifoDir.filePath(QStringLiteral("fifo"));
    QVERIFY(::mkfifo(QFile::encodeName(m_fifo).constData(), 0600) == 0);
    const QByteArray image = "<img src=\"" + QFile::encodeName(m_fifo) + "\">";
    QVERIFY(writeFile(m_served.filePath(QStringLiteral("text-small/lista.txt")),
                      listWithInfo("Info=Vijesti dana\nPoruka=SMALL-TEXT-NOTICE")));
    QVERIFY(writeFile(m_served.filePath(QStringLiteral("text-1mb-news/lista.txt")),
                      listWithInfo("Info=" + words(1 << 20) + "\nPoruka=BIG-NEWS-NOTICE")));
    QVERIFY(writeFile(m_served.filePath(QStringLiteral("text-10mb-notice/lista.txt")),
                      listWithInfo("Poruka=BIG-NOTICE " + words(10 << 20))));
    QVERIFY(writeFile(
        m_served.filePath(QStringLiteral("text-fifo/lista.txt")),
        listWithInfo("Info=Vijesti " + image + " <b>dana</b>\nPoruka=FIFO-NOTICE " + image)));

    QVERIFY(m_server.start(m_served.path()));
    QVERIFY2(m_bus.start(), qPrintable(m_bus.error()));
    QVERIFY2(m_display.start(), qPrintable(m_display.error()));
}

QHash<QString, QString> TestListFaults::environmentFor(const QString& temp,
                                                       const QString& base) const {
    QHash<QString, QString> env = {
        {QStringLiteral("TEMP"), temp},
        {QStringLiteral("LUMRA_LIST_SERVER"), base},
        {QStringLiteral("LUMRA_HOME_PAGE"), m_server.url(QStringLiteral("fresh/"))},
        {QStringLiteral("LUMRA_CONNECT_TIMEOUT"), QString::number(ConnectTimeout)},
        {QStringLiteral("LUMRA_STALL_TIMEOUT"), QString::number(StallTimeout)},
        {QStringLiteral("LUMRA_MESSAGE_BOX_ECHO"), QStringLiteral("1")},
        {QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("lumra.*.debug=true")},
        {QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen")},
    };
    // Nothing of the machine's own settings, caches or proxies.
    env.insert(ownHomeEnvironment(m_home));
    env.insert(noProxyEnvironment());
    return env;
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
    // A runtime directory of the program's user, 0700, as Qt wants it: with another one Qt
    // falls back to a /tmp/runtime-<user> of its own that outlives the test.
    const QString runtime = top.filePath(QStringLiteral("runtime"));
    QVERIFY(QDir().mkpath(runtime));
    QCOMPARE(::chmod(QFile::encodeName(runtime).constData(), 0700), 0);
    if (::geteuid() == 0)
        QCOMPARE(::chown(QFile::encodeName(runtime).constData(), 65534, 65534), 0);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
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

void TestListFaults::textsAtABoundedCost_data() {
    QTest::addColumn<QString>("base");
    QTest::addColumn<QByteArray>("notice"); // how the notice's text begins
    QTest::addColumn<bool>("hover");        // the pointer moves over the news line

    const auto at = [this](const char* path) { return m_server.url(QString::fromLatin1(path)); };
    // What a start with ordinary texts costs, for the figures of the others.
    QTest::newRow("small texts") << at("text-small/") << QByteArray("SMALL-TEXT-NOTICE") << true;
    QTest::newRow("1 MB news on one line")
        << at("text-1mb-news/") << QByteArray("BIG-NEWS-NOTICE") << false;
    QTest::newRow("10 MB notice") << at("text-10mb-notice/") << QByteArray("BIG-NOTICE Vijesti")
                                  << false;
    QTest::newRow("<img src=FIFO> in news and notice, pointer over the news")
        << at("text-fifo/") << QByteArray("FIFO-NOTICE <img") << true;
}

void TestListFaults::textsAtABoundedCost() {
    QFETCH(QString, base);
    QFETCH(QByteArray, notice);
    QFETCH(bool, hover);
#if defined(__SANITIZE_ADDRESS__)
    // Red zones and the quarantine of freed memory come on top of what the program holds.
    constexpr qint64 memoryLimitMiB = 1500;
#else
    // What the program holds for these texts, on top of a window with its web panel.
    constexpr qint64 memoryLimitMiB = 600;
#endif

    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    QHash<QString, QString> env = environmentFor(temp.path(), base);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), m_display.display());
    env.insert(QStringLiteral("LUMRA_MESSAGE_BOX_ECHO"), QStringLiteral("shown"));
    ChildProcess app;
    QVERIFY(app.start(QStringLiteral(LUMRA_PROGRAM), {}, env));
    GuiProbe probe(m_bus.address(), app.pid(), memoryLimitMiB * 1024);

    bool fifoOpened = false;
    qint64 noticeAt = -1;
    const qint64 started = GuiProbe::nowMs();
    const int limitMs = (ConnectTimeout + StallTimeout) * 1000 + StartSlackMs;
    const auto watch = [&](const QByteArray& until, qint64 forMs) {
        const qint64 end = GuiProbe::nowMs() + forMs;
        while (GuiProbe::nowMs() < end && app.isRunning()) {
            fifoOpened |= fifoHasReader(m_fifo);
            if (app.waitForOutput(until, 20))
                return true;
            if (noticeAt < 0 && app.output().contains("] " + notice))
                noticeAt = GuiProbe::nowMs();
        }
        return false;
    };
    const bool shown = watch(WindowShown, limitMs);
    const qint64 shownAt = GuiProbe::nowMs();
    if (noticeAt < 0 && app.output().contains("] " + notice))
        noticeAt = shownAt;
    QVERIFY2(shown, qPrintable(QStringLiteral("no window after %1 ms (%2); output:\n%3")
                                   .arg(shownAt - started)
                                   .arg(probe.killedForMemory()
                                            ? QStringLiteral("killed over the memory limit")
                                            : app.endDescription())
                                   .arg(QString::fromUtf8(app.output().right(2000)))));

    // The window settles (first paint, the page) before the listener looks at it; that is the
    // start's cost, whatever the texts.
    watch("\n<never printed>", qMax<qint64>(0, shownAt + SettleMs - GuiProbe::nowMs()));
    if (hover) {
        // Across the news line, which is at its full width for the first five seconds.
        const QString window =
            m_display
                .xdotool({QStringLiteral("search"), QStringLiteral("--sync"),
                          QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                          QStringLiteral("^Lumra Radio v")})
                .split(u'\n')
                .value(0);
        QVERIFY2(!window.isEmpty(), "the window is not on the X server");
        for (int pass = 0; pass < 3; ++pass) {
            for (int x = 8; x < 160; x += 16) {
                m_display.xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                                   QString::number(x), QStringLiteral("11")});
                watch("\n<never printed>", 30);
            }
        }
    }
    // Ticks, the page, a few seconds of a listener looking at the window.
    watch("\n<never printed>", qMax<qint64>(0, shownAt + 4500 - GuiProbe::nowMs()));
    fifoOpened |= fifoHasReader(m_fifo);

    // What the texts cost: the notice's box while it opens and is open (questions asked then are
    // answered by the box's own event loop), and the running window with its ticks and the
    // pointer. The start in between is given for comparison.
    const qint64 boxStall = probe.longestStallMs(noticeAt < 0 ? started : noticeAt,
                                                 (noticeAt < 0 ? started : noticeAt) + BoxOpenMs);
    const qint64 runStall = probe.longestStallMs(shownAt + SettleMs);
    qint64 from = probe.firstAnswerMs();
    if (noticeAt >= 0 && (from < 0 || noticeAt < from))
        from = noticeAt;
    const qint64 startStall = probe.longestStallMs(from < 0 ? started : from, shownAt + SettleMs);
    const qint64 peakKiB = residentKiB(app.pid(), "VmHWM:");
    const double cpu = cpuSeconds(app.pid());
    const int answers = probe.answers();
    probe.stop();
    // bench/guistall_bench.sh reads this line.
    qInfo("peak resident %lld MiB, %.2f CPU-s, longest GUI stall %lld ms in the box, %lld ms "
          "running (%lld ms at start), %d answers, window after %lld ms",
          qMax<qint64>(peakKiB, probe.sampledPeakKiB()) / 1024, cpu, boxStall, runStall, startStall,
          answers, shownAt - started);

    QVERIFY2(!fifoOpened, "the program opened the FIFO named in the list's text");
    QVERIFY2(!probe.killedForMemory(), "over the memory limit");
    QVERIFY2(app.isRunning(), qPrintable(app.endDescription() + u'\n' + app.output().right(2000)));
    app.signal(SIGTERM);
    if (!app.waitForFinished(15000)) {
        app.signal(SIGKILL);
        QFAIL("the program did not end on SIGTERM");
    }
    const QByteArray output = app.output();
    QVERIFY2((app.exitedNormally() && app.exitCode() == 0) || app.exitSignal() == SIGTERM,
             qPrintable(app.endDescription() + u'\n' + output.right(2000)));
    QVERIFY2(!outputShowsCrash(output), output.right(4000).constData());
    // The notice of the list came, as a box, before the window.
    const qsizetype noticeIndex = output.indexOf("] " + notice);
    QVERIFY2(noticeIndex >= 0 && noticeIndex < output.indexOf(WindowShown),
             output.left(2000).constData());

    QVERIFY2(peakKiB > 0 && peakKiB <= memoryLimitMiB * 1024,
             qPrintable(QStringLiteral("peak resident %1 MiB").arg(peakKiB / 1024)));
    QVERIFY2(answers > 0, "the GUI thread never answered");
    QVERIFY2(boxStall <= hangLimitMs(),
             qPrintable(QStringLiteral("the GUI thread stood still for %1 ms in the notice's box")
                            .arg(boxStall)));
    QVERIFY2(runStall <= hangLimitMs(),
             qPrintable(QStringLiteral("the GUI thread stood still for %1 ms in the running window")
                            .arg(runStall)));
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
