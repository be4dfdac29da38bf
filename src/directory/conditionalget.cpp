/*
 * Prepares a GET for its owner and keeps the state its callbacks share. open() comes first, since
 * sendValidators() and validator() work on the handle it leaves in easy; countHeaderBytes() then
 * runs down the budget open() set, as header lines arrive. validator() reads the answer before
 * easy is reset.
 */
#include "directory/conditionalget.h"

#include <QUrl>

#include <algorithm>

QString loggableUrl(const QString& url) {
    return QUrl(url).toDisplayString(QUrl::RemoveUserInfo);
}

bool isHeaderSafe(const QByteArray& value) {
    if (value.isEmpty() || value.size() > 1024)
        return false;
    // Bytes from 0x80 up fail whether char is signed (negative, below 0x20) or unsigned (above
    // 0x7E).
    return std::all_of(value.cbegin(), value.cend(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

CURL* ConditionalGet::open(const QString& url, const DownloadOptions& options,
                           int stallTimeoutSeconds) {
    easy.reset(curl_easy_init());
    CURL* h = easy.get();
    body.clear();
    conditional = tooLarge = headersTooLarge = false;
    // Emptied so that a first byte other than zero means curl described this transfer's failure.
    curlError[0] = '\0';
    if (!h || !driver.isValid()) {
        easy.reset();
        return nullptr;
    }
    wireUrl = curlWireUrl(url);
    headerBytesLeft = options.maxHeaderBytes;
    curl_easy_setopt(h, CURLOPT_URL, wireUrl.constData());
    CurlTransferOptions transfer;
    transfer.connectTimeoutSeconds = options.connectTimeoutSeconds;
    transfer.stallTimeoutSeconds = stallTimeoutSeconds;
    transfer.totalTimeoutSeconds = options.totalTimeoutSeconds;
    transfer.maxRedirects = options.maxRedirects;
    transfer.errorBuffer = curlError;
    applyCommonCurlOptions(h, transfer);
    return h;
}

void ConditionalGet::sendValidators(curl_slist* lines, const QByteArray& etag,
                                    const QByteArray& lastModified) {
    if (!etag.isEmpty())
        lines = curl_slist_append(lines, "If-None-Match: " + etag);
    if (!lastModified.isEmpty())
        lines = curl_slist_append(lines, "If-Modified-Since: " + lastModified);
    conditional = !etag.isEmpty() || !lastModified.isEmpty();
    // Curl does not copy the list, so headers must hold it until the transfer is over.
    headers.reset(lines);
    curl_easy_setopt(easy.get(), CURLOPT_HTTPHEADER, headers.get());
}

bool ConditionalGet::countHeaderBytes(qint64 bytes) {
    // With 100 left, lines of 60 and 40 bytes pass; one more byte gives -1 and fails.
    headerBytesLeft -= bytes;
    if (headerBytesLeft < 0) {
        headersTooLarge = true;
        return false;
    }
    return true;
}

QByteArray ConditionalGet::validator(const char* name) const {
    curl_header* found = nullptr;
    // Index 0 is the first header of that name, -1 the last request of a redirect chain;
    // CURLH_HEADER leaves trailers out.
    if (curl_easy_header(easy.get(), name, 0, CURLH_HEADER, -1, &found) != CURLHE_OK)
        return QByteArray();
    const QByteArray value = QByteArray(found->value).trimmed();
    return isHeaderSafe(value) ? value : QByteArray();
}
