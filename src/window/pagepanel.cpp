/*
 * Keeps the web view behind a plain QWidget pointer, passing its signals outward and the window's
 * calls inward; without LUMRA_WITH_WEBENGINE the three calls do nothing and nothing here raises
 * the signals.
 */
#include "window/pagepanel.h"

#include "widgets/insetfill.h"
#ifdef LUMRA_WITH_WEBENGINE
#include "web/webpanel.h"
#endif

#include <QString>

PagePanel::PagePanel(QWidget* parent)
    : Band(parent, "Desni", "PANEL_LOW") {
#ifdef LUMRA_WITH_WEBENGINE
    auto* web = new WebPanel(this);
    connect(web, &WebPanel::loadFinished, this, &PagePanel::pageLoaded);
    connect(web, &WebPanel::notHtmlDocument, this, &PagePanel::notHtmlDocument);
    m_page = web;
#else
    m_page = new QWidget(this);
#endif
    m_page->setObjectName(QStringLiteral("web"));
    new InsetFill(m_page, 3);
}

void PagePanel::navigate([[maybe_unused]] const QString& address) {
#ifdef LUMRA_WITH_WEBENGINE
    // The cast is unchecked, here and in the methods below: it holds because the constructor,
    // under the same macro, stored a WebPanel in m_page.
    static_cast<WebPanel*>(m_page)->Navigate(address);
#endif
}

void PagePanel::setPageBorderStyle() {
#ifdef LUMRA_WITH_WEBENGINE
    SetPageBorderStyle(static_cast<WebPanel*>(m_page));
#endif
}

void PagePanel::setWindowMinimized([[maybe_unused]] bool minimized) {
#ifdef LUMRA_WITH_WEBENGINE
    static_cast<WebPanel*>(m_page)->setWindowMinimized(minimized);
#endif
}
