#include "directory/download.h"
#include "base/logging.h"

#include "base/curlmultidriver.h"
#include "base/messagepresenter.h"
#include "directory/inifile.h"
#include "directory/listfile.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTemporaryFile>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString SaveFailedText = QStringLiteral("Lumra Radio ne moze da spasli radio listu!");

// The validators file is a few short lines; anything larger is not ours.
constexpr qint64 MaxValidatorsBytes = 4096;

// An address fit for a log line: user name and password left out.
QString loggable(const QString& url) {
    return QUrl(url).toDisplayString(QUrl::RemoveUserInfo);
}

bool isSuccess(long status) {
    return status >= 200 && status < 300;
}

// A validator goes back to the server in a header line of ours: printable ASCII only, so no
// line break or control byte from the server or the file can reach the request.
bool isHeaderSafe(const QByteArray& value) {
    if (value.isEmpty() || value.size() > 1024)
        return false;
    return std::all_of(value.cbegin(), value.cend(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

QString errnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Writes bytes to a new regular file beside path and renames it over path: whatever stood at
// path (an older copy, a symbolic link, a FIFO) is replaced as a name, never written through.
bool replaceFile(const QString& path, const QByteArray& bytes, QString* errorText) {
    QTemporaryFile file(path + QStringLiteral(".XXXXXX"));
    if (!file.open()) {
        *errorText = file.errorString();
        return false;
    }
    if (file.write(bytes) != bytes.size() || !file.flush() || ::fsync(file.handle()) != 0) {
        *errorText = file.errorString().isEmpty() ? errnoText(errno) : file.errorString();
        return false;
    }
    if (::rename(QFile::encodeName(file.fileName()).constData(),
                 QFile::encodeName(path).constData()) != 0) {
        *errorText = errnoText(errno);
        return false;
    }
    file.setAutoRemove(false);
    return true;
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

std::optional<QByteArray> readSavedList(const QString& path, QString* errorText) {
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
    if (info.st_size > MaxListBytes) {
        why = QStringLiteral("it is larger than %1 bytes").arg(MaxListBytes);
        return std::nullopt;
    }
    QByteArray bytes = file.read(MaxListBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        why = file.errorString();
        return std::nullopt;
    }
    // It grew while we read it.
    if (bytes.size() > MaxListBytes) {
        why = QStringLiteral("it is larger than %1 bytes").arg(MaxListBytes);
        return std::nullopt;
    }
    return bytes;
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

ListValidators readValidators(const QString& listPath) {
    QFile file(validatorsPath(listPath));
    if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = file.read(MaxValidatorsBytes + 1);
    if (text.size() > MaxValidatorsBytes)
        return {};
    ListValidators validators;
    for (const QByteArray& line : text.split('\n')) {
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
        else
            return {};
    }
    return validators;
}

struct ListDownload::Transfer {
    CurlMultiDriver driver;
    CurlEasy easy;
    CurlSlist headers;
    QByteArray wireUrl;
    QByteArray body;
    qint64 headerBytesLeft = 0;
    bool conditional = false;
    bool tooLarge = false;
    bool headersTooLarge = false;
    qint64 shownReceived = -1;
    qint64 shownTotal = -1;
    char curlError[CURL_ERROR_SIZE] = {};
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
    self->m_sinceLastByte.restart();
    if (t.body.size() + bytes > self->m_options.maxBytes) {
        t.tooLarge = true;
        return 0; // anything short of the full count makes curl stop with CURLE_WRITE_ERROR
    }
    t.body.append(data, bytes);
    return size_t(bytes);
}

// Header lines of every answer, redirects included, and the trailer lines of a chunked body.
size_t ListDownload::onHeader(char* data, size_t size, size_t count, void* user) {
    Q_UNUSED(data);
    auto* self = static_cast<ListDownload*>(user);
    Transfer& t = *self->m_transfer;
    const qint64 bytes = qint64(size * count);
    self->m_sinceLastByte.restart();
    t.headerBytesLeft -= bytes;
    if (t.headerBytesLeft < 0) {
        t.headersTooLarge = true;
        return 0;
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
    t.easy.reset(curl_easy_init());
    CURL* h = t.easy.get();
    if (!h || !t.driver.isValid()) {
        failLater(QStringLiteral("cannot start an HTTP transfer"));
        return;
    }
    t.wireUrl = curlWireUrl(m_url);
    t.headerBytesLeft = m_options.maxHeaderBytes;
    curl_easy_setopt(h, CURLOPT_URL, t.wireUrl.constData());
    CurlTransferOptions transfer;
    transfer.connectTimeoutSeconds = m_options.connectTimeoutSeconds;
    // The stall is watched here, from the last byte: curl's low-speed check averages over its
    // window and fired only about 20 s after the last byte of a 15 s limit.
    transfer.stallTimeoutSeconds = 0;
    transfer.totalTimeoutSeconds = m_options.totalTimeoutSeconds;
    transfer.maxRedirects = m_options.maxRedirects;
    transfer.errorBuffer = t.curlError;
    applyCommonCurlOptions(h, transfer);
    // Whatever curl can decode; the size limit counts the decoded bytes.
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &ListDownload::onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &ListDownload::onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &ListDownload::onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);

    // Asking whether the list changed only makes sense with a copy to keep.
    const ListValidators validators =
        readSavedList(m_path) ? readValidators(m_path) : ListValidators{};
    if (!validators.isEmpty()) {
        curl_slist* lines = nullptr;
        if (!validators.etag.isEmpty())
            lines = curl_slist_append(lines, "If-None-Match: " + validators.etag);
        if (!validators.lastModified.isEmpty())
            lines = curl_slist_append(lines, "If-Modified-Since: " + validators.lastModified);
        t.headers.reset(lines);
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, t.headers.get());
        t.conditional = true;
    }

    if (!t.driver.add(h, [this](CURLcode code) { transferDone(int(code)); })) {
        t.easy.reset();
        failLater(QStringLiteral("cannot start an HTTP transfer"));
        return;
    }
    qCDebug(lcDirectory) << "downloading the list from" << loggable(m_url)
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
    if (code != CURLE_OK)
        return end(DownloadResult::NetworkFailed,
                   QString::fromUtf8(t.curlError[0] ? t.curlError : curl_easy_strerror(code)));
    if (status == 304 && t.conditional)
        return end(DownloadResult::NotModified);
    if (!isSuccess(status))
        return end(DownloadResult::NetworkFailed, QStringLiteral("HTTP status %1").arg(status));
    if (!holdsListSections(IniFile::fromBytes(t.body)))
        return end(
            DownloadResult::NetworkFailed,
            QStringLiteral("the answer (%1 bytes) holds no section of a list").arg(t.body.size()));

    auto header = [&](const char* name) {
        curl_header* found = nullptr;
        if (curl_easy_header(t.easy.get(), name, 0, CURLH_HEADER, -1, &found) != CURLHE_OK)
            return QByteArray();
        const QByteArray value = QByteArray(found->value).trimmed();
        return isHeaderSafe(value) ? value : QByteArray();
    };
    const DownloadResult result = commit(header("ETag"), header("Last-Modified"));
    end(result, result == DownloadResult::SaveFailed ? m_errorText : QString());
}

DownloadResult ListDownload::commit(const QByteArray& etag, const QByteArray& lastModified) {
    Transfer& t = *m_transfer;
    // Validators of the old copy must never stand beside the new one.
    const QString validators = validatorsPath(m_path);
    QFile::remove(validators);
    if (!replaceFile(m_path, t.body, &m_errorText))
        return DownloadResult::SaveFailed;
    if (!etag.isEmpty() || !lastModified.isEmpty()) {
        QByteArray text;
        if (!etag.isEmpty())
            text += "ETag: " + etag + '\n';
        if (!lastModified.isEmpty())
            text += "Last-Modified: " + lastModified + '\n';
        QString why;
        // Only a later start's saving of bytes depends on it: a failure is no failure of this one.
        if (!replaceFile(validators, text, &why))
            qCDebug(lcDirectory) << "cannot keep the list's validators:" << why;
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

FetchedList FetchStationList(const QString& listServerBase, MessagePresenter& messages,
                             const DownloadOptions& options, const DownloadWait& wait) {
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
        qCDebug(lcDirectory) << "list download from" << loggable(url) << "failed:" << why;
        break;
    case DownloadResult::SaveFailed:
        qCDebug(lcDirectory) << "cannot save the list to" << path << ':' << why;
        messages.fatal(SaveFailedText, 1);
    }

    QString unreadable;
    const std::optional<QByteArray> saved = readSavedList(path, &unreadable);
    if (!saved) {
        qCDebug(lcDirectory) << "no list file to read at" << path << ':' << unreadable;
        return {};
    }
    StationDirectory directory = StationDirectory::fromFile(IniFile::fromBytes(*saved));
    InfoSettings info = directory.info();
    return {true, std::move(info), std::move(directory)};
}
