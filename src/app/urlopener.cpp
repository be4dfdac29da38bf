/*
 * Passes an address to the desktop's handler only when webAddress makes a valid URL of it;
 * otherwise logs it and returns false.
 */
#include "app/urlopener.h"

#include "app/weburl.h"

#include <QDesktopServices>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcOpener, "lumra.app")

bool openWebAddress(const QString& address) {
    const QUrl url = webAddress(address);
    if (!url.isValid()) {
        qCDebug(lcOpener) << "not a web address, not opened:" << address;
        return false;
    }
    return QDesktopServices::openUrl(url);
}
