#include "web/webpage.h"
#include "base/logging.h"

#include <QWebEngineNewWindowRequest>

WebPage::WebPage(QObject* parent)
    : QWebEnginePage(parent) {
    connect(this, &QWebEnginePage::newWindowRequested, this, &WebPage::onNewWindowRequested);
}

void WebPage::onNewWindowRequested(QWebEngineNewWindowRequest& request) {
    // A link with a target (or a shift/middle click on one) asks for a new window. The listener
    // clicked it, so it is followed here, in the panel. Pop-ups a script opens on its own are
    // dropped. The request is left unhandled either way, so createWindow() refuses it and the
    // engine throws the new contents away.
    qCDebug(lcPage) << "new window requested for" << request.requestedUrl()
                    << "user initiated:" << request.isUserInitiated();
    if (request.isUserInitiated() && request.requestedUrl().isValid())
        load(request.requestedUrl());
}

QWebEnginePage* WebPage::createWindow(WebWindowType) {
    return nullptr;
}
