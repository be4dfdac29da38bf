#pragma once
// What the two GETs of the list server share, the list download (ListDownload) and the
// station-state feed (StationStateFeed), so that they cannot drift apart: the curl handle set
// up with the deadlines of DownloadOptions, the budget of header lines for all the answers of
// one GET, and the validators: those sent with a request ("If-None-Match",
// "If-Modified-Since") and those taken from an answer, which are kept only when they are safe
// to send back. Used on the thread whose event loop runs its driver; the owner's curl callbacks
// and done call touch it there only.

#include "base/curlmultidriver.h"
#include "base/curlsetup.h"
#include "directory/download.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// An address fit for a log line: user name and password left out.
QString loggableUrl(const QString& url);

// Whether a validator may go back to the server in a header line of ours: printable ASCII
// only and at most 1024 bytes, so no line break or control byte from the server or a file can
// reach the request. An empty value is not one either.
bool isHeaderSafe(const QByteArray& value);

struct ConditionalGet {
    CurlMultiDriver driver;
    // Set while a GET is open: from open() until the owner resets it.
    CurlEasy easy;
    CurlSlist headers;
    // The address as curl has it (curlWireUrl): curl keeps only the pointer.
    QByteArray wireUrl;
    QByteArray body;
    qint64 headerBytesLeft = 0;
    // The request carried validators: only then does a 304 say anything.
    bool conditional = false;
    bool tooLarge = false;
    bool headersTooLarge = false;
    char curlError[CURL_ERROR_SIZE] = {};

    // A new handle in easy for url, with the program's common curl options and the connect,
    // total and redirect limits of options; stallTimeoutSeconds is curl's own stall check (0:
    // the owner watches for one itself). The body, the flags, the error text and the budget of
    // header lines (options.maxHeaderBytes) start anew. nullptr, with easy empty, when curl
    // cannot make a handle or the driver has no multi handle. The owner sets its callbacks and
    // request headers (sendValidators), then adds easy to driver.
    CURL* open(const QString& url, const DownloadOptions& options, int stallTimeoutSeconds);

    // Sets the request's header lines: lines (owned from here on, may be null) and then the
    // validators given, each only when not empty; conditional says whether any was sent.
    void sendValidators(curl_slist* lines, const QByteArray& etag, const QByteArray& lastModified);

    // Counts bytes of header or trailer lines against the budget; false, with headersTooLarge
    // set, once they go beyond it: the header callback then returns 0 to end the transfer.
    bool countHeaderBytes(qint64 bytes);

    // The value of the last answer's header name, trimmed, when isHeaderSafe; else empty.
    // Only while easy is still set.
    QByteArray validator(const char* name) const;
};
