/*
 * Matches an address's scheme against a fixed list, whole and in any case, then asks for a host.
 */
#include "playback/streamscheme.h"

#include <QString>

#include <array>

bool isNetworkStreamScheme(QStringView scheme) {
    static constexpr std::array<QStringView, 7> schemes = {u"http", u"https", u"mms",  u"mmsh",
                                                           u"rtsp", u"rtmp",  u"rtmps"};
    for (QStringView allowed : schemes)
        if (scheme.compare(allowed, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool isNetworkStreamAddress(const QUrl& address) {
    // A relative address has an empty scheme, which matches no entry, so it is refused.
    return address.isValid() && isNetworkStreamScheme(address.scheme()) &&
           !address.host().isEmpty();
}
