#pragma once
// The right panel's browser: a web view on our WebPage, without the engine's context menu.

#include <QSet>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QWebEngineView>

class WebPage;

class WebPanel : public QWebEngineView {
    Q_OBJECT
public:
    explicit WebPanel(QWidget* parent = nullptr);

    // Opens url, the address alone, in the panel. The first call leaves the engine's start to
    // the event loop, so the window shows before it: the page comes a moment later.
    void Navigate(const QString& url);
    // The panel's page; made (and the engine started) on first use.
    WebPage* webPage();
    // Told by the window when it is minimised or shown again. While minimised the page gives
    // up its renderer process (the engine's largest); shown again it loads anew, and
    // loadFinished follows as after any load. The page follows the state the window settles
    // in, once it has held for SettleTime.
    void setWindowMinimized(bool minimized);

    static constexpr int SettleTime = 500;      // milliseconds
    static constexpr qsizetype MaxReported = 3; // see notHtmlDocument()

signals:
    // The top document proved not to be an HTML document (SVG, XML): the panel cannot style it.
    // Said once per document address, for at most MaxReported addresses, until an HTML document
    // has been shown: a document that reloads itself, two that load each other or one that
    // makes up a new address for every load are reported a few times, not without end.
    void notHtmlDocument();

private:
    friend void SetPageBorderStyle(WebPanel* browser);
    void startEngine();
    void followWindowState();
    // What the border rule found in the document at url: "done", "no-body", "not-html", ...
    void documentChecked(const QUrl& url, const QString& answer);

    // Addresses of documents reported as not HTML since an HTML document was last shown.
    QSet<QUrl> m_notHtmlReported;

    WebPage* m_page = nullptr;
    QUrl m_firstUrl;
    bool m_startQueued = false;
    bool m_windowMinimized = false;
    bool m_pageReleased = false;
    QTimer m_settle;
};

// Gives the body of the browser's top document no border. Runs in an isolated script world, so
// the page's own scripts neither see nor disturb it; the answer comes back later on the GUI
// thread. A document that is not an HTML document (SVG, XML) then makes the browser emit
// notHtmlDocument() (see there); a missing document or body is passed over silently.
void SetPageBorderStyle(WebPanel* browser);
