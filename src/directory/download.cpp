#include "directory/download.h"
#include "base/logging.h"

#include "base/safefilewriter.h"
#include "directory/conditionalget.h"
#include "directory/inifile.h"
#include "directory/listfile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace {

const QString SaveFailedText = QStringLiteral("Lumra Radio ne moze da spasli radio listu!");

// The validators file is a few short lines; anything larger is not ours.
constexpr qint64 MaxValidatorsBytes = 4096;

// The answers that carry the whole list. Not 206 (a part of it: no range is ever asked for),
// nor the other 2xx, which carry no list at all (204, 205) or something else (201, 202, 207,
// 226).
bool isWholeList(long status) {
    return status == 200 || status == 203;
}

// A TLS failure at the list server: the listener sees only that the saved copy is used, so the
// log says which server's certificate failed and why.
bool isTlsFailure(CURLcode code) {
    switch (code) {
    case CURLE_PEER_FAILED_VERIFICATION: // untrusted, expired, self-signed, wrong name
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_CONNECT_ERROR: // the handshake itself
        return true;
    default:
        return false;
    }
}

// The SHA-256 of a list, as its validators file records it.
QByteArray listDigest(const QByteArray& list) {
    return QCryptographicHash::hash(list, QCryptographicHash::Sha256).toHex();
}

QString errnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

QString TempDirectory(const QString& name) {
    QString dir = qEnvironmentVariable(name.toLocal8Bit().constData());
    if (dir.isEmpty()) {
        // Not the current directory, and no fixed name in a shared /tmp: the user's own cache.
        QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
        if (cache.isEmpty() || QDir::isRelativePath(cache))
            cache = QDir::homePath() + QStringLiteral("/.cache");
        dir = QDir::cleanPath(cache) + QStringLiteral("/lumra-radio");
        // A failure shows later, when the list file cannot be saved there.
        if (!QDir().mkpath(dir))
            qCDebug(lcDirectory) << "cannot create cache directory" << dir;
    }
    if (!dir.endsWith(u'/'))
        dir += u'/';
    return dir;
}

QString localListPath() {
    return TempDirectory(QStringLiteral("TEMP")) + QStringLiteral("lista.dat");
}

namespace {

// The file at path when it is a regular file of this user's (or in a directory no one else may
// rename in), at most maxBytes long; read without following a final link or waiting on a FIFO.
std::optional<QByteArray> readOwnFile(const QString& path, qint64 maxBytes, QString* errorText) {
    QString ignored;
    QString& why = errorText ? *errorText : ignored;
    // Not through a final symbolic link, and never waiting for a writer of a FIFO.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = errno == ELOOP ? QStringLiteral("it is a symbolic link") : errnoText(errno);
        return std::nullopt;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        why = file.errorString();
        return std::nullopt;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        why = errnoText(errno);
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode)) {
        why = QStringLiteral("it is not a regular file");
        return std::nullopt;
    }
    if (info.st_uid != ::geteuid()) {
        // In a directory where anyone may create files but only owners may rename them
        // (/tmp), another user's file at our name is theirs, not a list of ours.
        struct stat directory {};
        const QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
        if (::stat(dir.constData(), &directory) == 0 && (directory.st_mode & S_ISVTX) &&
            (directory.st_mode & S_IWOTH)) {
            why = QStringLiteral("it belongs to another user in a shared directory");
            return std::nullopt;
        }
    }
    if (info.st_size > maxBytes) {
        why = QStringLiteral("it is larger than %1 bytes").arg(maxBytes);
        return std::nullopt;
    }
    QByteArray bytes = file.read(maxBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        why = file.errorString();
        return std::nullopt;
    }
    // It grew while we read it.
    if (bytes.size() > maxBytes) {
        why = QStringLiteral("it is larger than %1 bytes").arg(maxBytes);
        return std::nullopt;
    }
    return bytes;
}

} // namespace

std::optional<QByteArray> readSavedList(const QString& path, QString* errorText) {
    return readOwnFile(path, MaxListBytes, errorText);
}

IniFile openSavedList(const QString& path) {
    QString why;
    const std::optional<QByteArray> bytes = readSavedList(path, &why);
    if (!bytes) {
        qCDebug(lcDirectory) << "no list to read at" << path << ':' << why;
        return IniFile();
    }
    return IniFile::fromBytes(*bytes);
}

QString validatorsPath(const QString& listPath) {
    return listPath + QStringLiteral(".validators");
}

ListValidators readValidators(const QString& listPath, const QByteArray& list) {
    // The same checks as for the list: another user's file in a shared /tmp, a link or a FIFO
    // at the name is no file of ours, and its validators are not sent.
    QString why;
    const std::optional<QByteArray> text =
        readOwnFile(validatorsPath(listPath), MaxValidatorsBytes, &why);
    if (!text) {
        qCDebug(lcDirectory) << "no validators read for" << listPath << ':' << why;
        return {};
    }
    ListValidators validators;
    QByteArray digest;
    for (const QByteArray& line : text->split('\n')) {
        if (line.isEmpty())
            continue;
        const qsizetype colon = line.indexOf(": ");
        const QByteArray name = line.left(colon);
        const QByteArray value = line.mid(colon + 2);
        if (colon <= 0 || !isHeaderSafe(value))
            return {};
        if (name == "ETag")
            validators.etag = value;
        else if (name == "Last-Modified")
            validators.lastModified = value;
        else if (name == "List-SHA256")
            digest = value;
        else
            return {};
    }
    // Two copies of the program that start at once may each commit their list and then their
    // validators; on a slow disk the four renames can interleave, leaving one answer's list
    // beside the other answer's validators, and a server asked with those would answer 304 to
    // a list it no longer has, at every start. The validators therefore name the list they
    // came with, and count only beside exactly that list. A file of an older version, without
    // the digest, is read as none: it may be just such a pair, and costs one full download.
    if (digest != listDigest(list)) {
        if (!validators.isEmpty())
            qCDebug(lcDirectory) << "validators beside" << listPath
                                 << "do not name that list: another list's, or an older file";
        return {};
    }
    return validators;
}

// Undoes a gzip Content-Encoding as the body arrives, checking what curl's own decoding does
// not: that the stream ends with its trailer. Curl (7.88) accepted a gzip body cut at its
// Content-Length or by a closed connection as whole, and a cut list then replaced the saved
// one; zlib checks the trailer's CRC32 and length itself and reports the end only after both.
class GzipBody {
public:
    GzipBody() = default;
    ~GzipBody() { reset(); }
    GzipBody(const GzipBody&) = delete;
    GzipBody& operator=(const GzipBody&) = delete;

    bool isActive() const { return m_active; }
    // Whole: every member began has ended with a trailer that matched.
    bool isComplete() const { return m_active && m_ended; }
    void start() {
        reset();
        m_active = inflateInit2(&m_stream, 16 + MAX_WBITS) == Z_OK; // 16: gzip wrapper only
        m_ended = false;
    }
    void reset() {
        if (m_active)
            inflateEnd(&m_stream);
        m_active = false;
        m_stream = z_stream{};
    }
    // Appends the decoded bytes of data to out, up to maxOut in all; false with why set when
    // the stream is broken or decodes beyond maxOut.
    bool feed(const char* data, size_t size, QByteArray& out, qint64 maxOut, QString& why) {
        m_stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        m_stream.avail_in = uInt(size);
        char buffer[16 * 1024];
        for (;;) {
            if (m_ended) {
                // Several members one after the other are one gzip body (zlib checks the next
                // one's header); bytes after the last that cannot begin one are ignored, as
                // curl ignores them.
                if (m_stream.avail_in == 0)
                    break;
                if (m_stream.next_in[0] != 0x1f) {
                    m_stream.avail_in = 0;
                    break;
                }
                inflateReset(&m_stream);
                m_ended = false;
            }
            m_stream.next_out = reinterpret_cast<Bytef*>(buffer);
            m_stream.avail_out = sizeof buffer;
            const int status = inflate(&m_stream, Z_NO_FLUSH);
            const qint64 produced = qint64(sizeof buffer - m_stream.avail_out);
            if (out.size() + produced > maxOut) {
                why = QStringLiteral("the list is larger than %1 bytes").arg(maxOut);
                return false;
            }
            out.append(buffer, produced);
            if (status == Z_STREAM_END) {
                m_ended = true;
                continue;
            }
            if (status == Z_BUF_ERROR) // nothing more to do until more input comes
                break;
            if (status != Z_OK) {
                why = QStringLiteral("the gzip body is broken (%1)")
                          .arg(QString::fromLatin1(m_stream.msg ? m_stream.msg : "no data"));
                return false;
            }
            // A full buffer may leave output inside zlib, also with all input taken.
            if (m_stream.avail_in == 0 && m_stream.avail_out > 0)
                break;
        }
        return true;
    }

private:
    z_stream m_stream{};
    bool m_active = false;
    bool m_ended = false;
};

struct ListDownload::Transfer : ConditionalGet {
    // Of the answer now arriving (a redirect or 1xx starts another).
    QByteArray contentEncoding;
    bool bodyStarted = false;
    qint64 wireBytes = 0;
    GzipBody gzip;
    QString bodyError;
    qint64 shownReceived = -1;
    qint64 shownTotal = -1;
};

ListDownload::ListDownload(const QString& url, const QString& path, const DownloadOptions& options,
                           QObject* parent)
    : QObject(parent)
    , m_url(url)
    , m_path(path)
    , m_options(options)
    , m_transfer(std::make_unique<Transfer>()) {
    m_stallTimer.setSingleShot(true);
    connect(&m_stallTimer, &QTimer::timeout, this, &ListDownload::checkStall);
}

ListDownload::~ListDownload() {
    if (m_transfer->easy)
        m_transfer->driver.remove(m_transfer->easy.get());
}

// Runs on the event loop, inside the driver's curl_multi_socket_action.
size_t ListDownload::onBody(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<ListDownload*>(user);
    Transfer& t = *self->m_transfer;
    const qint64 bytes = qint64(size * count);
    const qint64 limit = self->m_options.maxBytes;
    self->m_sinceLastByte.restart();
    if (!t.bodyStarted) {
        t.bodyStarted = true;
        if (t.contentEncoding == "gzip" || t.contentEncoding == "x-gzip") {
            t.gzip.start();
            if (!t.gzip.isActive()) {
                t.bodyError = QStringLiteral("cannot unpack the gzip body");
                return 0;
            }
        } else if (!t.contentEncoding.isEmpty() && t.contentEncoding != "identity") {
            t.bodyError = QStringLiteral("the list came in an encoding not asked for (%1)")
                              .arg(QString::fromLatin1(t.contentEncoding));
            return 0;
        }
    }
    // Counted on the wire as well: a stream that decodes to little may still be endless.
    t.wireBytes += bytes;
    if (t.wireBytes > limit) {
        t.tooLarge = true;
        return 0; // anything short of the full count makes curl stop with CURLE_WRITE_ERROR
    }
    if (t.gzip.isActive()) {
        QString why;
        if (!t.gzip.feed(data, size_t(bytes), t.body, limit, why)) {
            t.bodyError = why;
            return 0;
        }
        return size_t(bytes);
    }
    if (t.body.size() + bytes > limit) {
        t.tooLarge = true;
        return 0;
    }
    t.body.append(data, bytes);
    return size_t(bytes);
}

// Header lines of every answer, redirects included, and the trailer lines of a chunked body.
size_t ListDownload::onHeader(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<ListDownload*>(user);
    Transfer& t = *self->m_transfer;
    const qint64 bytes = qint64(size * count);
    self->m_sinceLastByte.restart();
    if (!t.countHeaderBytes(bytes))
        return 0;
    const QByteArray line = QByteArray(data, bytes).trimmed();
    if (line.startsWith("HTTP/")) {
        // The status line of another answer: what came before was a redirect or a 1xx.
        t.contentEncoding.clear();
        t.bodyStarted = false;
        t.wireBytes = 0;
        t.body.clear();
        t.gzip.reset();
    } else if (!t.bodyStarted && line.toLower().startsWith("content-encoding:")) {
        t.contentEncoding = line.mid(17).trimmed().toLower();
    }
    return size_t(bytes);
}

int ListDownload::onProgress(void* user, qint64 total, qint64 now, qint64, qint64) {
    auto* self = static_cast<ListDownload*>(user);
    Transfer& t = *self->m_transfer;
    const qint64 announced = total > 0 ? total : -1;
    if (now != t.shownReceived || announced != t.shownTotal) {
        t.shownReceived = now;
        t.shownTotal = announced;
        // A slot may cancel: that only queues the end, curl is not touched from here.
        emit self->progress(now, announced);
    }
    return 0;
}

void ListDownload::start() {
    Transfer& t = *m_transfer;
    m_finished = false;
    // The stall is watched here, from the last byte: curl's low-speed check averages over its
    // window and fired only about 20 s after the last byte of a 15 s limit.
    CURL* h = t.open(m_url, m_options, 0);
    if (!h) {
        failLater(QStringLiteral("cannot start an HTTP transfer"));
        return;
    }
    // gzip, decoded here rather than by curl, so that a cut stream is seen as cut (GzipBody);
    // the size limit counts the decoded bytes.
    curl_easy_setopt(h, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &ListDownload::onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &ListDownload::onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &ListDownload::onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);

    // Asking whether the list changed only makes sense with a copy to keep.
    const std::optional<QByteArray> saved = readSavedList(m_path);
    const ListValidators validators = saved ? readValidators(m_path, *saved) : ListValidators{};
    t.sendValidators(curl_slist_append(nullptr, "Accept-Encoding: gzip"), validators.etag,
                     validators.lastModified);

    if (!t.driver.add(h, [this](CURLcode code) { transferDone(int(code)); })) {
        t.easy.reset();
        failLater(QStringLiteral("cannot start an HTTP transfer"));
        return;
    }
    qCDebug(lcDirectory) << "downloading the list from" << loggableUrl(m_url)
                         << (t.conditional ? "if it changed" : "");
    m_sinceLastByte.start();
    if (m_options.stallTimeoutSeconds > 0)
        m_stallTimer.start(m_options.stallTimeoutSeconds * 1000);
}

void ListDownload::cancel() {
    failLater(QStringLiteral("cancelled"));
}

void ListDownload::failLater(const QString& why) {
    QMetaObject::invokeMethod(
        this, [this, why] { end(DownloadResult::NetworkFailed, why); }, Qt::QueuedConnection);
}

void ListDownload::checkStall() {
    const qint64 left = qint64(m_options.stallTimeoutSeconds) * 1000 - m_sinceLastByte.elapsed();
    if (left > 0) {
        m_stallTimer.start(int(left));
        return;
    }
    end(DownloadResult::NetworkFailed,
        QStringLiteral("no data for %1 s").arg(m_options.stallTimeoutSeconds));
}

void ListDownload::transferDone(int curlCode) {
    Transfer& t = *m_transfer;
    const auto code = CURLcode(curlCode);
    long status = 0;
    curl_easy_getinfo(t.easy.get(), CURLINFO_RESPONSE_CODE, &status);
    if (t.headersTooLarge)
        return end(DownloadResult::NetworkFailed,
                   QStringLiteral("header lines beyond %1 bytes").arg(m_options.maxHeaderBytes));
    if (t.tooLarge)
        return end(DownloadResult::NetworkFailed,
                   QStringLiteral("the list is larger than %1 bytes").arg(m_options.maxBytes));
    if (!t.bodyError.isEmpty())
        return end(DownloadResult::NetworkFailed, t.bodyError);
    if (code != CURLE_OK) {
        const QString why =
            QString::fromUtf8(t.curlError[0] ? t.curlError : curl_easy_strerror(code));
        if (isTlsFailure(code)) {
            // Where the failure was (after redirects, the last address) and curl's reason; the
            // verify result is OpenSSL's code for the certificate (18: self-signed, 10: expired).
            char* where = nullptr;
            curl_easy_getinfo(t.easy.get(), CURLINFO_EFFECTIVE_URL, &where);
            long verify = 0;
            curl_easy_getinfo(t.easy.get(), CURLINFO_SSL_VERIFYRESULT, &verify);
            qCInfo(lcDirectory).noquote()
                << "the list server's certificate at"
                << loggableUrl(QString::fromUtf8(where ? where : t.wireUrl.constData()))
                << "was not accepted:" << why << QStringLiteral("(verify result %1)").arg(verify);
        }
        return end(DownloadResult::NetworkFailed, why);
    }
    if (status == 304 && t.conditional)
        return end(DownloadResult::NotModified);
    if (!isWholeList(status))
        return end(DownloadResult::NetworkFailed,
                   status == 206
                       ? QStringLiteral("HTTP status 206: a part of the list, never asked for")
                       : QStringLiteral("HTTP status %1").arg(status));
    // Curl ends a body that stops short of its Content-Length with an error when the
    // connection closes; a body that stops there but whose own length says otherwise is cut
    // as well, and the two are checked here, on the wire and after decoding.
    curl_off_t announced = -1;
    curl_easy_getinfo(t.easy.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    if (announced >= 0 && t.wireBytes != announced)
        return end(DownloadResult::NetworkFailed,
                   QStringLiteral("the answer ended after %1 of its %2 bytes")
                       .arg(t.wireBytes)
                       .arg(announced));
    if (t.gzip.isActive() && !t.gzip.isComplete())
        return end(DownloadResult::NetworkFailed,
                   QStringLiteral("the gzip body ended before its trailer (%1 bytes on the wire, "
                                  "%2 decoded): cut short")
                       .arg(t.wireBytes)
                       .arg(t.body.size()));
    if (!holdsListSections(IniFile::fromBytes(t.body)))
        return end(
            DownloadResult::NetworkFailed,
            QStringLiteral("the answer (%1 bytes) holds no section of a list").arg(t.body.size()));

    const DownloadResult result = commit(t.validator("ETag"), t.validator("Last-Modified"));
    end(result, result == DownloadResult::SaveFailed ? m_errorText : QString());
}

DownloadResult ListDownload::commit(const QByteArray& etag, const QByteArray& lastModified) {
    Transfer& t = *m_transfer;
    // The list first, then its validators, each renamed into place whole; what holds them
    // together, also when another copy of the program commits at the same time, is the
    // digest of the list inside the validators (see readValidators).
    const QString validators = validatorsPath(m_path);
    SafeFileWriter list(m_path);
    if (!list.write(t.body)) {
        m_errorText = list.errorText();
        return DownloadResult::SaveFailed;
    }
    if (etag.isEmpty() && lastModified.isEmpty()) {
        // Those of the old copy would no longer match; they go with it.
        QFile::remove(validators);
    } else {
        QByteArray text;
        if (!etag.isEmpty())
            text += "ETag: " + etag + '\n';
        if (!lastModified.isEmpty())
            text += "Last-Modified: " + lastModified + '\n';
        text += "List-SHA256: " + listDigest(t.body) + '\n';
        SafeFileWriter writer(validators);
        // Only a later start's saving of bytes depends on it: a failure is no failure of this one.
        if (!writer.write(text))
            qCDebug(lcDirectory) << "cannot keep the list's validators:" << writer.errorText();
    }
    return DownloadResult::Replaced;
}

void ListDownload::end(DownloadResult result, const QString& why) {
    if (m_finished)
        return;
    m_finished = true;
    m_stallTimer.stop();
    Transfer& t = *m_transfer;
    if (t.easy)
        t.driver.remove(t.easy.get());
    t.body = QByteArray();
    m_result = result;
    m_errorText = why;
    emit finished(result);
}

void waitQuietly(ListDownload& download) {
    if (download.isFinished())
        return;
    QEventLoop loop;
    QObject::connect(&download, &ListDownload::finished, &loop, &QEventLoop::quit);
    loop.exec();
}

DownloadResult DownloadFile(const QString& url, const QString& path, const DownloadOptions& options,
                            QString* errorText) {
    ListDownload download(url, path, options);
    download.start();
    waitQuietly(download);
    if (!download.isFinished())
        download.cancel(); // the application is quitting: its loop ended ours
    if (errorText)
        *errorText = download.errorText();
    return download.isFinished() ? download.result() : DownloadResult::NetworkFailed;
}

FetchedList FetchStationList(const QString& listServerBase, const DownloadOptions& options,
                             const DownloadWait& wait) {
    const QString path = localListPath();
    const QString url = listServerBase + QStringLiteral("lista.txt");
    DownloadResult result = DownloadResult::NetworkFailed;
    QString why;
    {
        ListDownload download(url, path, options);
        download.start();
        wait(download);
        if (download.isFinished()) {
            result = download.result();
            why = download.errorText();
        } else {
            why = QStringLiteral("the wait ended first");
        }
    }
    switch (result) {
    case DownloadResult::Replaced:
    case DownloadResult::NotModified:
        break;
    case DownloadResult::NetworkFailed:
        // Not the user's concern at this point: the saved copy, if any, is read instead.
        qCDebug(lcDirectory) << "list download from" << loggableUrl(url) << "failed:" << why;
        break;
    case DownloadResult::SaveFailed:
        qCDebug(lcDirectory) << "cannot save the list to" << path << ':' << why;
        FetchedList failed;
        failed.saveFailure = SaveFailedText;
        return failed;
    }

    QString unreadable;
    const std::optional<QByteArray> saved = readSavedList(path, &unreadable);
    if (!saved) {
        qCDebug(lcDirectory) << "no list file to read at" << path << ':' << unreadable;
        return {};
    }
    StationDirectory directory = StationDirectory::fromFile(IniFile::fromBytes(*saved));
    InfoSettings info = directory.info();
    return {true, std::move(info), std::move(directory), QString()};
}
