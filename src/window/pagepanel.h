#pragma once
// The page panel (Desni), the right of the window's middle: the list server's page in the web
// panel `web`, inside a 3-pixel bevel. Built without the web engine it is an empty place. It
// lets go of its page while the window is minimised and loads it anew when the window shows
// again. Owned by the window; GUI thread.

#include "window/band.h"

class QString;

class PagePanel : public Band {
    Q_OBJECT
public:
    explicit PagePanel(QWidget* parent);

    // web: the page's view (a WebPanel with the web engine).
    QWidget* page() const { return m_page; }
    // Opens the list server's page.
    void navigate(const QString& address);
    // The page's border rule (see SetPageBorderStyle), once a page has loaded.
    void setPageBorderStyle();
    // The window was minimised (true) or shown again (false).
    void setWindowMinimized(bool minimized);

signals:
    // A page finished loading.
    void pageLoaded();
    // The page's border rule met a document that is not HTML.
    void notHtmlDocument();

private:
    QWidget* m_page;
};
