#pragma once
// The web panel's page: the panel's own browsing rules. Links are followed inside the panel, only
// to web addresses; the page never opens a window of its own, never shows a box, and its renderer
// process has a memory bound.

#include <QWebEnginePage>

class QWebEngineNewWindowRequest;

class WebPage : public QWebEnginePage {
    Q_OBJECT
public:
    explicit WebPage(QObject* parent = nullptr);

    // Whether the panel shows url as a document of its own: a complete http or https address
    // with a host, or about:blank. Bundled resources (qrc:), data: and blob: documents, local
    // files and every other scheme are not followed.
    static bool isFollowed(const QUrl& url);

    // The most memory (RLIMIT_DATA: heap and private writable mappings) each renderer process
    // of the page may hold. A page needs some 100 MiB; one past the bound ends its renderer.
    static constexpr qint64 RendererDataLimit = qint64(1) << 30;

protected:
    // Always refuses: the program has one window.
    QWebEnginePage* createWindow(WebWindowType type) override;
    // Refuses top-level documents that isFollowed() does not allow; frames inside a page are
    // the engine's business.
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    // The page's alert(), confirm(), prompt() and "leave this page?" questions are never shown:
    // each is logged and answered at once as a dismissed one would be (confirm() false, prompt()
    // null), except leaving the page, which goes ahead.
    void javaScriptAlert(const QUrl& securityOrigin, const QString& msg) override;
    bool javaScriptConfirm(const QUrl& securityOrigin, const QString& msg) override;
    bool javaScriptPrompt(const QUrl& securityOrigin, const QString& msg,
                          const QString& defaultValue, QString* result) override;

private:
    void onNewWindowRequested(QWebEngineNewWindowRequest& request);
    void onRenderProcessTerminated(RenderProcessTerminationStatus status, int exitCode);
    // Gives the page's renderer process the bound, once per process.
    void boundRenderer();

    qint64 m_boundRenderer = 0;
};
