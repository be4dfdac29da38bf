#pragma once
// Which proxy a transfer to an address goes through: libcurl's own reading of the environment,
// kept in one place so that the list download, the playlist fetcher and the streams (GStreamer's
// http source, which reads only http_proxy and ignores no_proxy) agree on every address.

#include <QString>
#include <QUrl>

// The proxy for address by curl's rules (libcurl 7.88), read from the environment now:
// - no_proxy (NO_PROXY only when no_proxy is unset): "*" alone exempts every address; else a
//   list of names and addresses split at commas and blanks. A name covers itself and every name
//   below it ("example.com" and ".example.com" cover "www.example.com", not "myexample.com"),
//   case and a trailing dot aside. An IPv4 address in the list covers that address, or with
//   "/BITS" its network; a name never covers an address ("localhost" does not cover
//   127.0.0.1). An IPv6 host is compared as a name, as curl 7.88 does: "::1" covers [::1], a
//   network covers nothing.
// - SCHEME_proxy in lower case ("http_proxy", "https_proxy"); for schemes other than http also
//   in upper case ("HTTPS_PROXY"), never HTTP_PROXY (a web server's CGI sets that from a
//   client's "Proxy:" header); then all_proxy, then ALL_PROXY. The first one that is set
//   decides. An empty variable counts as unset, as it does for curl.
// Returns the proxy as the environment names it, "http://" put before a bare "host:port"; empty:
// straight to the server. Safe to call from any thread.
QString proxyForAddress(const QUrl& address);

// Whether no_proxy (or NO_PROXY) exempts host ("www.example.com", "127.0.0.1", "::1") from
// every proxy, by the rules above.
bool exemptFromProxy(const QString& host, const QString& noProxy);
