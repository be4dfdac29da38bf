#pragma once
// The right panel's browser: a web view on our WebPage, without the engine's context menu.

#include <QString>
#include <QWebEngineView>

class WebPage;

class WebPanel : public QWebEngineView {
    Q_OBJECT
public:
    explicit WebPanel(QWidget* parent = nullptr);

    // Opens url, the address alone, in the panel.
    void Navigate(const QString& url);
    WebPage* webPage() const { return m_page; }

private:
    WebPage* m_page = nullptr;
};

// Gives the body of the browser's top document no border. Runs in an isolated script world, so
// the page's own scripts neither see nor disturb it; the answer comes back later on the GUI
// thread. A document that is not an HTML document (SVG, XML) then raises "Interface not
// supported" inside the error guard; a missing document or body is passed over silently.
void SetPageBorderStyle(QWebEngineView* browser);
