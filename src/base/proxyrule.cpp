#include "base/proxyrule.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QStringList>

#include <optional>

namespace {

// A variable's value; nothing when it is unset or empty (curl_getenv reads both alike).
std::optional<QString> variable(const char* name) {
    if (qEnvironmentVariableIsEmpty(name))
        return std::nullopt;
    return qEnvironmentVariable(name);
}

// An entry that names an address covers host when host lies in its network; BITS 0 or none:
// that one address. Bits past the address's width cover nothing.
bool addressCovers(const QString& entry, const QHostAddress& host) {
    const qsizetype slash = entry.indexOf(u'/');
    const QHostAddress network(slash < 0 ? entry : entry.left(slash));
    if (network.isNull() || network.protocol() != host.protocol())
        return false;
    const int width = host.protocol() == QAbstractSocket::IPv4Protocol ? 32 : 128;
    int bits = 0;
    if (slash >= 0) {
        // Read as C's atoi reads it: leading digits, nothing for none.
        qsizetype end = slash + 1;
        while (end < entry.size() && end < slash + 5 && entry.at(end) >= u'0' &&
               entry.at(end) <= u'9')
            ++end;
        bits = QStringView(entry).sliced(slash + 1, end - slash - 1).toInt();
    }
    if (bits == 0)
        bits = width;
    if (bits > width)
        return false;
    return host.isInSubnet(network, bits);
}

bool nameCovers(QStringView entry, QStringView host) {
    if (entry.endsWith(u'.'))
        entry.chop(1);
    if (entry.startsWith(u'.'))
        entry = entry.mid(1);
    if (entry.isEmpty())
        return false;
    if (entry.size() == host.size())
        return entry.compare(host, Qt::CaseInsensitive) == 0;
    if (entry.size() > host.size())
        return false;
    return host.at(host.size() - entry.size() - 1) == u'.' &&
           host.right(entry.size()).compare(entry, Qt::CaseInsensitive) == 0;
}

} // namespace

bool exemptFromProxy(const QString& host, const QString& noProxy) {
    if (noProxy.isEmpty() || host.isEmpty())
        return false;
    if (noProxy == QLatin1String("*"))
        return true;
    QString name = host;
    if (name.startsWith(u'[') && name.endsWith(u']'))
        name = name.mid(1, name.size() - 2);
    // Only IPv4 addresses are compared as addresses: libcurl 7.88 gets an IPv6 host without
    // its brackets and compares it as a name, so "::1" covers [::1] and "fd00::/8" nothing.
    const QHostAddress address(name);
    const bool numeric = !address.isNull() && address.protocol() == QAbstractSocket::IPv4Protocol;
    if (!numeric && name.endsWith(u'.'))
        name.chop(1);
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    const QStringList entries = noProxy.split(separators, Qt::SkipEmptyParts);
    for (const QString& entry : entries) {
        if (numeric ? addressCovers(entry, address) : nameCovers(entry, name))
            return true;
    }
    return false;
}

QString proxyForAddress(const QUrl& address) {
    const QString scheme = address.scheme().toLower();
    if (scheme.isEmpty())
        return {};
    const std::optional<QString> noProxy = [] {
        if (auto lower = variable("no_proxy"))
            return lower;
        return variable("NO_PROXY");
    }();
    if (noProxy && exemptFromProxy(address.host(QUrl::EncodeUnicode), *noProxy))
        return {};
    const QByteArray lowerName = (scheme + QStringLiteral("_proxy")).toLatin1();
    std::optional<QString> proxy = variable(lowerName.constData());
    if (!proxy && scheme != QLatin1String("http"))
        proxy = variable(lowerName.toUpper().constData());
    if (!proxy)
        proxy = variable("all_proxy");
    if (!proxy)
        proxy = variable("ALL_PROXY");
    if (!proxy)
        return {};
    const QString given = *proxy;
    return given.contains(QLatin1String("://")) ? given : QStringLiteral("http://") + given;
}
