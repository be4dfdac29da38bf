// lumra-radio-list --status as a list server's timer runs it: the built binary in a child
// process against a real Icecast with live mounts whose titles are set through Icecast's own
// metadata call (one mount sends them in Windows-1250, one in UTF-8, one keeps its source's), a
// mount that does not exist, and a closed port; the document it writes, and how it replaces the old
// one: by a rename, so a reader holds the old document whole until the new one takes the name;
// and Ctrl+C while a station that never answers (listserver.py --mode silent) is listened to.
// The document's bound: never more than the player reads, songs left out before states.

#include "childrun.h"
#include "directory/stationstate.h"
#include "requestlog.h"
#include "serverprocess.h"
#include "streamserver.h"
#include "tools/liststatus.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kTool = QStringLiteral(LUMRA_BINARY_DIR "/src/tools/lumra-radio-list");

using Run = ChildRun;

Run run(const QStringList& args, int waitMs = 120000) {
    return runChild(kTool, args, waitMs);
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

ino_t inodeOf(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

// The StreamTitle of the first ICY metadata block a listener of mount gets, as raw bytes.
QByteArray icyTitle(int port, const QString& mount) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return {};
    const auto closeSocket = qScopeGuard([fd] { ::close(fd); });
    timeval wait{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return {};
    const QByteArray request = "GET /" + mount.toUtf8() + " HTTP/1.0\r\nIcy-MetaData: 1\r\n\r\n";
    if (::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) != request.size())
        return {};
    QByteArray data;
    const auto need = [&](qsizetype bytes) {
        char buffer[16384];
        while (data.size() < bytes) {
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0)
                return false;
            data.append(buffer, got);
        }
        return true;
    };
    qsizetype headEnd = -1;
    while ((headEnd = data.indexOf("\r\n\r\n")) < 0)
        if (!need(data.size() + 1) || data.size() > 65536)
            return {};
    int metaInt = 0;
    for (const QByteArray& line : data.left(headEnd).split('\n'))
        if (line.toLower().startsWith("icy-metaint:"))
            metaInt = line.mid(12).trimmed().toInt();
    const qsizetype at = headEnd + 4 + metaInt;
    if (metaInt <= 0 || !need(at + 1))
        return {};
    const int length = quint8(data.at(at)) * 16;
    if (!need(at + 1 + length))
        return {};
    const QByteArray block = data.mid(at + 1, length);
    const qsizetype start = block.indexOf("StreamTitle='");
    const qsizetype end = block.indexOf("';", start);
    return start < 0 || end < 0 ? QByteArray() : block.mid(start + 13, end - start - 13);
}

QByteArray encodeCp1250(const QString& text) {
    // The letters of the songs here, enough for a test.
    QByteArray bytes;
    for (QChar c : text) {
        switch (c.unicode()) {
        case u'Č':
            bytes += '\xc8';
            break;
        case u'ć':
            bytes += '\xe6';
            break;
        case u'Š':
            bytes += '\x8a';
            break;
        default:
            bytes += char(c.unicode());
        }
    }
    return bytes;
}

const QString kCp1250Song = QStringLiteral("Zdravko Čolić - Šljivo");
const QString kUtf8Song = QStringLiteral("Đorđe Balašević - Ćaletova pesma");

} // namespace

class TestListStatus : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void verdictsAndSongs_data();
    void verdictsAndSongs();
    void documentAsAWhole();
    void replacesTheOldDocumentByARename();
    void standardOutputWithoutOut();
    void refusesWhatItCannotWrite();
    void documentStaysWithinWhatThePlayerReads_data();
    void documentStaysWithinWhatThePlayerReads();
    void interruptWritesNothing_data();
    void interruptWritesNothing();

private:
    QString link(const QString& caption) const { return m_links.value(caption); }

    QTemporaryDir m_dir;
    StreamServer m_icecast;
    ClosedPort m_closed;
    QString m_list;
    QString m_out;
    QHash<QString, QString> m_links;
    Run m_run;
    std::optional<StationStates> m_states;
    QDateTime m_started;
};

void TestListStatus::initTestCase() {
    QVERIFY2(QFile::exists(kTool), qPrintable(kTool + " is not built"));
    QVERIFY(m_dir.isValid());
    QVERIFY(QFile::setPermissions(m_dir.path(), QFile::permissions(m_dir.path()) |
                                                    QFile::ReadOther | QFile::ExeOther));
    QVERIFY2(m_icecast.start({QStringLiteral("cp.mp3:mp3:64:windows-1250"),
                              QStringLiteral("utf.mp3:mp3:128:UTF-8"),
                              QStringLiteral("quiet.mp3:mp3:64")}),
             qPrintable(m_icecast.error()));
    // Each source names its stream "Unknown - Unknown" once its first tags pass, some moments
    // after the mount is up, over a title set before that: each title is set until a listener
    // of the mount gets it.
    for (const auto& [mount, song] : {std::pair{QStringLiteral("cp.mp3"), kCp1250Song},
                                      std::pair{QStringLiteral("utf.mp3"), kUtf8Song}}) {
        const QByteArray expected = mount == u"cp.mp3" ? encodeCp1250(song) : song.toUtf8();
        QElapsedTimer waited;
        waited.start();
        QByteArray seen;
        while (seen != expected && waited.elapsed() < 20000) {
            QVERIFY2(m_icecast.setTitle(mount, song), qPrintable(m_icecast.error()));
            QTest::qWait(500); // a poll, bounded by the loop's 20 s
            seen = icyTitle(m_icecast.port(), mount);
        }
        QCOMPARE(seen, expected);
    }
    m_links = {
        {QStringLiteral("Windows-1250"), m_icecast.url(QStringLiteral("cp.mp3"))},
        {QStringLiteral("UTF-8"), m_icecast.url(QStringLiteral("utf.mp3"))},
        {QStringLiteral("Bez naslova"), m_icecast.url(QStringLiteral("quiet.mp3"))},
        {QStringLiteral("Nema mounta"), m_icecast.url(QStringLiteral("nema.mp3"))},
        {QStringLiteral("Zatvoren port"),
         QStringLiteral("http://127.0.0.1:%1/live.mp3").arg(m_closed.port())},
        {QStringLiteral("Datoteka"), QStringLiteral("file:///etc/passwd")},
    };
    QByteArray body =
        "[LINKS]\nStranica=" + m_icecast.base().toUtf8() + "\n[BiH]\n\xc2\xa4 Naslov=\n";
    for (auto it = m_links.cbegin(); it != m_links.cend(); ++it)
        body += it.key().toUtf8() + '=' + it.value().toUtf8() + '\n';
    // The same link twice: one entry in the document.
    body += "[SRB]\nOpet=" + m_links.value(QStringLiteral("UTF-8")).toUtf8() + '\n';
    m_list = m_dir.filePath(QStringLiteral("lista.txt"));
    QVERIFY(writeFile(m_list, body));
    m_out = m_dir.filePath(QStringLiteral("stanje.json"));

    m_started = QDateTime::currentDateTimeUtc().addSecs(-1);
    m_run = run({QStringLiteral("--status"), QStringLiteral("--timeout"), QStringLiteral("8"),
                 QStringLiteral("--out"), m_out, m_list});
    QVERIFY2(m_run.exitCode == 0, m_run.err.constData());
    QFile written(m_out);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QString why;
    m_states = StationStates::fromJson(written.readAll(), &why);
    QVERIFY2(m_states, qPrintable(why));
}

void TestListStatus::cleanupTestCase() {
    m_icecast.stop();
}

void TestListStatus::verdictsAndSongs_data() {
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<QString>("song");
    QTest::addColumn<bool>("bitRate");
    QTest::newRow("ICY title in Windows-1250")
        << QStringLiteral("Windows-1250") << "ok" << kCp1250Song << true;
    QTest::newRow("ICY title in UTF-8") << QStringLiteral("UTF-8") << "ok" << kUtf8Song << true;
    QTest::newRow("live, the source's own title")
        << QStringLiteral("Bez naslova") << "ok" << QStringLiteral("Unknown - Unknown") << true;
    QTest::newRow("mount that is not there")
        << QStringLiteral("Nema mounta") << "dead" << QString() << false;
    QTest::newRow("closed port") << QStringLiteral("Zatvoren port") << "refused" << QString()
                                 << false;
    QTest::newRow("a link the player does not open")
        << QStringLiteral("Datoteka") << "refused" << QString() << false;
}

void TestListStatus::verdictsAndSongs() {
    QFETCH(QString, caption);
    QFETCH(QString, verdict);
    QFETCH(QString, song);
    QFETCH(bool, bitRate);
    const auto found = m_states->entries().constFind(link(caption));
    QVERIFY2(found != m_states->entries().cend(), qPrintable(caption));
    QCOMPARE(stationVerdictName(found->verdict), verdict);
    QCOMPARE(found->song, song);
    QCOMPARE(found->bitRate > 0, bitRate);
    QVERIFY(found->checked >= m_started);
    QVERIFY(found->checked <= m_states->checked());
}

void TestListStatus::documentAsAWhole() {
    // Station links only, each once: no web link, no heading.
    QCOMPARE(m_states->size(), qsizetype(m_links.size()));
    QVERIFY(!m_states->entries().contains(m_icecast.base()));
    QVERIFY(m_states->isCurrentAt(QDateTime::currentDateTimeUtc()));
    QVERIFY(m_states->checked() >= m_started);
    // A web server running as another user reads it.
    QCOMPARE(QFileInfo(m_out).permissions() & (QFile::ReadOther | QFile::WriteOther),
             QFile::ReadOther);
    QVERIFY(QDir(m_dir.path()).entryList({QStringLiteral("stanje.json.*")}, QDir::Files).isEmpty());
}

void TestListStatus::replacesTheOldDocumentByARename() {
    // A reader that opened the old document (nginx sending it) reads it whole after the new
    // one has taken the name: it was never written over, only renamed away.
    const QString path = m_dir.filePath(QStringLiteral("replaced.json"));
    const QByteArray old =
        StationStates(QDateTime::currentDateTimeUtc()).toJson() + QByteArray(4096, ' ');
    QVERIFY(writeFile(path, old));
    const ino_t before = inodeOf(path);
    QFile reader(path);
    QVERIFY(reader.open(QIODevice::ReadOnly));
    const QString list = m_dir.filePath(QStringLiteral("one.txt"));
    QVERIFY(writeFile(list, "[BiH]\nUTF-8=" + link(QStringLiteral("UTF-8")).toUtf8() + '\n'));
    const Run again = run({QStringLiteral("--status"), QStringLiteral("--out"), path, list});
    QCOMPARE(again.exitCode, 0);
    QVERIFY(inodeOf(path) != before);
    QCOMPARE(reader.readAll(), old);
    QFile now(path);
    QVERIFY(now.open(QIODevice::ReadOnly));
    const std::optional<StationStates> states = StationStates::fromJson(now.readAll());
    QVERIFY(states);
    QCOMPARE(states->size(), 1);
}

void TestListStatus::standardOutputWithoutOut() {
    const QString list = m_dir.filePath(QStringLiteral("dead.txt"));
    QVERIFY(writeFile(list,
                      "[BiH]\nZatvoren=" + link(QStringLiteral("Zatvoren port")).toUtf8() + '\n'));
    const Run r = run({QStringLiteral("--status"), list});
    QCOMPARE(r.exitCode, 0); // a dead station is what the document tells, not a failure
    const std::optional<StationStates> states = StationStates::fromJson(r.out);
    QVERIFY(states);
    QCOMPARE(states->entries().value(link(QStringLiteral("Zatvoren port"))).verdict,
             StationState::Verdict::Refused);
}

void TestListStatus::refusesWhatItCannotWrite() {
    // A directory at the name is left as it is; a missing list writes nothing.
    const QString directory = m_dir.filePath(QStringLiteral("dir.json"));
    QVERIFY(QDir().mkpath(directory));
    const QString list = m_dir.filePath(QStringLiteral("empty.txt"));
    QVERIFY(writeFile(list, "[BiH]\n"));
    Run r = run({QStringLiteral("--status"), QStringLiteral("--out"), directory, list});
    QCOMPARE(r.exitCode, 2);
    QVERIFY(QFileInfo(directory).isDir());
    const QString out = m_dir.filePath(QStringLiteral("never.json"));
    r = run({QStringLiteral("--status"), QStringLiteral("--out"), out,
             m_dir.filePath(QStringLiteral("nema.txt"))});
    QCOMPARE(r.exitCode, 2);
    QVERIFY(!QFile::exists(out));
    r = run({QStringLiteral("--status"), QStringLiteral("--tsv"), list});
    QCOMPARE(r.exitCode, 2);
    r = run({QStringLiteral("--check"), QStringLiteral("--out"), out, list});
    QCOMPARE(r.exitCode, 2);
}

void TestListStatus::documentStaysWithinWhatThePlayerReads_data() {
    QTest::addColumn<int>("stations");
    QTest::addColumn<int>("linkLength");
    QTest::addColumn<bool>("statesLeftOut");
    // Control characters are written as \\u0001, six bytes each: 1,024 of them a song.
    QTest::newRow("songs of control characters") << 300 << 40 << false;
    QTest::newRow("a few stations") << 3 << 40 << false;
    QTest::newRow("links that fill it alone") << 600 << 2000 << true;
}

void TestListStatus::documentStaysWithinWhatThePlayerReads() {
    QFETCH(int, stations);
    QFETCH(int, linkLength);
    QFETCH(bool, statesLeftOut);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    StationStates states(now);
    for (int i = 0; i < stations; ++i) {
        StationState state;
        state.verdict = StationState::Verdict::Ok;
        // Station 0 names the shortest song.
        state.song = QString(i == 0 ? 10 : 1024, QChar(1));
        state.checked = now;
        const QString link = QStringLiteral("http://127.0.0.1/%1/").arg(i);
        states.insert(link + QString(qMax(0, linkLength - int(link.size())), u'x'), state);
    }
    QString note;
    const QByteArray bytes = statusDocumentBytes(states, &note);
    QVERIFY2(bytes.size() <= StationStates::MaxBytes, qPrintable(QString::number(bytes.size())));
    QString why;
    const std::optional<StationStates> read = StationStates::fromJson(bytes, &why);
    QVERIFY2(read, qPrintable(why));
    const bool over = states.toJson().size() > StationStates::MaxBytes;
    QCOMPARE(note.isEmpty(), !over);
    if (!over) {
        QCOMPARE(bytes, states.toJson());
        return;
    }
    QVERIFY2(note.contains(QStringLiteral("songs of")), qPrintable(note));
    QCOMPARE(note.contains(QStringLiteral("the states of")), statesLeftOut);
    if (!statesLeftOut) {
        // Every station's state kept; the shortest song too.
        QCOMPARE(read->size(), states.size());
        QCOMPARE(read->entries().value(states.entries().keys().first()).verdict,
                 StationState::Verdict::Ok);
        const QString first =
            QStringLiteral("http://127.0.0.1/0/") + QString(qMax(0, linkLength - 19), u'x');
        QCOMPARE(read->entries().value(first).song, QString(10, QChar(1)));
    } else {
        QVERIFY(read->size() < states.size());
        QVERIFY(read->size() > 0);
    }
}

void TestListStatus::interruptWritesNothing_data() {
    QTest::addColumn<bool>("toFile");
    QTest::newRow("--out PATH") << true;
    QTest::newRow("standard output") << false;
}

// Ctrl+C while a station is still being listened to: the run ends at once, and no document is
// written, neither half of one nor one without the stations not reached; the old one at PATH
// stays as it was.
void TestListStatus::interruptWritesNothing() {
    QFETCH(bool, toFile);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString log = root.filePath(QStringLiteral("requests.log"));
    ServerProcess silent;
    QVERIFY2(silent.start(root.path(), {QStringLiteral("--mode"), QStringLiteral("silent"),
                                        QStringLiteral("--log"), log}),
             qPrintable(silent.error()));
    const QString list = root.filePath(QStringLiteral("lista.txt"));
    QVERIFY(writeFile(list, "[BiH]\nTiho=" + silent.url(QStringLiteral("tiho.mp3")).toUtf8() +
                                "\nUTF-8=" + link(QStringLiteral("UTF-8")).toUtf8() + '\n'));
    const QString path = root.filePath(QStringLiteral("stanje.json"));
    const QByteArray old = "{\"old\": true}\n";
    QVERIFY(writeFile(path, old));
    QStringList args{QStringLiteral("--status"), QStringLiteral("--jobs"), QStringLiteral("1"),
                     QStringLiteral("--timeout"), QStringLiteral("100")};
    if (toFile)
        args << QStringLiteral("--out") << path;
    QProcess p;
    p.start(kTool, args << list);
    QVERIFY(p.waitForStarted());
    // One at a time, the silent station first: while it is asked, the run is under way.
    QVERIFY2(QTest::qWaitFor([&] { return !requestedPaths(log).isEmpty(); }, 60000),
             "the silent station was never asked");
    ::kill(pid_t(p.processId()), SIGINT);
    QVERIFY2(p.waitForFinished(30000), "Ctrl+C did not stop the run");
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 1);
    QCOMPARE(p.readAllStandardOutput(), QByteArray());
    const QByteArray err = p.readAllStandardError();
    QVERIFY2(err.contains("interrupted: 0 of 2 stations checked, nothing written"),
             err.constData());
    QFile kept(path);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), old);
}

QTEST_GUILESS_MAIN(TestListStatus)
#include "tst_liststatus.moc"
