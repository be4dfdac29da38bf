/*
 * Parses an address, hands a valid one to the desktop, and words a failed hand-over for the
 * listener.
 */
#include "widgets/urlopener.h"
#include "base/logging.h"

#include "base/weburl.h"

#include <QDesktopServices>

bool openWebAddress(const QString& address) {
    const QUrl url = webAddress(address);
    if (!url.isValid()) {
        qCDebug(lcApp) << "not a web address, not opened:" << address;
        return false;
    }
    return QDesktopServices::openUrl(url);
}

QString openLinkProblem(const QString& address) {
    // Checked first because openWebAddress() returns false for a rejected address and a failed
    // hand-over alike; only the latter earns a message.
    if (!isWebAddress(address)) {
        qCDebug(lcApp) << "not a web address, not opened:" << address;
        return {};
    }
    if (openWebAddress(address))
        return {};
    return QStringLiteral("Web stranica se ne moze otvoriti, nema web preglednika: ") +
           webAddress(address).toString();
}
