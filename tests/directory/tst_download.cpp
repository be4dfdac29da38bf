// The list download against a real HTTP server on 127.0.0.1 (tests/support/listserver.py),
// and the program's end when it cannot save the list.

#include "directory/download.h"
#include "fileopens.h"
#include "selfsigned.h"
#include "serverprocess.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <memory>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

Q_DECLARE_METATYPE(DownloadResult)

namespace {

const QString SaveFailedText = QStringLiteral("Lumra Radio ne moze da spasli radio listu!");

// Short enough that a stalled transfer ends quickly, long enough for a busy CI machine.
DownloadOptions shortTimeouts() {
    DownloadOptions o;
    o.connectTimeoutSeconds = 2;
    o.stallTimeoutSeconds = 2;
    o.maxRedirects = 5;
    o.maxBytes = 8 * 1024 * 1024;
    o.totalTimeoutSeconds = 6;
    return o;
}

// A port on 127.0.0.1 that nothing listens on: bound once, then let go.
int unusedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

// A listening socket that only records whether anyone connected to it.
class Listener {
public:
    Listener() {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(m_fd, 8);
        socklen_t len = sizeof addr;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
    }
    ~Listener() { ::close(m_fd); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    int port() const { return m_port; }
    bool wasContacted() const {
        const int client = ::accept(m_fd, nullptr, nullptr);
        if (client < 0)
            return false;
        ::close(client);
        return true;
    }

private:
    int m_fd = -1;
    int m_port = 0;
};

// Larger than one 1024-byte read and than one curl buffer, CRLF lines, and every byte value
// once, so a transfer that drops, splits or translates anything shows in a byte compare.
QByteArray largeList() {
    QByteArray list = "[INFO]\r\nVerzija=v1.1\r\nInfo=Nova vijest\r\nPoruka=Nova poruka\r\n"
                      "Visina=$258\r\nSirina=800\r\n[BiH]\r\n";
    for (int i = 0; list.size() < 40000; ++i)
        list += "Radio " + QByteArray::number(i) + "=http://127.0.0.1/stream/" +
                QByteArray::number(i) + "\r\n";
    list += "[OSTALI]\r\nBytes=";
    for (int b = 0; b < 256; ++b)
        list += char(b);
    list += "\r\n";
    return list;
}

// The copy of an earlier run, which every failed transfer must leave byte for byte.
QByteArray savedList() {
    QByteArray list = "[INFO]\r\nVerzija=v1.0\r\nInfo=Stara vijest\r\nPoruka=Stara poruka\r\n"
                      "Visina=500\r\nSirina=700\r\n; saved: ";
    for (int b = 0x80; b < 0x100; ++b)
        list += char(b);
    return list + "\r\n";
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class EnvRestorer {
public:
    explicit EnvRestorer(std::initializer_list<const char*> names) {
        for (const char* n : names)
            m_saved.append({n, qEnvironmentVariableIsSet(n), qgetenv(n)});
    }
    ~EnvRestorer() {
        for (const auto& s : m_saved) {
            if (s.set)
                qputenv(s.name, s.value);
            else
                qunsetenv(s.name);
        }
    }

private:
    struct Saved {
        const char* name;
        bool set;
        QByteArray value;
    };
    QList<Saved> m_saved;
};

} // namespace

class TestDownload : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void download_data();
    void download();
    void onlyTheWebIsContacted_data();
    void onlyTheWebIsContacted();
    void userAgentIsLumra();
    void environmentProxyIsUsed();
    void unsavableTarget_data();
    void unsavableTarget();
    void fullDiskIsSaveFailedAndKeepsSavedCopy();
    void stallCountsFromTheLastByte();
    void onlyChangesAreDownloaded_data();
    void onlyChangesAreDownloaded();
    void savedCopyMustBeARegularFileOfOurs_data();
    void savedCopyMustBeARegularFileOfOurs();
    void linkOrSpecialFileAtTheNameIsReplaced_data();
    void linkOrSpecialFileAtTheNameIsReplaced();
    void twoCopiesAtOnce_data();
    void twoCopiesAtOnce();
    void validatorsMustBeARegularFileOfOurs_data();
    void validatorsMustBeARegularFileOfOurs();
    void selfSignedListServerKeepsTheCopyAndSaysWhy();

    void tempDirectory_data();
    void tempDirectory();

    void fetchStationList_data();
    void fetchStationList();
    void fetchStationListReturnsItsSaveFailure();

    void programEndsWhenListCannotBeSaved_data();
    void programEndsWhenListCannotBeSaved();

private:
    QString serverUrl() const { return m_server.url(); }
    QString refusedUrl() const { return QStringLiteral("http://127.0.0.1:%1/").arg(unusedPort()); }
    QString target() const { return m_work->filePath(QStringLiteral("lista.dat")); }
    QStringList filesInWork() const {
        return QDir(m_work->path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    ServerProcess m_server;
    QTemporaryDir m_served; // the server's root
    QTemporaryDir m_secret; // a local file a redirect must not reach
    std::unique_ptr<QTemporaryDir> m_work;
    std::unique_ptr<EnvRestorer> m_env;
};

void TestDownload::initTestCase() {
    QVERIFY(m_served.isValid() && m_secret.isValid());
    QVERIFY(writeFile(m_served.filePath(QStringLiteral("lista.txt")), largeList()));
    QVERIFY(writeFile(m_secret.filePath(QStringLiteral("secret.txt")), "SECRET-LOCAL-FILE\n"));
    // What a hotel's or cafe's network answers in place of any address: a login page, 200.
    QVERIFY(writeFile(m_served.filePath(QStringLiteral("login.html")),
                      "<!DOCTYPE html>\n<html><head><title>Prijava</title></head>\n"
                      "<body><form action=\"/login\">[Prijava]</form></body></html>\n"));
    QVERIFY(writeFile(m_served.filePath(QStringLiteral("empty.txt")), ""));

    // Loopback only, whatever proxy the machine running the tests has configured.
    qputenv("no_proxy", "127.0.0.1,localhost");

    QVERIFY2(m_server.start(m_served.path()), qPrintable(m_server.error()));
}

void TestDownload::cleanupTestCase() {
    m_server.stop();
}

void TestDownload::init() {
    m_work = std::make_unique<QTemporaryDir>();
    QVERIFY(m_work->isValid());
    m_env = std::make_unique<EnvRestorer>(std::initializer_list<const char*>{
        "TEMP", "XDG_CACHE_HOME", "HOME", "http_proxy", "no_proxy"});
}

void TestDownload::cleanup() {
    m_env.reset();
    m_work.reset();
}

void TestDownload::download_data() {
    QTest::addColumn<QString>("url"); // @SERVER@, @REFUSED@ and @SECRET@ filled in below
    QTest::addColumn<bool>("saved");  // whether an earlier copy is there before
    QTest::addColumn<DownloadResult>("expected");

    const auto ok = DownloadResult::Replaced;
    const auto failed = DownloadResult::NetworkFailed;
    QTest::newRow("large list arrives whole") << "@SERVER@lista.txt" << true << ok;
    QTest::newRow("large list, first run") << "@SERVER@lista.txt" << false << ok;
    QTest::newRow("404 keeps the copy") << "@SERVER@@404/lista.txt" << true << failed;
    QTest::newRow("500 keeps the copy") << "@SERVER@@500/lista.txt" << true << failed;
    QTest::newRow("404, first run: no file") << "@SERVER@@404/lista.txt" << false << failed;
    QTest::newRow("refused keeps the copy") << "@REFUSED@lista.txt" << true << failed;
    QTest::newRow("refused, first run: no file") << "@REFUSED@lista.txt" << false << failed;
    QTest::newRow("body cut short keeps the copy")
        << "@SERVER@@truncate/lista.txt" << true << failed;
    QTest::newRow("reset mid-body keeps the copy")
        << "@SERVER@@reset-body/lista.txt" << true << failed;
    QTest::newRow("never answers: ends") << "@SERVER@@silent/lista.txt" << true << failed;
    QTest::newRow("stall after headers: ends")
        << "@SERVER@@stall-headers/lista.txt" << true << failed;
    QTest::newRow("stall mid-body: ends") << "@SERVER@@stall-body/lista.txt" << true << failed;
    QTest::newRow("redirect loop: ends") << "@SERVER@@redirect-loop/lista.txt" << true << failed;
    QTest::newRow("body beyond the size limit keeps the copy")
        << "@SERVER@@huge/lista.txt?bytes=20000000" << true << failed;
    QTest::newRow("redirect followed") << "@SERVER@@redirect/x?to=/lista.txt" << true << ok;
    QTest::newRow("login page with 200 keeps the copy")
        << "@SERVER@login.html?type=text/html" << true << failed;
    QTest::newRow("login page with 200, first run: no file")
        << "@SERVER@login.html?type=text/html" << false << failed;
    QTest::newRow("empty 200 keeps the copy") << "@SERVER@empty.txt" << true << failed;
    QTest::newRow("gzip body arrives decoded") << "@SERVER@@gzip/lista.txt" << true << ok;
    // Cut answers: each looks like a list, and each is missing part of the server's file.
    QTest::newRow("gzip, Content-Length and body 100 bytes short, keeps the copy")
        << "@SERVER@@gzip-short/lista.txt" << true << failed;
    QTest::newRow("gzip cut at 60 % without Content-Length keeps the copy")
        << "@SERVER@@gzip-cut/lista.txt" << true << failed;
    QTest::newRow("gzip cut, first run: no file")
        << "@SERVER@@gzip-cut/lista.txt" << false << failed;
    QTest::newRow("gzip trailer with a wrong CRC32 keeps the copy")
        << "@SERVER@@gzip-bad-crc/lista.txt" << true << failed;
    QTest::newRow("gzip trailer with a wrong length keeps the copy")
        << "@SERVER@@gzip-bad-size/lista.txt" << true << failed;
    QTest::newRow("206 Partial Content, no range asked, keeps the copy")
        << "@SERVER@@partial/lista.txt" << true << failed;
    QTest::newRow("206 Partial Content, first run: no file")
        << "@SERVER@@partial/lista.txt" << false << failed;
    QTest::newRow("gzip bomb beyond the size limit keeps the copy")
        << "@SERVER@@gzip-bomb/lista.txt?bytes=20000000" << true << failed;
    QTest::newRow("endless trailer lines end the download")
        << "@SERVER@@trailer-flood/lista.txt" << true << failed;
    // A byte a second never stalls: only the deadline (6 s here) ends it.
    QTest::newRow("trickle ends at the deadline")
        << "@SERVER@@slow/lista.txt?chunk=4&delay=1" << true << failed;
    QTest::newRow("redirect to a local file refused")
        << "@SERVER@@redirect/x?to=file://@SECRET@" << true << failed;
    QTest::newRow("local file address refused") << "file://@SECRET@" << true << failed;
}

void TestDownload::download() {
    QFETCH(QString, url);
    QFETCH(bool, saved);
    QFETCH(DownloadResult, expected);
    url.replace(QStringLiteral("@SERVER@"), serverUrl())
        .replace(QStringLiteral("@REFUSED@"), refusedUrl())
        .replace(QStringLiteral("@SECRET@"), m_secret.filePath(QStringLiteral("secret.txt")));
    // The validators of the saved copy: a failed download leaves them as they were, and keeps
    // none of its own (the cut answers carry an ETag).
    const QByteArray savedValidators = "ETag: \"saved\"\n";
    if (saved) {
        QVERIFY(writeFile(target(), savedList()));
        QVERIFY(writeFile(validatorsPath(target()), savedValidators));
    }

    QElapsedTimer clock;
    clock.start();
    QString why;
    const DownloadResult result = DownloadFile(url, target(), shortTimeouts(), &why);
    const qint64 ms = clock.elapsed();

    QCOMPARE(result, expected);
    if (result != DownloadResult::Replaced)
        QVERIFY2(!why.isEmpty(), "a failure says what failed");
    // Connect and stall timeouts of 2 s each: nothing may wait for much longer than that.
    QVERIFY2(ms < 10000, qPrintable(QStringLiteral("took %1 ms").arg(ms)));

    // No temporary file is left behind, whatever happened.
    const QString list = QStringLiteral("lista.dat");
    const QString validators = QStringLiteral("lista.dat.validators");
    if (result == DownloadResult::Replaced) {
        QCOMPARE(readFile(target()), largeList());
        // None came with the new list: the old copy's are gone with it.
        QCOMPARE(filesInWork(), QStringList{list});
    } else if (saved) {
        QCOMPARE(readFile(target()), savedList());
        QCOMPARE(readFile(validatorsPath(target())), savedValidators);
        QCOMPARE(filesInWork(), (QStringList{list, validators}));
    } else {
        QCOMPARE(filesInWork(), QStringList{});
    }
}

void TestDownload::onlyTheWebIsContacted_data() {
    QTest::addColumn<QString>("url"); // @SERVER@ and @PORT@, a port that records connections

    // Protocols curl knows and would otherwise speak, some of them even after a redirect.
    QTest::newRow("redirect to ftp") << "@SERVER@@redirect/x?to=ftp://127.0.0.1:@PORT@/lista.txt";
    QTest::newRow("ftp") << "ftp://127.0.0.1:@PORT@/lista.txt";
    QTest::newRow("dict") << "dict://127.0.0.1:@PORT@/d:lista";
    QTest::newRow("gopher") << "gopher://127.0.0.1:@PORT@/1";
}

void TestDownload::onlyTheWebIsContacted() {
    QFETCH(QString, url);
    const Listener other;
    url.replace(QStringLiteral("@SERVER@"), serverUrl())
        .replace(QStringLiteral("@PORT@"), QString::number(other.port()));
    QVERIFY(writeFile(target(), savedList()));

    QCOMPARE(DownloadFile(url, target(), shortTimeouts()), DownloadResult::NetworkFailed);
    QVERIFY2(!other.wasContacted(), "a protocol other than http(s) was spoken");
    QCOMPARE(readFile(target()), savedList());
}

void TestDownload::userAgentIsLumra() {
    QCOMPARE(DownloadFile(serverUrl() + "@echo-headers/lista.txt", target(), shortTimeouts()),
             DownloadResult::Replaced);
    const QList<QByteArray> lines = readFile(target()).split('\n');
    QStringList agents;
    for (const QByteArray& line : lines)
        if (line.toLower().startsWith("user-agent:"))
            agents << QString::fromLatin1(line.mid(11).trimmed());
    QCOMPARE(agents, QStringList{QStringLiteral("Lumra")});
}

void TestDownload::environmentProxyIsUsed() {
    // The list server's name is never resolved: the request goes to the proxy from http_proxy,
    // which the test server plays (it answers absolute-form request lines like any other).
    qputenv("http_proxy", serverUrl().toLatin1());
    qputenv("no_proxy", "");
    const QString url = QStringLiteral("http://lista.lumra-radio.example/@echo-headers/lista.txt");
    QString why;
    QCOMPARE(DownloadFile(url, target(), shortTimeouts(), &why), DownloadResult::Replaced);
    QVERIFY2(readFile(target()).startsWith("[INFO]\r\nGET " + url.toLatin1() + " HTTP/1.1\r\n"),
             readFile(target()).constData());
}

void TestDownload::unsavableTarget_data() {
    QTest::addColumn<QString>("path"); // @WORK@ is a fresh directory
    QTest::addColumn<bool>("serverUp");

    // Each of these fails for root too (no chmod tricks).
    QTest::newRow("missing directory, server up") << "@WORK@/missing/lista.dat" << true;
    QTest::newRow("missing directory, server down") << "@WORK@/missing/lista.dat" << false;
    QTest::newRow("directory below a regular file") << "@WORK@/file.txt/sub/lista.dat" << true;
    QTest::newRow("read-only directory (/proc)") << "/proc/lista.dat" << true;
    QTest::newRow("read-only directory (/proc), server down") << "/proc/lista.dat" << false;
}

void TestDownload::unsavableTarget() {
    QFETCH(QString, path);
    QFETCH(bool, serverUp);
    QVERIFY(writeFile(m_work->filePath(QStringLiteral("file.txt")), "a regular file\n"));
    path.replace(QStringLiteral("@WORK@"), m_work->path());

    const QString url = (serverUp ? serverUrl() : refusedUrl()) + "lista.txt";
    QString why;
    // A save can only fail when there is a list to save: with the server down nothing is
    // written, and nothing fails but the download.
    QCOMPARE(DownloadFile(url, path, shortTimeouts(), &why),
             serverUp ? DownloadResult::SaveFailed : DownloadResult::NetworkFailed);
    QVERIFY(!why.isEmpty());
    QVERIFY(!QFileInfo::exists(path));
    QCOMPARE(filesInWork(), QStringList{QStringLiteral("file.txt")});
}

void TestDownload::fullDiskIsSaveFailedAndKeepsSavedCopy() {
    // A file size limit stands in for a full disk: writes past it fail with EFBIG, for root
    // as well.
    QVERIFY(writeFile(target(), savedList()));
    rlimit old{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = 64 * 1024;
    QVERIFY(old.rlim_max == RLIM_INFINITY || old.rlim_max >= small.rlim_cur);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    auto restore = qScopeGuard([&] {
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, previousHandler);
    });

    QString why;
    const DownloadResult result = DownloadFile(serverUrl() + "@huge/lista.txt?bytes=1000000",
                                               target(), shortTimeouts(), &why);
    restore.dismiss();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previousHandler);

    QCOMPARE(result, DownloadResult::SaveFailed);
    QVERIFY(!why.isEmpty());
    QCOMPARE(readFile(target()), savedList());
    QCOMPARE(filesInWork(), QStringList{QStringLiteral("lista.dat")});
}

void TestDownload::stallCountsFromTheLastByte() {
    // Bytes flow for 3 s, then none: the 2 s stall limit counts from the last of them, not
    // from an average speed over a window that still holds the flowing seconds.
    QVERIFY(writeFile(target(), savedList()));
    DownloadOptions options = shortTimeouts();
    options.totalTimeoutSeconds = 30;
    QElapsedTimer clock;
    clock.start();
    QString why;
    const DownloadResult result = DownloadFile(
        serverUrl() + "@slow/lista.txt?chunk=64&delay=0.25&stall_after=3", target(), options, &why);
    const qint64 ms = clock.elapsed();
    QCOMPARE(result, DownloadResult::NetworkFailed);
    QVERIFY2(why.contains(QStringLiteral("no data")), qPrintable(why));
    QVERIFY2(ms >= 4500 && ms < 8000, qPrintable(QStringLiteral("ended after %1 ms").arg(ms)));
    QCOMPARE(readFile(target()), savedList());
}

void TestDownload::onlyChangesAreDownloaded_data() {
    // What stands beside the saved copy before the second start: "kept", the validators as
    // the first download left them, or a text where @ETAG@, @DATE@ and @HASH@ are the
    // server's ETag, its Last-Modified and the SHA-256 of the copy beside.
    QTest::addColumn<QString>("validators");
    // "server's": the list as the first download left it; "other": another list; "none".
    QTest::addColumn<QString>("copy");
    QTest::addColumn<DownloadResult>("expected");

    const auto full = DownloadResult::Replaced;
    const auto notModified = DownloadResult::NotModified;
    const QString ownHash = QStringLiteral("List-SHA256: @HASH@\n");
    QTest::newRow("unchanged list: 304") << "kept"
                                         << "server's" << notModified;
    // A 304 keeps the copy byte for byte, whatever the server holds.
    QTest::newRow("304 keeps the copy") << "ETag: @ETAG@\n" + ownHash << "other" << notModified;
    QTest::newRow("Last-Modified alone: 304")
        << "Last-Modified: @DATE@\n" + ownHash << "other" << notModified;
    QTest::newRow("validators missing: full download") << ""
                                                       << "other" << full;
    QTest::newRow("validators corrupt: full download") << "\x01garbage\xff\n"
                                                       << "other" << full;
    QTest::newRow("validator with a line break: full download")
        << "ETag: \"x\"\r\nX-Injected: 1\n" + ownHash << "other" << full;
    QTest::newRow("unknown ETag: full download")
        << "ETag: \"other\"\n" + ownHash << "other" << full;
    QTest::newRow("validators without a saved copy: full download") << "kept"
                                                                    << "none" << full;
    // Another copy of the program committed its list after these validators.
    QTest::newRow("validators of another list: full download") << "kept"
                                                               << "other" << full;
    // Written by an older version: perhaps beside another answer's list, so not trusted.
    QTest::newRow("validators without the list's digest: full download")
        << "ETag: @ETAG@\nLast-Modified: @DATE@\n"
        << "server's" << full;
    QTest::newRow("digest of another list: full download")
        << "ETag: @ETAG@\nList-SHA256: " + QString(64, u'0') + "\n"
        << "server's" << full;
}

void TestDownload::onlyChangesAreDownloaded() {
    QFETCH(QString, validators);
    QFETCH(QString, copy);
    QFETCH(DownloadResult, expected);
    const QString url = serverUrl() + "@cached/lista.txt";
    QCOMPARE(DownloadFile(url, target(), shortTimeouts()), DownloadResult::Replaced);
    const QByteArray kept = readFile(validatorsPath(target()));
    QVERIFY2(kept.startsWith("ETag: \"") && kept.contains("\nLast-Modified: ") &&
                 kept.contains("\nList-SHA256: "),
             kept.constData());
    const auto field = [&](const QByteArray& name) {
        const qsizetype at = kept.indexOf(name + ": ") + name.size() + 2;
        return kept.mid(at, kept.indexOf('\n', at) - at);
    };

    // A copy that differs from the server's: only a full download may change it.
    const QByteArray before = copy == "other" ? savedList() : largeList();
    if (copy == "none")
        QVERIFY(QFile::remove(target()));
    else
        QVERIFY(writeFile(target(), before));
    if (validators.isEmpty()) {
        QVERIFY(QFile::remove(validatorsPath(target())));
    } else if (validators != "kept") {
        const QByteArray text =
            validators.toLatin1()
                .replace("@ETAG@", field("ETag"))
                .replace("@DATE@", field("Last-Modified"))
                .replace("@HASH@",
                         QCryptographicHash::hash(before, QCryptographicHash::Sha256).toHex());
        QVERIFY(writeFile(validatorsPath(target()), text));
    }

    QString why;
    QCOMPARE(DownloadFile(url, target(), shortTimeouts(), &why), expected);
    QCOMPARE(readFile(target()), expected == DownloadResult::NotModified ? before : largeList());
    if (expected == DownloadResult::Replaced)
        QCOMPARE(readFile(validatorsPath(target())), kept);
}

void TestDownload::savedCopyMustBeARegularFileOfOurs_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("readable");

    QTest::newRow("regular file") << "regular" << true;
    QTest::newRow("symbolic link to a list") << "link" << false;
    QTest::newRow("FIFO: not read, no wait for a writer") << "fifo" << false;
    QTest::newRow("link to /dev/zero") << "zero" << false;
    QTest::newRow("directory") << "directory" << false;
    QTest::newRow("larger than the list limit") << "oversized" << false;
    QTest::newRow("another user's file in a shared sticky directory") << "foreign" << false;
}

void TestDownload::savedCopyMustBeARegularFileOfOurs() {
    QFETCH(QString, kind);
    QFETCH(bool, readable);
    QString path = target();
    const QByteArray name = QFile::encodeName(path);
    const QString elsewhere = m_work->filePath(QStringLiteral("elsewhere.txt"));
    if (kind == "regular") {
        QVERIFY(writeFile(path, savedList()));
    } else if (kind == "link") {
        QVERIFY(writeFile(elsewhere, savedList()));
        QVERIFY(QFile::link(elsewhere, path));
    } else if (kind == "fifo") {
        QCOMPARE(::mkfifo(name.constData(), 0600), 0);
    } else if (kind == "zero") {
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    } else if (kind == "directory") {
        QVERIFY(QDir().mkdir(path));
    } else if (kind == "oversized") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(MaxListBytes + 1)); // sparse: costs no disk
    } else if (kind == "foreign") {
        if (::geteuid() != 0)
            QSKIP("needs root to give a file to another user");
        const QString shared = m_work->filePath(QStringLiteral("shared"));
        QVERIFY(QDir().mkdir(shared));
        QCOMPARE(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
        path = shared + QStringLiteral("/lista.dat");
        QVERIFY(writeFile(path, savedList()));
        QCOMPARE(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
    }

    QElapsedTimer clock;
    clock.start();
    QString why;
    const std::optional<QByteArray> bytes = readSavedList(path, &why);
    QVERIFY2(clock.elapsed() < 5000, "reading the saved copy must not wait");
    QCOMPARE(bool(bytes), readable);
    if (readable)
        QCOMPARE(*bytes, savedList());
    else
        QVERIFY(!why.isEmpty());
    qputenv("TEMP", QFileInfo(path).absolutePath().toLocal8Bit());
    QCOMPARE(FetchStationList(refusedUrl(), shortTimeouts()).available, readable);
}

void TestDownload::linkOrSpecialFileAtTheNameIsReplaced_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("symbolic link to a file elsewhere") << "link";
    QTest::newRow("dangling symbolic link") << "dangling";
    QTest::newRow("FIFO") << "fifo";
    QTest::newRow("directory: not saved, kept with what it holds") << "directory";
}

void TestDownload::linkOrSpecialFileAtTheNameIsReplaced() {
    QFETCH(QString, kind);
    if (kind == "directory") {
        QVERIFY(QDir().mkpath(target() + QStringLiteral("/kept")));
        QString why;
        QCOMPARE(DownloadFile(serverUrl() + "lista.txt", target(), shortTimeouts(), &why),
                 DownloadResult::SaveFailed);
        QVERIFY2(why.contains(target()) && why.contains(QStringLiteral("directory")),
                 qPrintable(why));
        QVERIFY(QFileInfo(target() + QStringLiteral("/kept")).isDir());
        QCOMPARE(filesInWork(), QStringList{});
        return;
    }
    const QString victim = m_work->filePath(QStringLiteral("victim.txt"));
    const QByteArray victimBytes = "a file of the user's, elsewhere\n";
    QVERIFY(writeFile(victim, victimBytes));
    if (kind == "link")
        QVERIFY(QFile::link(victim, target()));
    else if (kind == "dangling")
        QVERIFY(QFile::link(m_work->filePath(QStringLiteral("nowhere/x")), target()));
    else
        QCOMPARE(::mkfifo(QFile::encodeName(target()).constData(), 0600), 0);

    QString why;
    QCOMPARE(DownloadFile(serverUrl() + "lista.txt", target(), shortTimeouts(), &why),
             DownloadResult::Replaced);
    // The name now holds a regular file with the list; what the link pointed to is untouched.
    QVERIFY(!QFileInfo(target()).isSymLink());
    QVERIFY(QFileInfo(target()).isFile());
    QCOMPARE(readFile(target()), largeList());
    QCOMPARE(readFile(victim), victimBytes);
}

void TestDownload::twoCopiesAtOnce_data() {
    // Two copies of the program start at once: the first ("A") fetches the older list, the
    // list changes on the server, the second ("B") fetches the newer one. Their four commits
    // (each copy's list, then its validators) reach the disk in the order of the row, as a
    // slow disk may order them: each fsync waits for its gate.
    QTest::addColumn<QStringList>("commits");

    QTest::newRow("older list last, newer list's validators last")
        << QStringList{"B.list", "A.list", "A.validators", "B.validators"};
    QTest::newRow("newer list last, older list's validators last")
        << QStringList{"A.list", "B.list", "B.validators", "A.validators"};
    QTest::newRow("one copy after the other")
        << QStringList{"A.list", "A.validators", "B.list", "B.validators"};
}

void TestDownload::twoCopiesAtOnce() {
    QFETCH(QStringList, commits);
    const QString gateLib = QStringLiteral(LUMRA_FSYNC_GATE_LIB);
    const QString child = QStringLiteral(LUMRA_DOWNLOAD_CHILD);
    QVERIFY2(QFileInfo(gateLib).isFile() && QFileInfo(child).isExecutable(),
             qPrintable(gateLib + " " + child));
    QTemporaryDir served;
    QVERIFY(served.isValid());
    const QString listOnServer = served.filePath(QStringLiteral("lista.txt"));
    const QByteArray older = largeList();
    const QByteArray newer = largeList().replace("Verzija=v1.1", "Verzija=v1.2");
    QVERIFY(writeFile(listOnServer, older));
    ServerProcess server;
    QVERIFY2(server.start(served.path()), qPrintable(server.error()));
    const QString url = server.url(QStringLiteral("@cached/lista.txt"));
    const auto etagOf = [](const QByteArray& list) {
        return QCryptographicHash::hash(list, QCryptographicHash::Sha1).toHex();
    };
    const auto gate = [&](const QString& step) { return m_work->filePath("gate-" + step); };
    // The name of a list's temporary file (not a validators' one).
    const QString listTemporary = QStringLiteral("lista.dat.??????");
    const auto pending = [&](const QString& pattern) {
        return QDir(m_work->path()).entryList({pattern}, QDir::Files | QDir::Hidden).size();
    };

    std::array<QProcess, 2> copies;
    const auto startCopy = [&](int i, const QString& name) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LD_PRELOAD"), gateLib);
        // The list's temporary file, then the validators' one.
        env.insert(QStringLiteral("LUMRA_FSYNC_GATE"),
                   QStringLiteral("%1=%2;lista.dat.validators.*=%3")
                       .arg(listTemporary, gate(name + ".list"), gate(name + ".validators")));
        // A sanitized child takes the preloaded library before its runtime.
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   env.value(QStringLiteral("ASAN_OPTIONS")) + ":verify_asan_link_order=0");
        copies[i].setProcessEnvironment(env);
        copies[i].setProcessChannelMode(QProcess::ForwardedErrorChannel);
        copies[i].start(child, {url, target()});
        return copies[i].waitForStarted(10000);
    };
    auto stopCopies = qScopeGuard([&] {
        for (const QString& step : commits)
            writeFile(gate(step), "");
        for (QProcess& copy : copies)
            copy.waitForFinished(20000);
    });

    // A has the older list whole when its list waits at the disk; then the server's changes.
    QVERIFY(startCopy(0, QStringLiteral("A")));
    QVERIFY2(QTest::qWaitFor([&] { return pending(listTemporary) == 1; }, 20000),
             "the first copy never came to save its list");
    QVERIFY(writeFile(listOnServer, newer));
    QVERIFY(startCopy(1, QStringLiteral("B")));
    QVERIFY2(QTest::qWaitFor([&] { return pending(listTemporary) == 2; }, 20000),
             "the second copy never came to save its list");

    for (const QString& step : commits) {
        const bool isA = step.startsWith(u'A');
        const QByteArray list = isA ? older : newer;
        QVERIFY(writeFile(gate(step), ""));
        if (step.endsWith(QStringLiteral(".list"))) {
            QVERIFY2(QTest::qWaitFor([&] { return readFile(target()) == list; }, 20000),
                     qPrintable(step));
        } else {
            // The copy's last commit: it ends, its validators in place.
            QVERIFY2(copies[isA ? 0 : 1].waitForFinished(20000), qPrintable(step));
            QCOMPARE(copies[isA ? 0 : 1].exitCode(), 0);
            QVERIFY2(readFile(validatorsPath(target())).contains(etagOf(list)), qPrintable(step));
        }
    }
    stopCopies.dismiss();

    // Whatever the two left behind, the next start ends with the server's current list.
    QString why;
    const DownloadResult next = DownloadFile(url, target(), shortTimeouts(), &why);
    QVERIFY2(next != DownloadResult::NetworkFailed, qPrintable(why));
    QCOMPARE(readFile(target()), newer);
    QVERIFY(readFile(validatorsPath(target())).contains(etagOf(newer)));
    // Only the newer list beside its own validators is told it has not changed.
    const auto last = [&](const QString& a, const QString& b) {
        return commits.indexOf(a) > commits.indexOf(b) ? a.at(0) : b.at(0);
    };
    const bool newerWhole =
        last(QStringLiteral("A.list"), QStringLiteral("B.list")) == u'B' &&
        last(QStringLiteral("A.validators"), QStringLiteral("B.validators")) == u'B';
    QCOMPARE(next, newerWhole ? DownloadResult::NotModified : DownloadResult::Replaced);
}

void TestDownload::validatorsMustBeARegularFileOfOurs_data() {
    // What stands at lista.dat.validators, holding the right validators for the copy beside
    // (or a link to such a file): only a regular file of ours is sent to the server.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<DownloadResult>("expected");
    QTest::newRow("regular file: 304") << "regular" << DownloadResult::NotModified;
    QTest::newRow("symbolic link to the validators") << "link" << DownloadResult::Replaced;
    QTest::newRow("FIFO: not read, no wait for a writer") << "fifo" << DownloadResult::Replaced;
    QTest::newRow("directory") << "directory" << DownloadResult::Replaced;
    QTest::newRow("another user's file in a shared sticky directory")
        << "foreign" << DownloadResult::Replaced;
}

void TestDownload::validatorsMustBeARegularFileOfOurs() {
    QFETCH(QString, kind);
    QFETCH(DownloadResult, expected);
    QString list = target();
    if (kind == "foreign") {
        if (::geteuid() != 0)
            QSKIP("needs root to give a file to another user");
        // The shared TEMP of a multi-user machine: anyone may create files, only owners
        // rename them.
        const QString shared = m_work->filePath(QStringLiteral("shared"));
        QVERIFY(QDir().mkdir(shared));
        QCOMPARE(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
        list = shared + QStringLiteral("/lista.dat");
    }
    const QString url = serverUrl() + "@cached/lista.txt";
    QCOMPARE(DownloadFile(url, list, shortTimeouts()), DownloadResult::Replaced);
    const QString validators = validatorsPath(list);
    const QByteArray name = QFile::encodeName(validators);
    const QByteArray right = readFile(validators);
    QVERIFY(right.startsWith("ETag: "));
    const QString elsewhere = m_work->filePath(QStringLiteral("elsewhere.validators"));
    if (kind == "link") {
        QVERIFY(QFile::rename(validators, elsewhere));
        QVERIFY(QFile::link(elsewhere, validators));
    } else if (kind == "fifo") {
        QVERIFY(QFile::remove(validators));
        QCOMPARE(::mkfifo(name.constData(), 0600), 0);
    } else if (kind == "directory") {
        QVERIFY(QFile::remove(validators));
        QVERIFY(QDir().mkdir(validators));
    } else if (kind == "foreign") {
        QCOMPARE(::chown(name.constData(), 65534, 65534), 0);
    }

    QElapsedTimer clock;
    clock.start();
    QCOMPARE(readValidators(list, readFile(list)).isEmpty(), kind != "regular");
    QVERIFY2(clock.elapsed() < 5000, "reading the validators must not wait");
    QString why;
    QCOMPARE(DownloadFile(url, list, shortTimeouts(), &why), expected);
    QCOMPARE(readFile(list), largeList());
    if (kind == "link") {
        // Replaced as a name; the file it pointed at is as it was.
        QVERIFY(!QFileInfo(validators).isSymLink());
        QCOMPARE(readFile(elsewhere), right);
    }
}

void TestDownload::selfSignedListServerKeepsTheCopyAndSaysWhy() {
    // A list server whose certificate no one vouches for (made here, for 127.0.0.1): the
    // listener gets the saved list; the log says which certificate failed, and why.
    const SelfSignedFiles certificate = makeSelfSignedCertificate(m_work->path());
    QVERIFY2(certificate.error.isEmpty(), qPrintable(certificate.error));
    const QString& key = certificate.key;
    const QString& cert = certificate.cert;
    ServerProcess tls;
    QVERIFY2(tls.start(m_served.path(), {"--tls-cert", cert, "--tls-key", key}),
             qPrintable(tls.error()));
    const QString base = QStringLiteral("https://127.0.0.1:%1/").arg(tls.port());

    static QList<QPair<QtMsgType, QString>> logged;
    logged.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext& context, const QString& text) {
            if (QByteArray(context.category) == "lumra.directory")
                logged.append({type, text});
        });
    auto restore = qScopeGuard([&] { qInstallMessageHandler(previous); });

    qputenv("TEMP", m_work->path().toLocal8Bit());
    QVERIFY(writeFile(target(), savedList()));
    // Time for the handshake on a loaded machine, under the sanitizers too.
    DownloadOptions options = shortTimeouts();
    options.connectTimeoutSeconds = 20;
    options.totalTimeoutSeconds = 30;
    const FetchedList fetched = FetchStationList(base, options);
    restore.dismiss();
    qInstallMessageHandler(previous);

    // The saved copy, as a start without the server: the status says the list was loaded.
    QVERIFY(fetched.available);
    QCOMPARE(fetched.info.version, QStringLiteral("v1.0"));
    QCOMPARE(readFile(target()), savedList());
    QCOMPARE(fetched.saveFailure, QString());
    QStringList infos;
    QStringList all;
    for (const auto& [type, text] : std::as_const(logged)) {
        all << text;
        if (type == QtInfoMsg)
            infos << text;
    }
    QVERIFY2(infos.size() == 1, qPrintable(all.join(u'\n')));
    const QString& line = infos.first();
    QVERIFY2(line.contains(base + QStringLiteral("lista.txt")) &&
                 line.contains(QStringLiteral("certificate")) &&
                 (line.contains(QStringLiteral("self-signed")) ||
                  line.contains(QStringLiteral("self signed"))),
             qPrintable(line));
}

void TestDownload::tempDirectory_data() {
    // Values are set as given, with @TMP@ replaced by a fresh directory; a null text unsets.
    QTest::addColumn<QString>("temp");
    QTest::addColumn<QString>("xdgCache");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("created"); // whether TempDirectory itself made the directory

    const QString unset;
    QTest::newRow("slash appended") << "/var/lib/x" << unset << "/var/lib/x/" << false;
    QTest::newRow("slash kept") << "/var/lib/x/" << unset << "/var/lib/x/" << false;
    QTest::newRow("root") << "/" << unset << "/" << false;
    QTest::newRow("missing directory not made")
        << "@TMP@/missing" << unset << "@TMP@/missing/" << false;
    QTest::newRow("unset: XDG cache") << unset << "@TMP@/cache"
                                      << "@TMP@/cache/lumra-radio/" << true;
    QTest::newRow("empty: XDG cache") << ""
                                      << "@TMP@/cache/"
                                      << "@TMP@/cache/lumra-radio/" << true;
    QTest::newRow("no XDG: ~/.cache") << unset << unset << "@TMP@/home/.cache/lumra-radio/" << true;
    QTest::newRow("relative XDG ignored") << unset << "cache"
                                          << "@TMP@/home/.cache/lumra-radio/" << true;
}

void TestDownload::tempDirectory() {
    QFETCH(QString, temp);
    QFETCH(QString, xdgCache);
    QFETCH(QString, expected);
    QFETCH(bool, created);
    const QString tmp = m_work->path();
    const auto set = [&](const char* name, QString value) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value.replace(QStringLiteral("@TMP@"), tmp).toLocal8Bit());
    };
    set("TEMP", temp);
    set("XDG_CACHE_HOME", xdgCache);
    set("HOME", tmp + "/home");
    expected.replace(QStringLiteral("@TMP@"), tmp);

    QCOMPARE(TempDirectory(QStringLiteral("TEMP")), expected);
    QCOMPARE(localListPath(), expected + "lista.dat");
    if (created)
        QVERIFY(QFileInfo(expected).isDir());
    else if (expected.startsWith(tmp))
        QVERIFY(!QFileInfo::exists(expected));
}

void TestDownload::fetchStationList_data() {
    QTest::addColumn<QString>("server"); // "up", "404" or "down"
    QTest::addColumn<bool>("saved");
    QTest::addColumn<bool>("expected");
    QTest::addColumn<QStringList>(
        "info"); // ListVersion, NewsText, Notice, WindowHeight, WindowWidth

    const QStringList none{"", "", "", "", ""};
    const QStringList fresh{"v1.1", "Nova vijest", "Nova poruka", "$258", "800"};
    const QStringList old{"v1.0", "Stara vijest", "Stara poruka", "500", "700"};
    QTest::newRow("no server, no saved copy") << "down" << false << false << none;
    QTest::newRow("no server, saved copy") << "down" << true << true << old;
    QTest::newRow("404, saved copy") << "404" << true << true << old;
    QTest::newRow("404, no saved copy") << "404" << false << false << none;
    QTest::newRow("fresh copy replaces the saved one") << "up" << true << true << fresh;
    QTest::newRow("fresh copy, first run") << "up" << false << true << fresh;
}

void TestDownload::fetchStationList() {
    QFETCH(QString, server);
    QFETCH(bool, saved);
    QFETCH(bool, expected);
    QFETCH(QStringList, info);
    qputenv("TEMP", m_work->path().toLocal8Bit());
    if (saved)
        QVERIFY(writeFile(target(), savedList()));
    const QString base = server == "up"    ? serverUrl()
                         : server == "404" ? serverUrl() + "@404/"
                                           : refusedUrl();

    FileOpens opens(target());
    QVERIFY(opens.isValid());
    // Once the download has ended, the copy is read once, for the settings and the stations
    // together.
    int opensBefore = -1;
    const FetchedList fetched =
        FetchStationList(base, shortTimeouts(), [&](ListDownload& download) {
            waitQuietly(download);
            opensBefore = opens.take();
        });
    QVERIFY(opensBefore >= 0);
    QCOMPARE(opens.take(), expected ? 1 : 0);
    QCOMPARE(fetched.available, expected);
    QCOMPARE(fetched.directory.isAvailable(), expected);
    QCOMPARE(fetched.directory.info().news, fetched.info.news);
    const InfoSettings& read = fetched.info;
    QCOMPARE((QStringList{read.version, read.news, read.notice, read.height, read.width}), info);
    QCOMPARE(fetched.saveFailure, QString());
    if (server == "up")
        QCOMPARE(readFile(target()), largeList());
    else if (saved)
        QCOMPARE(readFile(target()), savedList());
    else
        QVERIFY(!QFileInfo::exists(target()));
}

void TestDownload::fetchStationListReturnsItsSaveFailure() {
    QVERIFY(writeFile(m_work->filePath(QStringLiteral("file.txt")), "a regular file\n"));
    qputenv("TEMP", m_work->filePath(QStringLiteral("file.txt/sub")).toLocal8Bit());
    // The download returns why, having read nothing; the start ends with it.
    const FetchedList fetched = FetchStationList(serverUrl(), shortTimeouts());
    QCOMPARE(fetched.saveFailure, SaveFailedText);
    QVERIFY(!fetched.available);
    QVERIFY(!fetched.directory.isAvailable());
}

void TestDownload::programEndsWhenListCannotBeSaved_data() {
    QTest::addColumn<QString>("temp"); // @WORK@ is a fresh directory holding file.txt
    QTest::addColumn<bool>("serverUp");

    QTest::newRow("TEMP below a regular file") << "@WORK@/file.txt/sub" << true;
    QTest::newRow("TEMP missing, server up") << "@WORK@/missing" << true;
    QTest::newRow("TEMP read-only (/proc)") << "/proc" << true;
}

void TestDownload::programEndsWhenListCannotBeSaved() {
    QFETCH(QString, temp);
    QFETCH(bool, serverUp);
    const QString program = QStringLiteral(LUMRA_BINARY_DIR "/src/app/lumra-radio");
    QVERIFY2(QFileInfo(program).isExecutable(), qPrintable(program));
    QVERIFY(writeFile(m_work->filePath(QStringLiteral("file.txt")), "a regular file\n"));
    temp.replace(QStringLiteral("@WORK@"), m_work->path());
    QVERIFY(QDir().mkpath(m_work->filePath(QStringLiteral("config"))));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TEMP"), temp);
    env.insert(QStringLiteral("LUMRA_LIST_SERVER"), serverUp ? serverUrl() : refusedUrl());
    env.insert(QStringLiteral("LUMRA_CONNECT_TIMEOUT"), QStringLiteral("2"));
    env.insert(QStringLiteral("LUMRA_STALL_TIMEOUT"), QStringLiteral("2"));
    env.insert(QStringLiteral("LUMRA_MESSAGE_BOX_ECHO"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("no_proxy"), QStringLiteral("127.0.0.1,localhost"));
    // No settings file of the machine's user may change the addresses.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_work->filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), m_work->filePath(QStringLiteral("cache")));

    QProcess radio;
    radio.setProcessEnvironment(env);
    radio.start(program, {});
    QVERIFY2(radio.waitForStarted(10000), qPrintable(radio.errorString()));
    if (!radio.waitForFinished(60000)) {
        radio.kill();
        radio.waitForFinished(5000);
        QFAIL("the program did not end");
    }
    const QString err = QString::fromLocal8Bit(radio.readAllStandardError());

    QCOMPARE(radio.exitStatus(), QProcess::NormalExit);
    QVERIFY2(radio.exitCode() == 1, qPrintable(err));
    QVERIFY2(err.contains("[Lumra Radio] " + SaveFailedText + "\n"), qPrintable(err));
    // The message is the last box: startup went no further.
    QCOMPARE(err.count(QStringLiteral("[Lumra Radio] ")), 1);
    QVERIFY(!QFileInfo::exists(m_work->filePath(QStringLiteral("missing"))));
}

QTEST_GUILESS_MAIN(TestDownload)
#include "tst_download.moc"
