#include "directory/download.h"
#include "base/logging.h"

#include "base/curlsetup.h"
#include "base/messagepresenter.h"
#include "directory/inifile.h"
#include "directory/listfile.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QUrl>

namespace {

const QString SaveFailedText = QStringLiteral("Lumra Radio ne moze da spasli radio listu!");

// An address fit for a log line: user name and password left out.
QString loggable(const QString& url) {
    return QUrl(url).toDisplayString(QUrl::RemoveUserInfo);
}

struct Sink {
    QSaveFile* file = nullptr;
    qint64 maxBytes = 0;
    qint64 written = 0;
    bool writeFailed = false;
    bool tooLarge = false;
};

// Runs on the calling thread, inside curl_easy_perform.
size_t writeToSink(char* data, size_t size, size_t count, void* userData) {
    auto* sink = static_cast<Sink*>(userData);
    const qint64 bytes = qint64(size * count);
    if (sink->written + bytes > sink->maxBytes) {
        sink->tooLarge = true;
        return 0;
    }
    sink->written += bytes;
    if (sink->file->write(data, bytes) != bytes) {
        sink->writeFailed = true;
        return 0; // anything short of the full count makes curl stop with CURLE_WRITE_ERROR
    }
    return size_t(bytes);
}

bool isSuccess(long status) {
    return status >= 200 && status < 300;
}

DownloadResult fail(DownloadResult result, QString* errorText, const QString& why) {
    if (errorText)
        *errorText = why;
    return result;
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

DownloadResult DownloadFile(const QString& url, const QString& path, const DownloadOptions& options,
                            QString* errorText) {
    // The new copy goes to a temporary file beside path; path itself is only ever replaced
    // whole, so a broken transfer leaves the copy of the last run as it was. The temporary
    // file comes first: a directory we cannot write to is fatal whether or not the server
    // answers.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(DownloadResult::SaveFailed, errorText, file.errorString());

    initCurl();
    const CurlEasy curl(curl_easy_init());
    if (!curl) {
        file.cancelWriting();
        return fail(DownloadResult::NetworkFailed, errorText,
                    QStringLiteral("cannot start an HTTP transfer"));
    }

    Sink sink{&file, options.maxBytes};
    char curlError[CURL_ERROR_SIZE] = {};
    const QByteArray wireUrl = curlWireUrl(url);
    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, wireUrl.constData());
    CurlTransferOptions transfer;
    transfer.connectTimeoutSeconds = options.connectTimeoutSeconds;
    transfer.stallTimeoutSeconds = options.stallTimeoutSeconds;
    transfer.maxRedirects = options.maxRedirects;
    transfer.errorBuffer = curlError;
    applyCommonCurlOptions(h, transfer);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, writeToSink);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);

    const CURLcode code = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);

    if (sink.writeFailed) {
        const QString why = file.errorString();
        file.cancelWriting();
        return fail(DownloadResult::SaveFailed, errorText, why);
    }
    if (sink.tooLarge) {
        file.cancelWriting();
        return fail(DownloadResult::NetworkFailed, errorText,
                    QStringLiteral("the list is larger than %1 bytes").arg(options.maxBytes));
    }
    if (code != CURLE_OK) {
        file.cancelWriting();
        const QString why = QString::fromUtf8(curlError[0] ? curlError : curl_easy_strerror(code));
        return fail(DownloadResult::NetworkFailed, errorText, why);
    }
    if (!isSuccess(status)) {
        file.cancelWriting();
        return fail(DownloadResult::NetworkFailed, errorText,
                    QStringLiteral("HTTP status %1").arg(status));
    }
    if (!file.commit())
        return fail(DownloadResult::SaveFailed, errorText, file.errorString());
    return DownloadResult::Replaced;
}

FetchedList FetchStationList(const QString& listServerBase, MessagePresenter& messages,
                             const DownloadOptions& options) {
    const QString path = localListPath();
    const QString url = listServerBase + QStringLiteral("lista.txt");
    QString why;
    switch (DownloadFile(url, path, options, &why)) {
    case DownloadResult::Replaced:
        break;
    case DownloadResult::NetworkFailed:
        // Not the user's concern at this point: the saved copy, if any, is read instead.
        qCDebug(lcDirectory) << "list download from" << loggable(url) << "failed:" << why;
        break;
    case DownloadResult::SaveFailed:
        qCDebug(lcDirectory) << "cannot save the list to" << path << ':' << why;
        messages.fatal(SaveFailedText, 1);
    }

    QFile list(path);
    if (!list.open(QIODevice::ReadOnly)) {
        qCDebug(lcDirectory) << "no list file to read at" << path;
        return {};
    }
    list.close();
    return {true, readInfoSettings(IniFile::open(path))};
}
