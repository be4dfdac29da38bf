// lumra-radio-list --check as a list maintainer runs it: the built binary in a child process,
// against a real Icecast with a live MP3 mount and static pages, the loopback list server
// (a server that never answers, one that knows no HEAD, a redirect, noise with and without
// HTTP, HTTPS with a self-signed certificate made here) and a server that counts the
// connections open at once.

#include "childrun.h"
#include "selfsigned.h"
#include "serverprocess.h"
#include "slowness.h"
#include "streamserver.h"
#include "tools/listcheck.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <sys/resource.h>

namespace {

const QString kTool = QStringLiteral(LUMRA_BINARY_DIR "/src/tools/lumra-radio-list");
// 20 MB, as a server that streams noise sends it.
const QByteArray kNoiseBytes = QByteArray::number(20 * 1000 * 1000);
const QString kCountingServer = QStringLiteral(LUMRA_TEST_SUPPORT_DIR "/countingserver.py");

using Run = ChildRun;

Run run(const QStringList& args, int waitMs = 120000) {
    return runChild(kTool, args, waitMs);
}

// Entries of /proc/PID/<name> (fd, task): the child's descriptors or threads; -1 once it is gone.
int procEntries(qint64 pid, const char* name) {
    const QDir dir(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    return dir.exists() ? int(dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size()) : -1;
}

QByteArray procMaps(qint64 pid) {
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    return maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// TSV lines after the header, as fields.
QList<QStringList> tsvRows(const QByteArray& out) {
    QList<QStringList> rows;
    const QStringList lines = QString::fromUtf8(out).split(u'\n', Qt::SkipEmptyParts);
    for (qsizetype i = 1; i < lines.size(); ++i)
        rows.append(lines.at(i).split(u'\t'));
    return rows;
}

const QByteArray kHeader = "SECTION\tKIND\tCAPTION\tVERDICT\tSTATUS\tTYPE\tCODEC\tBITRATE\tNAME\t"
                           "FIRST_AUDIO_MS\tADDRESS\tDETAIL\n";
enum Column {
    Section,
    Kind,
    Caption,
    Verdict,
    Status,
    Type,
    Codec,
    BitRate,
    Name,
    FirstAudio,
    Address,
    Detail,
    ColumnCount
};

// countingserver.py: holds every connection, counts how many are open at once.
class CountingServer {
public:
    ~CountingServer() {
        m_process.kill();
        m_process.waitForFinished();
    }
    bool start(double holdSeconds) {
        m_process.start(QStringLiteral("python3"),
                        {kCountingServer, QStringLiteral("--hold"), QString::number(holdSeconds)});
        const QByteArray line = readLine();
        m_port = line.trimmed().toInt();
        return m_port > 0;
    }
    QString url(const QString& path) const {
        return QStringLiteral("http://127.0.0.1:%1/").arg(m_port) + path;
    }
    QByteArray readLine(int waitMs = 20000) {
        // An empty line when none came in time: the caller's compare says what was missing.
        (void)QTest::qWaitFor([&] { return m_process.canReadLine(); }, waitMs);
        return m_process.readLine();
    }
    // "most M total T" once its standard input closes.
    QByteArray summary() {
        m_process.closeWriteChannel();
        m_process.waitForFinished(20000);
        const QList<QByteArray> lines = m_process.readAllStandardOutput().split('\n');
        for (const QByteArray& line : lines)
            if (line.startsWith("most "))
                return line;
        return {};
    }

private:
    QProcess m_process;
    int m_port = 0;
};

} // namespace

class TestListCheck : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void verdicts_data();
    void verdicts();
    void reportAsAWhole();
    void tableForPeople();
    void everyRowOkExitsZero();
    void jobsBoundConnections();
    void interruptStopsAndPrintsWhatWasDone();
    void progressOnlyOnATerminal_data();
    void progressOnlyOnATerminal();
    void serverTextCannotBreakTheTsv();
    void httpSourceOnLibsoup2();
    void costBoundedByJobs();
    void jobsFitTheDescriptorLimit();
    void listServer_data();
    void listServer();

private:
    QString listFile(const QString& name, const QByteArray& body);

    QTemporaryDir m_dir;
    QString m_web;
    StreamServer m_icecast;
    ServerProcess m_silent;
    ServerProcess m_plain; // no HEAD, and redirects
    ClosedPort m_closed;
    Run m_all;
    QHash<QString, QStringList> m_byCaption;
    QStringList m_captions;
};

QString TestListCheck::listFile(const QString& name, const QByteArray& body) {
    const QString path = m_dir.filePath(name);
    return writeFile(path, body) ? path : QString();
}

void TestListCheck::initTestCase() {
    QVERIFY2(QFile::exists(kTool), qPrintable(kTool + " is not built"));
    QVERIFY(m_dir.isValid());
    // Icecast runs as its own user when the test runs as root: the web root must be open to it.
    QVERIFY(QFile::setPermissions(m_dir.path(), QFile::permissions(m_dir.path()) |
                                                    QFile::ReadOther | QFile::ExeOther));
    m_web = m_dir.filePath(QStringLiteral("web"));
    QVERIFY(QDir().mkpath(m_web));
    QVERIFY(writeFile(m_web + "/page.html", "<!DOCTYPE html><html><body>Radio</body></html>\n"));
    QVERIFY2(m_icecast.start({QStringLiteral("live.mp3:mp3:128")}, m_web),
             qPrintable(m_icecast.error()));
    const QByteArray live = m_icecast.url(QStringLiteral("live.mp3")).toUtf8();
    QVERIFY(writeFile(m_web + "/live.pls",
                      "[playlist]\nNumberOfEntries=1\nFile1=" + live + "\nTitle1=Live\n"));
    QVERIFY(writeFile(m_web + "/live.m3u", "#EXTM3U\n#EXTINF:-1,Live\n" + live + "\n"));

    const QString plainRoot = m_dir.filePath(QStringLiteral("plain"));
    QVERIFY(QDir().mkpath(plainRoot));
    QVERIFY(writeFile(plainRoot + "/index.html", "<html><body>plain</body></html>\n"));
    QVERIFY2(m_silent.start(plainRoot, {QStringLiteral("--mode"), QStringLiteral("silent")}),
             qPrintable(m_silent.error()));
    QVERIFY2(m_plain.start(plainRoot), qPrintable(m_plain.error()));
    QVERIFY(m_closed.port() > 0);

    // One list with every case; its rows are checked one by one in verdicts().
    const QByteArray base = m_icecast.base().toUtf8();
    const QByteArray closed = "http://127.0.0.1:" + QByteArray::number(m_closed.port());
    const QByteArray body =
        "[LINKS]\n"
        "Stranica=" +
        base +
        "page.html\n"
        "Nema stranice=" +
        base +
        "nema.html\n"
        "Bez HEAD=" +
        m_plain.url("index.html").toUtf8() +
        "\n"
        "[BiH]\n"
        "\xc2\xa4 Naslov=\n"
        "Live=" +
        live +
        "\n"
        "Nema mounta=" +
        base +
        "nema.mp3\n"
        "Zatvoren port=" +
        closed +
        "/live.mp3\n"
        "Bez odgovora=" +
        m_silent.url("live.mp3").toUtf8() +
        "\n"
        "HTML stanica=" +
        base +
        "page.html\n"
        "PLS=" +
        base +
        "live.pls\n"
        "M3U=" +
        base +
        "live.m3u\n"
        "Preusmjeren=" +
        m_plain.url("@redirect/x?to#" + live).toUtf8() +
        "\n"
        "Sum=" +
        m_plain.url("@random/sum.mp3?type#audio/mpeg&bytes#" + kNoiseBytes).toUtf8() +
        "\n"
        "Sum bez HTTP=" +
        m_plain.url("@no-http/sum.mp3?bytes#" + kNoiseBytes).toUtf8() +
        "\n"
        "Datoteka=file://" LUMRA_FIXTURES_DIR "/playlists/listen.mp3\n"
        "UDP=udp://127.0.0.1:" +
        QByteArray::number(m_closed.port()) +
        "\n"
        "Deskriptor=fd://0\n"
        "\xe2\x80\xa2 Forum=file:///etc/passwd\n";
    const QString path = listFile(QStringLiteral("all.txt"), body);
    QVERIFY(!path.isEmpty());
    m_all = run({QStringLiteral("--check"), QStringLiteral("--tsv"), QStringLiteral("--timeout"),
                 QString::number(4 * kSlowness), path});
    QVERIFY2(m_all.exitCode >= 0, "lumra-radio-list --check did not finish");
    for (const QStringList& fields : tsvRows(m_all.out)) {
        QCOMPARE(fields.size(), qsizetype(ColumnCount));
        m_byCaption.insert(fields.at(Caption), fields);
        m_captions.append(fields.at(Caption));
    }
}

void TestListCheck::cleanupTestCase() {
    m_icecast.stop();
}

void TestListCheck::verdicts_data() {
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("address"); // %1: Icecast's base address
    QTest::addColumn<QString>("detail");  // a part of it

    const QString live = QStringLiteral("%1live.mp3");
    // A station that plays: everything it told, and when its first audio came.
    QTest::newRow("live MP3 mount") << "Live"
                                    << "ok"
                                    << "200" << live << "";
    QTest::newRow("missing mount") << "Nema mounta"
                                   << "dead"
                                   << "404"
                                   << "%1nema.mp3"
                                   << "HTTP status 404";
    QTest::newRow("closed port") << "Zatvoren port"
                                 << "refused"
                                 << ""
                                 << ""
                                 << "connect";
    QTest::newRow("never answers")
        << "Bez odgovora"
        << "timeout"
        << ""
        << "" << QStringLiteral("no audio within %1 s").arg(4 * kSlowness);
    // GStreamer gets bytes but no audio, and the route finds no playlist in them either.
    QTest::newRow("HTML page as a station") << "HTML stanica"
                                            << "dead"
                                            << "200"
                                            << "%1page.html"
                                            << "no audio in text/html";
    // The final address is the playlist's stream, not the playlist.
    QTest::newRow(".pls to the live mount") << "PLS"
                                            << "ok"
                                            << "200" << live << "";
    QTest::newRow(".m3u to the live mount") << "M3U"
                                            << "ok"
                                            << "200" << live << "";
    QTest::newRow("redirect to the live mount") << "Preusmjeren"
                                                << "ok"
                                                << "200" << live << "";
    // Noise where a stream should be (20 MB, as a stream would send it): what came is named,
    // not taken for a server that sent nothing.
    QTest::newRow("20 MB of noise as audio/mpeg") << "Sum"
                                                  << "dead"
                                                  << "200"
                                                  << ""
                                                  << "no audio in audio/mpeg: the server sent ";
    QTest::newRow("20 MB of noise without HTTP") << "Sum bez HTTP"
                                                 << "dead"
                                                 << ""
                                                 << ""
                                                 << "no audio: the server sent more than 65536 "
                                                    "bytes that are no audio stream";
    // Links the player does not open: nothing is contacted, the MP3 file is not played.
    QTest::newRow("file: link") << "Datoteka"
                                << "refused"
                                << ""
                                << ""
                                << "scheme file:";
    QTest::newRow("udp: link") << "UDP"
                               << "refused"
                               << ""
                               << ""
                               << "scheme udp:";
    QTest::newRow("fd: link") << "Deskriptor"
                              << "refused"
                              << ""
                              << ""
                              << "scheme fd:";
    // Web links: judged by the final status.
    QTest::newRow("web link 200") << "\u2022 Stranica"
                                  << "ok"
                                  << "200"
                                  << "%1page.html"
                                  << "";
    QTest::newRow("web link 404") << "\u2022 Nema stranice"
                                  << "dead"
                                  << "404"
                                  << "%1nema.html"
                                  << "HTTP status 404";
    QTest::newRow("web link whose server knows no HEAD") << "\u2022 Bez HEAD"
                                                         << "ok"
                                                         << "200"
                                                         << ""
                                                         << "";
    QTest::newRow("file: web link") << "\u2022 Forum"
                                    << "refused"
                                    << ""
                                    << ""
                                    << "not an http or https address";
}

void TestListCheck::verdicts() {
    QFETCH(QString, caption);
    QFETCH(QString, verdict);
    QFETCH(QString, status);
    QFETCH(QString, address);
    QFETCH(QString, detail);
    QVERIFY2(m_byCaption.contains(caption), m_all.out.constData());
    const QStringList row = m_byCaption.value(caption);
    const QString shown = row.join(QStringLiteral(" | "));
    QCOMPARE(row.at(Verdict), verdict);
    QCOMPARE(row.at(Status), status);
    if (!address.isEmpty())
        QCOMPARE(row.at(Address), address.arg(m_icecast.base()));
    QVERIFY2(row.at(Detail).contains(detail), qPrintable(shown));
    if (caption.startsWith(u"Sum"))
        QVERIFY2(row.at(Detail).contains(u"bytes that are no audio stream"), qPrintable(shown));
    if (verdict == u"ok" && row.at(Kind) == u"station") {
        QCOMPARE(row.at(Type), QStringLiteral("audio/mpeg"));
        QCOMPARE(row.at(Codec), QStringLiteral("MPEG-1 Layer 3 (MP3)"));
        QCOMPARE(row.at(BitRate), QStringLiteral("128 Kbit/s"));
        QCOMPARE(row.at(Name), QStringLiteral("live.mp3"));
        bool number = false;
        QVERIFY2(row.at(FirstAudio).toLongLong(&number) > 0 && number, qPrintable(shown));
        QCOMPARE(row.at(Detail), QString());
    } else {
        // No audio, no time to it.
        QCOMPARE(row.at(FirstAudio), QString());
        QVERIFY2(verdict == u"ok" || !row.at(Detail).isEmpty(), qPrintable(shown));
    }
}

void TestListCheck::reportAsAWhole() {
    QCOMPARE(m_all.exitCode, 1);
    QVERIFY(m_all.out.startsWith(kHeader));
    // File order, sections as the player reads them; the heading is not probed.
    const QStringList expected{"\u2022 Stranica",
                               "\u2022 Nema stranice",
                               "\u2022 Bez HEAD",
                               "Live",
                               "Nema mounta",
                               "Zatvoren port",
                               "Bez odgovora",
                               "HTML stanica",
                               "PLS",
                               "M3U",
                               "Preusmjeren",
                               "Sum",
                               "Sum bez HTTP",
                               "Datoteka",
                               "UDP",
                               "Deskriptor",
                               "\u2022 Forum"};
    QCOMPARE(m_captions, expected);
    // Standard error is no terminal: no progress, and no warning for a list without repeats.
    QCOMPARE(m_all.err, QByteArray());
}

void TestListCheck::tableForPeople() {
    const QByteArray live = m_icecast.url(QStringLiteral("live.mp3")).toUtf8();
    const QString path =
        listFile(QStringLiteral("table.txt"),
                 "[CG]\nJedan=" + live + "\nDva=" + live + "\nJedan=file:///dev/zero\n");
    const Run r = run({QStringLiteral("--check"), path});
    QCOMPARE(r.exitCode, 1);
    const QString out = QString::fromUtf8(r.out);
    QVERIFY2(out.startsWith(QStringLiteral("SECTION  KIND     CAPTION  VERDICT  HTTP")),
             qPrintable(out));
    QVERIFY2(out.contains(QStringLiteral("MPEG-1 Layer 3 (MP3)  128 Kbit/s  live.mp3")),
             qPrintable(out));
    QVERIFY2(out.endsWith(
                 QStringLiteral("\nChecked: 3 of 3 rows: 2 ok, 0 dead, 0 timeout, 1 refused\n")),
             qPrintable(out));
    const QString prefix = QStringLiteral("lumra-radio-list: ") + path + QStringLiteral(": ");
    const QStringList warnings{
        prefix + "[CG] \"Dva\" has the same link as \"Jedan\": " + QString::fromUtf8(live),
        prefix + "[CG] caption \"Jedan\" is used by 2 rows",
    };
    QCOMPARE(QString::fromUtf8(r.err).split(u'\n', Qt::SkipEmptyParts), warnings);
}

void TestListCheck::everyRowOkExitsZero() {
    const QByteArray base = m_icecast.base().toUtf8();
    const QString path = listFile(QStringLiteral("ok.txt"),
                                  "[LINKS]\nStranica=" + base + "page.html\n[SLO]\nLive=" + base +
                                      "live.mp3\nPLS=" + base + "live.pls\n");
    const Run r = run({QStringLiteral("--check"), QStringLiteral("--tsv"),
                       QStringLiteral("--timeout"), QString::number(10 * kSlowness), path});
    QVERIFY2(r.exitCode == 0, r.out.constData());
    QCOMPARE(tsvRows(r.out).size(), qsizetype(3));
}

void TestListCheck::jobsBoundConnections() {
    CountingServer server;
    QVERIFY(server.start(1.0));
    // Twelve slow links, stations and web links alike, each held a second by the server.
    QByteArray body = "[LINKS]\n";
    for (int i = 0; i < 6; ++i)
        body += "Web " + QByteArray::number(i) + "=" +
                server.url(QStringLiteral("w%1").arg(i)).toUtf8() + "\n";
    body += "[MK]\n";
    for (int i = 0; i < 6; ++i)
        body += "Stanica " + QByteArray::number(i) + "=" +
                server.url(QStringLiteral("s%1.mp3").arg(i)).toUtf8() + "\n";
    const QString path = listFile(QStringLiteral("slow.txt"), body);
    const Run r =
        run({QStringLiteral("--check"), QStringLiteral("--tsv"), QStringLiteral("--jobs"),
             QStringLiteral("3"), QStringLiteral("--timeout"), QStringLiteral("30"), path});
    QCOMPARE(r.exitCode, 1);
    const QList<QStringList> rows = tsvRows(r.out);
    QCOMPARE(rows.size(), qsizetype(12));
    for (const QStringList& row : rows) {
        QCOMPARE(row.at(Verdict), QStringLiteral("dead"));
        QCOMPARE(row.at(Status), QStringLiteral("503"));
    }
    const QList<QByteArray> summary = server.summary().split(' ');
    QCOMPARE(summary.size(), qsizetype(4));
    // Never more than three at once, and three at once did happen: the bound, not a queue.
    QCOMPARE(summary.at(1).toInt(), 3);
    QVERIFY2(summary.at(3).toInt() >= 12, summary.at(3).constData());
}

void TestListCheck::interruptStopsAndPrintsWhatWasDone() {
    CountingServer server;
    QVERIFY(server.start(120.0));
    const QByteArray live = m_icecast.url(QStringLiteral("live.mp3")).toUtf8();
    const QString path =
        listFile(QStringLiteral("interrupt.txt"),
                 "[SRB]\nLive=" + live + "\nSpora 1=" + server.url("a.mp3").toUtf8() +
                     "\nSpora 2=" + server.url("b.mp3").toUtf8() +
                     "\nSpora 3=" + server.url("c.mp3").toUtf8() + "\n");
    QProcess p;
    p.start(kTool, {QStringLiteral("--check"), QStringLiteral("--tsv"), QStringLiteral("--jobs"),
                    QStringLiteral("1"), QStringLiteral("--timeout"), QStringLiteral("100"), path});
    QVERIFY(p.waitForStarted());
    // One at a time: the slow server's first connection means the live row is done.
    QCOMPARE(server.readLine(60000).trimmed(), QByteArray("open 1"));
    ::kill(pid_t(p.processId()), SIGINT);
    QVERIFY2(p.waitForFinished(30000), "Ctrl+C did not stop the check");
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 1);
    const QByteArray out = p.readAllStandardOutput();
    const QList<QStringList> rows = tsvRows(out);
    QCOMPARE(rows.size(), qsizetype(1));
    QCOMPARE(rows.at(0).at(Caption), QStringLiteral("Live"));
    QCOMPARE(rows.at(0).at(Verdict), QStringLiteral("ok"));
    QVERIFY(QString::fromUtf8(p.readAllStandardError())
                .contains(QStringLiteral("interrupted: 1 of 4 rows checked")));
    // Its connection went with it, and no other was opened.
    QCOMPARE(server.readLine().trimmed(), QByteArray("closed 0"));
    QCOMPARE(server.summary(), QByteArray("most 1 total 1"));
}

void TestListCheck::progressOnlyOnATerminal_data() {
    QTest::addColumn<bool>("terminal");
    QTest::newRow("terminal") << true;
    QTest::newRow("pipe") << false;
}

void TestListCheck::progressOnlyOnATerminal() {
    QFETCH(bool, terminal);
    const QString path = listFile(
        QStringLiteral("progress.txt"),
        "[BiH]\nRadio Progres=" + m_icecast.url(QStringLiteral("live.mp3")).toUtf8() + "\n");
    const QStringList args{QStringLiteral("--check"), QStringLiteral("--tsv"), path};
    QProcess p;
    if (terminal) {
        // Python's pty module gives the tool a terminal; all it writes comes back on stdout.
        p.start(QStringLiteral("python3"),
                QStringList{QStringLiteral("-c"),
                            QStringLiteral("import pty, sys; sys.exit(pty.spawn(sys.argv[1:]))"),
                            kTool} +
                    args);
    } else {
        p.start(kTool, args);
    }
    QVERIFY(p.waitForFinished(60000));
    const QByteArray all = p.readAllStandardOutput() + p.readAllStandardError();
    const QByteArray progress = "\r\x1b[K[0/1] Radio Progres";
    QCOMPARE(all.contains(progress), terminal);
    QVERIFY2(all.contains("Radio Progres\tok\t"), all.constData());
}

void TestListCheck::serverTextCannotBreakTheTsv() {
    // Stream names and content types come from the servers: a tab or a line break in them
    // must not make a line or a column of its own.
    ListEntry entry;
    entry.caption = QStringLiteral("Radio");
    entry.link = QStringLiteral("http://127.0.0.1/x");
    ProbeReport report;
    report.verdict = ProbeVerdict::Ok;
    report.streamName = QStringLiteral("Ime\tsa\ntabom\x1b[2J");
    report.contentType = QStringLiteral("audio/mpeg\r\nX: y");
    report.bitRate = 31999;
    report.firstAudioMs = 250;
    const QByteArray tsv = formatCheckTsv({{QStringLiteral("BiH"), entry}}, {report});
    QCOMPARE(tsv, kHeader + "BiH\tstation\tRadio\tok\t\taudio/mpeg\\x0d\\x0aX: y\t\t31 Kbit/s\t"
                            "Ime\\x09sa\\x0atabom\\x1b[2J\t250\t\t\n");
}

void TestListCheck::httpSourceOnLibsoup2() {
    // The player runs GStreamer's http source on libsoup 2.4 (libsoup 3.2 crashes on a quick
    // switch); the check must read links the same way, so it starts GStreamer the same way.
    const QString path = listFile(QStringLiteral("soup.txt"),
                                  "[BiH]\nTiha=" + m_silent.url("soup.mp3").toUtf8() + "\n");
    QProcess p;
    p.start(kTool, {QStringLiteral("--check"), QStringLiteral("--tsv"), QStringLiteral("--timeout"),
                    QStringLiteral("5"), path});
    QVERIFY(p.waitForStarted());
    QByteArray maps;
    // The http source is loaded once the row's stream is opened.
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     maps = procMaps(p.processId());
                     return maps.contains("libgstsoup.so");
                 },
                 10000),
             "the check never loaded GStreamer's http source");
    QByteArray soup; // the libraries named, for the message
    for (const QByteArray& line : maps.split('\n'))
        if (line.contains("soup"))
            soup += line.mid(line.lastIndexOf(' ') + 1) + ' ';
    QVERIFY2(maps.contains("/libsoup-2.4.so.1"), soup.constData());
    QVERIFY2(!maps.contains("/libsoup-3.0.so"), soup.constData());
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
}

void TestListCheck::costBoundedByJobs() {
    // 1,000 rows under a limit of 256 descriptors, where every probe used to keep its pipeline,
    // its http session's thread and their descriptors until the tool exited (it aborted with
    // "Too many open files" after some 80 rows). Each probe must give all back when it ends,
    // whatever its verdict: the silent server's timeouts, live stations, 404s, refusals and
    // pages that are no stream are mixed.
    constexpr int rows = 1000;
    constexpr int jobs = 16;
    QByteArray body = "[OSTALI]\n";
    const QByteArray closed = "http://127.0.0.1:" + QByteArray::number(m_closed.port());
    for (int i = 0; i < rows; ++i) {
        const QByteArray n = QByteArray::number(i);
        QByteArray link;
        switch (i % 20) {
        case 0:
            link = m_silent.url("s" + n + ".mp3").toUtf8();
            break;
        case 1:
            link = m_icecast.url(QStringLiteral("live.mp3")).toUtf8() + "?n=" + n;
            break;
        default:
            switch (i % 3) {
            case 0:
                link = m_plain.url("nema-" + n + ".mp3").toUtf8();
                break;
            case 1:
                link = closed + "/r" + n + ".mp3";
                break;
            default:
                link = m_plain.url("index.html?n=" + n).toUtf8();
                break;
            }
        }
        body += "Stanica " + n + "=" + link + "\n";
    }
    const QString path = listFile(QStringLiteral("thousand.txt"), body);
    QProcess p;
    p.setChildProcessModifier([] {
        const rlimit limit{256, 256};
        ::setrlimit(RLIMIT_NOFILE, &limit);
    });
    p.start(kTool, {QStringLiteral("--check"), QStringLiteral("--tsv"), QStringLiteral("--jobs"),
                    QString::number(jobs), QStringLiteral("--timeout"), QStringLiteral("2"), path});
    QVERIFY(p.waitForStarted());
    const qint64 pid = p.processId();
    // Sampled while it runs, up to its last rows.
    int mostDescriptors = 0, mostThreads = 0, samples = 0;
    QByteArray out;
    QElapsedTimer clock;
    clock.start();
    while (!p.waitForFinished(100) && clock.elapsed() < 200000) {
        out += p.readAllStandardOutput(); // the pipe must not fill up
        const int descriptors = procEntries(pid, "fd");
        const int threads = procEntries(pid, "task");
        if (descriptors < 0 || threads < 0)
            continue;
        mostDescriptors = std::max(mostDescriptors, descriptors);
        mostThreads = std::max(mostThreads, threads);
        ++samples;
    }
    out += p.readAllStandardOutput();
    const QByteArray err = p.readAllStandardError();
    QVERIFY2(p.state() == QProcess::NotRunning, "the check did not finish");
    QVERIFY2(p.exitStatus() == QProcess::NormalExit, err.constData());
    QCOMPARE(p.exitCode(), 1);
    const QList<QStringList> reported = tsvRows(out);
    QCOMPARE(reported.size(), qsizetype(rows));
    // The silent server's rows ran to their deadline, each with its own pipeline.
    for (int i = 0; i < rows; i += 20)
        QCOMPARE(reported.at(i).at(Verdict), QStringLiteral("timeout"));
    QVERIFY(samples > 10);
    // A probe at work holds a handful of each; none are left from probes that ended.
    const QByteArray figures = "most descriptors " + QByteArray::number(mostDescriptors) +
                               ", most threads " + QByteArray::number(mostThreads);
    QVERIFY2(mostDescriptors <= 10 * jobs + 32, figures.constData());
    QVERIFY2(mostThreads <= 10 * jobs + 16, figures.constData());
}

void TestListCheck::jobsFitTheDescriptorLimit() {
    // More probes than the descriptors allow, with no higher limit to raise to: fewer at once,
    // said on standard error, and every row still reported (not "Too many open files").
    QByteArray body = "[CRO]\n";
    for (int i = 0; i < 40; ++i)
        body += "Zatvoren " + QByteArray::number(i) +
                "=http://127.0.0.1:" + QByteArray::number(m_closed.port()) + "/z" +
                QByteArray::number(i) + ".mp3\n";
    const QString path = listFile(QStringLiteral("limit.txt"), body);
    QProcess p;
    p.setChildProcessModifier([] {
        const rlimit limit{256, 256};
        ::setrlimit(RLIMIT_NOFILE, &limit);
    });
    p.start(kTool, {QStringLiteral("--check"), QStringLiteral("--tsv"), QStringLiteral("--jobs"),
                    QStringLiteral("64"), path});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 1);
    QCOMPARE(tsvRows(p.readAllStandardOutput()).size(), qsizetype(40));
    QCOMPARE(QString::fromUtf8(p.readAllStandardError()),
             QStringLiteral("lumra-radio-list: 64 links at once need about 832 open files, the "
                            "limit is 256: checking 16 at once\n"));
}

void TestListCheck::listServer_data() {
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("detail");
    QTest::newRow("plain http") << false << "ok"
                                << "200"
                                << "";
    // curl's reason, as the player's download meets it: the player falls back on its saved
    // copy, the maintainer sees why.
    QTest::newRow("self-signed certificate") << true << "dead"
                                             << ""
                                             << "SSL certificate problem: self-signed certificate";
}

void TestListCheck::listServer() {
    QFETCH(bool, tls);
    QFETCH(QString, verdict);
    QFETCH(QString, status);
    QFETCH(QString, detail);
    const QString root = m_dir.filePath(QStringLiteral("server"));
    QVERIFY(QDir().mkpath(root));
    QVERIFY(writeFile(root + "/lista.txt", "[INFO]\nVerzija=v1.1\n[BiH]\nA=http://127.0.0.1:9/\n"));
    QStringList serverArgs;
    QString scheme = QStringLiteral("http");
    if (tls) {
        // A certificate for 127.0.0.1 that no authority signed, made for this run.
        const SelfSignedFiles certificate = makeSelfSignedCertificate(m_dir.path());
        QVERIFY2(certificate.error.isEmpty(), qPrintable(certificate.error));
        serverArgs = {QStringLiteral("--tls-cert"), certificate.cert, QStringLiteral("--tls-key"),
                      certificate.key};
        scheme = QStringLiteral("https");
    }
    ServerProcess server;
    QVERIFY2(server.start(root, serverArgs), qPrintable(server.error()));
    const QString base = QStringLiteral("%1://127.0.0.1:%2/").arg(scheme).arg(server.port());
    const QString path = listFile(QStringLiteral("server.txt"), "[BiH]\n");
    const Run r =
        run({QStringLiteral("--check"), QStringLiteral("--tsv"), QStringLiteral("--timeout"),
             QString::number(10 * kSlowness), QStringLiteral("--list-server"), base, path});
    QCOMPARE(r.exitCode, 1); // the page (the server's root) is no file there: 404 or no answer
    const QList<QStringList> rows = tsvRows(r.out);
    QCOMPARE(rows.size(), qsizetype(2));
    // First the list as the player asks for it, then the page the window shows.
    const QStringList& list = rows.at(0);
    const QString shown = list.join(QStringLiteral(" | "));
    QCOMPARE(list.at(Section), QString());
    QCOMPARE(list.at(Kind), QStringLiteral("server"));
    QCOMPARE(list.at(Caption), QStringLiteral("list"));
    QCOMPARE(list.at(Address), base + QStringLiteral("lista.txt"));
    QCOMPARE(list.at(Verdict), verdict);
    QCOMPARE(list.at(Status), status);
    QVERIFY2(list.at(Detail).contains(detail), qPrintable(shown));
    QCOMPARE(rows.at(1).at(Caption), QStringLiteral("page"));
    QCOMPARE(rows.at(1).at(Address), base);
    if (tls)
        QVERIFY2(rows.at(1).at(Detail).contains(detail), qPrintable(rows.at(1).join(u' ')));
}

QTEST_GUILESS_MAIN(TestListCheck)
#include "tst_listcheck.moc"
