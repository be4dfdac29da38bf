#pragma once
// The web panel's page: the panel's own browsing rules. Links are followed inside the panel and
// the page never opens a window of its own.

#include <QWebEnginePage>

class QWebEngineNewWindowRequest;

class WebPage : public QWebEnginePage {
    Q_OBJECT
public:
    explicit WebPage(QObject* parent = nullptr);

protected:
    // Always refuses: the program has one window.
    QWebEnginePage* createWindow(WebWindowType type) override;

private:
    void onNewWindowRequested(QWebEngineNewWindowRequest& request);
};
