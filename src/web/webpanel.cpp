#include "web/webpanel.h"
#include "base/logging.h"

#include "web/webengineenvironment.h"
#include "web/webpage.h"

#include <QPointer>
#include <QTimer>
#include <QWebEngineScript>

namespace {

// The engine hands every document to scripts, so "no document" hardly happens; an XML document
// shown by the engine's XML viewer does have an XHTML body, which is why the test is on the
// document's interface and not on the body.
constexpr char16_t BorderScript[] = uR"js((function () {
    if (typeof document === 'undefined' || document === null)
        return 'no-document';
    if (!(document instanceof HTMLDocument))
        return 'not-html';
    if (!document.body)
        return 'no-body';
    document.body.style.borderStyle = 'none';
    return 'done';
})())js";

} // namespace

WebPanel::WebPanel(QWidget* parent)
    : QWebEngineView(parent) {
    // The engine's own menu never shows; a right click never gets this far anyway (MyEvents),
    // but the context-menu key does.
    setContextMenuPolicy(Qt::NoContextMenu);
    // A window's state can flip more than once in a row (a window manager settling, a quick
    // minimise and restore). Releasing and reloading the page on every flip would discard a
    // page that is still reloading, and the last document could miss its border rule.
    m_settle.setSingleShot(true);
    m_settle.setInterval(SettleTime);
    connect(&m_settle, &QTimer::timeout, this, &WebPanel::followWindowState);
}

WebPage* WebPanel::webPage() {
    if (!m_page) {
        // The first page starts the engine: its helper processes and some 60 ms of work on
        // this thread.
        m_page = new WebPage(this);
        setPage(m_page);
        restoreWebEngineFlags();
    }
    return m_page;
}

void WebPanel::Navigate(const QString& url) {
    qCDebug(lcPage) << "navigate to" << url;
    if (m_page) {
        load(QUrl(url));
        return;
    }
    m_firstUrl = QUrl(url);
    if (!m_startQueued) {
        m_startQueued = true;
        QTimer::singleShot(0, this, &WebPanel::startEngine);
    }
}

void WebPanel::startEngine() {
    webPage()->load(m_firstUrl);
}

void WebPanel::setWindowMinimized(bool minimized) {
    m_windowMinimized = minimized;
    m_settle.start();
}

void WebPanel::followWindowState() {
    // Before the engine has started there is no renderer to release.
    if (!m_page || m_windowMinimized == m_pageReleased)
        return;
    m_pageReleased = m_windowMinimized;
    qCDebug(lcPage) << (m_pageReleased ? "window minimised: page discarded"
                                       : "window shown: page back");
    if (m_pageReleased) {
        // The engine discards only a page that is not visible.
        m_page->setVisible(false);
        m_page->setLifecycleState(QWebEnginePage::LifecycleState::Discarded);
    } else {
        // Active again reloads the page at the address it had; visible then lets it paint.
        m_page->setLifecycleState(QWebEnginePage::LifecycleState::Active);
        m_page->setVisible(true);
    }
}

void SetPageBorderStyle(WebPanel* browser) {
    QWebEnginePage* page = browser ? browser->page() : nullptr;
    if (!page)
        return;
    page->runJavaScript(
        QString::fromUtf16(BorderScript), QWebEngineScript::ApplicationWorld,
        [panel = QPointer<WebPanel>(browser), url = page->url()](const QVariant& result) {
            // GUI thread, from the engine's answer; an empty result means the page went away or
            // the script could not run. The page answers so also while it is destroyed with the
            // panel, whose QPointer is not cleared yet then: an empty answer leaves it alone.
            const QString answer = result.toString();
            qCDebug(lcPage) << "page border:" << answer << url;
            if (!answer.isEmpty() && panel)
                panel->documentChecked(url, answer);
        });
}

void WebPanel::documentChecked(const QUrl& url, const QString& answer) {
    if (answer == QLatin1String("done") || answer == QLatin1String("no-body")) {
        m_notHtmlReported.clear();
        return;
    }
    if (answer != QLatin1String("not-html"))
        return;
    if (m_notHtmlReported.contains(url) || m_notHtmlReported.size() >= MaxReported) {
        qCDebug(lcPage) << "not an HTML document, not reported again:" << url;
        return;
    }
    m_notHtmlReported.insert(url);
    emit notHtmlDocument();
}
