// Which proxy a transfer goes through: curl's reading of http_proxy, https_proxy, all_proxy and
// no_proxy, which the list download, the playlist fetcher and the streams share. Each row sets
// the whole proxy environment; libcurl itself decides every row as well (a transfer that only
// connects, its hosts resolved to loopback), so the rule cannot drift from curl's.

#include "base/curlsetup.h"
#include "base/proxyrule.h"

#include <QTcpServer>
#include <QtTest>

namespace {

const QByteArrayList ProxyVariables{"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                    "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};

// "name=value;name=value": exactly these proxy variables set (a value may be empty).
void setProxyEnvironment(const QString& settings) {
    for (const QByteArray& name : ProxyVariables)
        qunsetenv(name.constData());
    for (const QString& pair : settings.split(u';', Qt::SkipEmptyParts)) {
        const qsizetype equals = pair.indexOf(u'=');
        qputenv(pair.left(equals).toLatin1().constData(), pair.mid(equals + 1).toUtf8());
    }
}

} // namespace

class TestProxyRule : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void decidesAsCurl_data();
    void decidesAsCurl();

private:
    // The port libcurl connects to for address under the environment now: the proxy's or the
    // server's. Every name resolves to 127.0.0.1 and the server's port.
    int portCurlConnectsTo(const QString& address);

    QTcpServer m_server;
    // Proxies that only take connections; row texts name them P1, P2, P3.
    QTcpServer m_proxies[3];
};

void TestProxyRule::initTestCase() {
    initCurl();
    QVERIFY(m_server.listen(QHostAddress::LocalHost));
    for (QTcpServer& proxy : m_proxies)
        QVERIFY(proxy.listen(QHostAddress::LocalHost));
}

void TestProxyRule::cleanup() {
    setProxyEnvironment(QString());
}

int TestProxyRule::portCurlConnectsTo(const QString& address) {
    CurlEasy easy(curl_easy_init());
    CURL* h = easy.get();
    const QByteArray wire = QUrl(address).toEncoded();
    curl_easy_setopt(h, CURLOPT_URL, wire.constData());
    curl_easy_setopt(h, CURLOPT_CONNECT_ONLY, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, 300L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // Straight to the server means to m_server, whatever the address names (no name lookup);
    // a proxy's connection is not redirected.
    const QByteArray connectTo =
        QStringLiteral("::127.0.0.1:%1").arg(m_server.serverPort()).toUtf8();
    CurlSlist to(curl_slist_append(nullptr, connectTo.constData()));
    curl_easy_setopt(h, CURLOPT_CONNECT_TO, to.get());
    curl_easy_perform(h);
    long primary = 0;
    curl_easy_getinfo(h, CURLINFO_PRIMARY_PORT, &primary);
    return int(primary);
}

void TestProxyRule::decidesAsCurl_data() {
    QTest::addColumn<QString>("environment");
    QTest::addColumn<QString>("address");
    // P1..P3, or empty: straight to the server.
    QTest::addColumn<QString>("proxy");

    const QString stream = QStringLiteral("http://stream.example.net:8000/live.mp3");
    QTest::newRow("nothing set") << "" << stream << "";
    QTest::newRow("http_proxy") << "http_proxy=P1" << stream << "P1";
    QTest::newRow("HTTP_PROXY is never read") << "HTTP_PROXY=P1" << stream << "";
    QTest::newRow("https_proxy for https") << "http_proxy=P1;https_proxy=P2"
                                           << "https://stream.example.net/live"
                                           << "P2";
    QTest::newRow("HTTPS_PROXY for https") << "HTTPS_PROXY=P2"
                                           << "https://stream.example.net/live"
                                           << "P2";
    QTest::newRow("https_proxy before HTTPS_PROXY") << "https_proxy=P2;HTTPS_PROXY=P3"
                                                    << "https://stream.example.net/live"
                                                    << "P2";
    QTest::newRow("http_proxy not for https") << "http_proxy=P1"
                                              << "https://stream.example.net/live"
                                              << "";
    QTest::newRow("all_proxy when no scheme's proxy") << "all_proxy=P3" << stream << "P3";
    QTest::newRow("ALL_PROXY") << "ALL_PROXY=P3" << stream << "P3";
    QTest::newRow("scheme's proxy before all_proxy")
        << "http_proxy=P1;all_proxy=P3" << stream << "P1";
    QTest::newRow("empty http_proxy counts as unset")
        << "http_proxy=;all_proxy=P3" << stream << "P3";
    QTest::newRow("no_proxy names the host")
        << "http_proxy=P1;no_proxy=stream.example.net" << stream << "";
    QTest::newRow("no_proxy names the domain")
        << "http_proxy=P1;no_proxy=example.net" << stream << "";
    QTest::newRow("no_proxy with a leading dot")
        << "http_proxy=P1;no_proxy=.example.net" << stream << "";
    QTest::newRow("no_proxy: not a suffix of a word")
        << "http_proxy=P1;no_proxy=ple.net" << stream << "P1";
    QTest::newRow("no_proxy in another case")
        << "http_proxy=P1;no_proxy=STREAM.Example.NET" << stream << "";
    QTest::newRow("no_proxy list with blanks")
        << "http_proxy=P1;no_proxy=lista.example.org, example.net" << stream << "";
    QTest::newRow("no_proxy another host")
        << "http_proxy=P1;no_proxy=lista.example.org" << stream << "P1";
    QTest::newRow("no_proxy star") << "http_proxy=P1;no_proxy=*" << stream << "";
    QTest::newRow("no_proxy star in a list is no wildcard")
        << "http_proxy=P1;no_proxy=foo,*" << stream << "P1";
    QTest::newRow("NO_PROXY") << "http_proxy=P1;NO_PROXY=example.net" << stream << "";
    QTest::newRow("no_proxy before NO_PROXY")
        << "http_proxy=P1;no_proxy=lista.example.org;NO_PROXY=example.net" << stream << "P1";
    QTest::newRow("empty no_proxy counts as unset")
        << "http_proxy=P1;no_proxy=;NO_PROXY=example.net" << stream << "";
    QTest::newRow("no_proxy for all_proxy too")
        << "all_proxy=P3;no_proxy=example.net" << stream << "";
    const QString loopback = QStringLiteral("http://127.0.0.1:8000/a.mp3");
    QTest::newRow("address") << "http_proxy=P1;no_proxy=127.0.0.1" << loopback << "";
    QTest::newRow("localhost does not cover 127.0.0.1")
        << "http_proxy=P1;no_proxy=localhost" << loopback << "P1";
    QTest::newRow("network") << "http_proxy=P1;no_proxy=127.0.0.0/8" << loopback << "";
    QTest::newRow("another network") << "http_proxy=P1;no_proxy=10.0.0.0/8" << loopback << "P1";
    QTest::newRow("IPv6 address") << "http_proxy=P1;no_proxy=::1"
                                  << "http://[::1]:8000/a.mp3"
                                  << "";
    // curl 7.88 compares an IPv6 host as a name.
    QTest::newRow("IPv6 network covers nothing") << "http_proxy=P1;no_proxy=fd00::/8"
                                                 << "http://[fd12::1]:8000/a.mp3"
                                                 << "P1";
    QTest::newRow("an address is no name") << "http_proxy=P1;no_proxy=0.1" << loopback << "P1";
}

void TestProxyRule::decidesAsCurl() {
    QFETCH(QString, environment);
    QFETCH(QString, address);
    QFETCH(QString, proxy);
    const QString ports[] = {QString::number(m_proxies[0].serverPort()),
                             QString::number(m_proxies[1].serverPort()),
                             QString::number(m_proxies[2].serverPort())};
    for (int i = 0; i < 3; ++i)
        environment.replace(QStringLiteral("P%1").arg(i + 1),
                            QStringLiteral("127.0.0.1:") + ports[i]);
    setProxyEnvironment(environment);

    const QString expected =
        proxy.isEmpty() ? QString()
                        : QStringLiteral("http://127.0.0.1:") + ports[proxy.mid(1).toInt() - 1];
    QCOMPARE(proxyForAddress(QUrl(address)), expected);

    // libcurl's own decision, with nothing set on the handle.
    const int port = portCurlConnectsTo(address);
    const int curlsChoice = expected.isEmpty() ? m_server.serverPort() : QUrl(expected).port();
    QCOMPARE(port, curlsChoice);
}

QTEST_GUILESS_MAIN(TestProxyRule)
#include "tst_proxyrule.moc"
