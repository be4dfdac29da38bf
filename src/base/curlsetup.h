#pragma once
// The program's one set-up of libcurl: owners for its handles, the process-wide init, and the
// options every transfer of the program shares, so the list download and the playlist fetcher
// cannot drift apart on what they allow.

#include "base/uniquehandle.h"

#include <curl/curl.h>

#include <QByteArray>
#include <QString>

struct CurlEasyTraits {
    static void release(CURL* handle) { curl_easy_cleanup(handle); }
};
using CurlEasy = UniqueHandle<CURL, CurlEasyTraits>;

struct CurlMultiTraits {
    static void release(CURLM* handle) { curl_multi_cleanup(handle); }
};
using CurlMulti = UniqueHandle<CURLM, CurlMultiTraits>;

struct CurlSlistTraits {
    static void release(curl_slist* list) { curl_slist_free_all(list); }
};
using CurlSlist = UniqueHandle<curl_slist, CurlSlistTraits>;

// Initialises libcurl once for the process; call before creating any handle. curl_global_init
// is not safe to race with other threads, so it happens once, up front.
void initCurl();

struct CurlTransferOptions {
    const char* userAgent = "Lumra";
    int connectTimeoutSeconds = 10;
    // Seconds without a single byte after which the server counts as gone, by curl's own
    // reckoning (an average over those seconds); 0: the caller watches for a stall itself.
    int stallTimeoutSeconds = 15;
    int maxRedirects = 10;
    // The whole transfer, however slowly it trickles in; 0: no limit.
    int totalTimeoutSeconds = 0;
    // CURL_ERROR_SIZE bytes that receive curl's own text of a failure.
    char* errorBuffer = nullptr;
};

// Applies what every transfer of the program shares: http and https only, for the address
// and every redirect (nothing may reach local files or other protocols curl knows); redirects
// followed up to maxRedirects; an error status ends the transfer at its status line; the
// connect, stall and total timeouts; no signals; the error buffer.
void applyCommonCurlOptions(CURL* handle, const CurlTransferOptions& options);

// The proxy of proxyForAddress(address) for this transfer, or none (straight to the server),
// set on handle so that curl's decision and the streams' cannot part. A redirect keeps this
// proxy, except to a host that no_proxy exempts (curl checks that itself on every hop).
void applyCurlProxy(CURL* handle, const QString& address);

// An address in the form curl wants on the wire: percent-encodes what a settings file or a
// list may hold literally (blanks, letters with diacritics, an IDN host).
QByteArray curlWireUrl(const QString& url);
