#include "web/webpage.h"
#include "base/logging.h"

#include <QCoreApplication>
#include <QTimer>
#include <QWebEngineNewWindowRequest>

#include <sys/resource.h>

#include <cerrno>
#include <cstring>

namespace {

const QUrl BlankPage(QStringLiteral("about:blank"));

// Bounds the memory of the renderer process pid. The engine starts renderers itself, so the
// bound is set from here once the page learns the process; the renderer has hardly begun by then.
// The bound holds with and without the engine's sandbox. A bound that cannot be set is logged
// and the page goes on: the JavaScript heap has its bound anyway.
void limitRenderer(qint64 pid) {
    const rlimit limit{rlim_t(WebPage::RendererDataLimit), rlim_t(WebPage::RendererDataLimit)};
    // Raising a hard limit needs privileges; lowering one never does. A renderer whose own bound
    // is lower already (a sandbox may set one) keeps it.
    rlimit old{};
    if (prlimit(pid_t(pid), RLIMIT_DATA, nullptr, &old) == 0 && old.rlim_max != RLIM_INFINITY &&
        old.rlim_max <= limit.rlim_max) {
        qCDebug(lcPage) << "renderer" << pid << "already bound to" << old.rlim_max << "bytes";
        return;
    }
    if (prlimit(pid_t(pid), RLIMIT_DATA, &limit, nullptr) != 0) {
        // The process may be gone already (a page that was just closed); nothing to bound then.
        qCDebug(lcPage) << "renderer" << pid << "not bound:" << strerror(errno);
        return;
    }
    qCDebug(lcPage) << "renderer" << pid << "bound to" << limit.rlim_max << "bytes";
}

} // namespace

WebPage::WebPage(QObject* parent)
    : QWebEnginePage(parent) {
    connect(this, &QWebEnginePage::newWindowRequested, this, &WebPage::onNewWindowRequested);
    // The engine tells of a new renderer only now and then (a process that is still starting when
    // the page gets it goes unmentioned), but every load passes these signals, and a page's
    // scripts run only once its load has begun.
    connect(this, &QWebEnginePage::renderProcessPidChanged, this, &WebPage::boundRenderer);
    connect(this, &QWebEnginePage::loadStarted, this, &WebPage::boundRenderer);
    connect(this, &QWebEnginePage::loadProgress, this, &WebPage::boundRenderer);
    connect(this, &QWebEnginePage::loadFinished, this, &WebPage::boundRenderer);
    connect(this, &QWebEnginePage::renderProcessTerminated, this,
            &WebPage::onRenderProcessTerminated);
}

bool WebPage::isFollowed(const QUrl& url) {
    if (url == BlankPage)
        return true;
    const QString scheme = url.scheme();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

void WebPage::boundRenderer() {
    const qint64 pid = renderProcessPid();
    if (pid <= 0 || pid == m_boundRenderer)
        return;
    m_boundRenderer = pid;
    limitRenderer(pid);
}

void WebPage::onNewWindowRequested(QWebEngineNewWindowRequest& request) {
    // A link with a target (or a shift/middle click on one) asks for a new window. The listener
    // clicked it, so it is followed here, in the panel, when it is a web address. Pop-ups a script
    // opens on its own are dropped. The request is left unhandled either way, so createWindow()
    // refuses it and the engine throws the new contents away.
    qCDebug(lcPage) << "new window requested for" << request.requestedUrl()
                    << "user initiated:" << request.isUserInitiated();
    if (request.isUserInitiated() && isFollowed(request.requestedUrl()))
        load(request.requestedUrl());
}

QWebEnginePage* WebPage::createWindow(WebWindowType) {
    return nullptr;
}

bool WebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
    if (!isMainFrame || isFollowed(url))
        return true;
    qCDebug(lcPage) << "not followed:" << url << "navigation type" << type;
    return false;
}

void WebPage::javaScriptAlert(const QUrl& securityOrigin, const QString& msg) {
    qCDebug(lcPage) << "alert() of" << securityOrigin << "not shown:" << msg.left(200);
}

bool WebPage::javaScriptConfirm(const QUrl& securityOrigin, const QString& msg) {
    // The engine asks "leave this page?" (a page's beforeunload handler) through confirm() as
    // well, with this text of its own. Answering no would keep the listener on the page.
    static const QString leaveQuestion = QCoreApplication::translate(
        "QWebEnginePage",
        "Are you sure you want to leave this page? Changes that you made may not be saved.");
    if (msg == leaveQuestion) {
        qCDebug(lcPage) << "leave question of" << securityOrigin << "not shown: leaving";
        return true;
    }
    qCDebug(lcPage) << "confirm() of" << securityOrigin << "not shown:" << msg.left(200);
    return false;
}

bool WebPage::javaScriptPrompt(const QUrl& securityOrigin, const QString& msg, const QString&,
                               QString*) {
    qCDebug(lcPage) << "prompt() of" << securityOrigin << "not shown:" << msg.left(200);
    return false;
}

void WebPage::onRenderProcessTerminated(RenderProcessTerminationStatus status, int exitCode) {
    // A renderer that crashed, ran out of memory or was killed leaves the panel with nothing
    // that works. It shows an empty page then: loading the same page again could end the same way.
    qCDebug(lcPage) << "renderer ended, status" << status << "exit code" << exitCode;
    if (status == NormalTerminationStatus)
        return;
    QTimer::singleShot(0, this, [this] { load(BlankPage); });
}
