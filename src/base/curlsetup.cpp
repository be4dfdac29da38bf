#include "base/curlsetup.h"

#include "base/proxyrule.h"

#include <QUrl>

#include <mutex>

void initCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void applyCommonCurlOptions(CURL* h, const CurlTransferOptions& options) {
    curl_easy_setopt(h, CURLOPT_USERAGENT, options.userAgent);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, long(options.maxRedirects));
    // An error page is no list and no playlist: stop at the status line instead of its body.
    curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
    // A connect timeout alone never fires once the server has accepted: a server that goes
    // quiet counts as gone after stallTimeoutSeconds without a single byte.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, long(options.connectTimeoutSeconds));
    if (options.stallTimeoutSeconds > 0) {
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, long(options.stallTimeoutSeconds));
    }
    if (options.totalTimeoutSeconds > 0)
        curl_easy_setopt(h, CURLOPT_TIMEOUT, long(options.totalTimeoutSeconds));
    // No SIGALRM for name resolution timeouts: the GUI thread's signals stay ours.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    if (options.errorBuffer)
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, options.errorBuffer);
    // Proxies: curl's own reading of http_proxy, https_proxy, all_proxy and no_proxy, unless the
    // caller decides by applyCurlProxy.
    // Certificates: the system's store, curl's built-in default on Debian.
}

void applyCurlProxy(CURL* h, const QString& address) {
    const QByteArray proxy = proxyForAddress(QUrl(address, QUrl::TolerantMode)).toUtf8();
    // An empty text is curl's "no proxy", whatever the environment says.
    curl_easy_setopt(h, CURLOPT_PROXY, proxy.constData()); // curl copies it
}

QByteArray curlWireUrl(const QString& url) {
    const QUrl parsed(url, QUrl::TolerantMode);
    return parsed.isValid() ? parsed.toEncoded() : url.toUtf8();
}
