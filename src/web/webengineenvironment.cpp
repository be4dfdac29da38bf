#include "web/webengineenvironment.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#ifdef LUMRA_WITH_WEBENGINE
#include <QQuickWindow>
#endif

#include <unistd.h>

#include <optional>
#include <utility>

namespace {
// Whether this process turned the X11 GL integration off for itself.
bool g_glIntegrationSetHere = false;
// The engine flags as the user had them, while the program's own stand in the environment.
std::optional<QByteArray> g_userEngineFlags;
bool g_engineFlagsSetHere = false;
// Whether this process turned the engine's sandbox off (as root) through the environment.
bool g_sandboxDisabledHere = false;
} // namespace

bool hasEngineSwitch(const QByteArray& flags, const QByteArray& name) {
    for (const QByteArray& token : flags.split(' ')) {
        if (token == name || (token.startsWith(name) && token.at(name.size()) == '='))
            return true;
    }
    return false;
}

QByteArray webEngineFlags(const QByteArray& userFlags, bool sandboxOn) {
    QByteArray flags = userFlags.trimmed();
    const auto add = [&flags](const QByteArray& name, const QByteArray& value = QByteArray()) {
        if (hasEngineSwitch(flags, name))
            return;
        if (!flags.isEmpty())
            flags += ' ';
        flags += value.isEmpty() ? name : name + '=' + value;
    };
    // A page's JavaScript heap is bounded far below the engine's own default (some 4 GiB): a
    // page that keeps allocating ends its renderer instead of taking the machine's memory. The
    // renderer's whole memory has a bound of its own (WebPage::RendererDataLimit). Flags the
    // user gives the engine for its JavaScript take the place of this one.
    add("--js-flags", "--max-old-space-size=" + QByteArray::number(JavaScriptHeapLimitMiB));
    if (sandboxOn) {
        // The engine keeps two zygotes: a sandboxed one the renderers are forked from, and an
        // unsandboxed one for helper processes that run without the sandbox (the GPU and
        // network services of a browser). Qt WebEngine runs those inside the program's own
        // process, so the second zygote only holds memory (some 8 MiB of the tree, measured
        // with the player benchmark). The renderers keep their sandbox and their zygote.
        add("--no-unsandboxed-zygote");
        // Weighed the same way and left out, each within 0.5 MiB of the tree without it:
        // --enable-low-end-device-mode, --renderer-process-limit=1 (there is one renderer),
        // --js-flags=--jitless (the page runs next to no script), --disable-gpu and
        // --disable-gpu-compositing (the page is drawn in software already). The renderer's
        // memory is mostly the engine's code, which no flag shrinks.
    } else {
        // Without the sandbox the engine's zygotes (two helper processes kept to fork renderers
        // from) protect nothing: the renderer is started directly instead. Chromium allows this
        // only with the sandbox off.
        add("--no-zygote");
    }
    return flags;
}

void prepareWebEngineEnvironment() {
#ifdef LUMRA_WITH_WEBENGINE
    // The engine draws the page in software and the view hands it to the window as an image, so
    // the window stays a plain raster window. A view composed through OpenGL makes every repaint
    // of any widget in the window (the news ticker's, ten times a second) a GL composition of
    // the whole window: without a GPU (Mesa's software rasteriser) that is some 6 % of a core
    // for as long as the program runs.
    // QT_QUICK_BACKEND (or QSG_RHI_BACKEND) still picks another way. With none, the window
    // never uses OpenGL: the X11 GL integration stays off too, which keeps Mesa and LLVM (some
    // 50 MiB, and a rasteriser thread per core) out of the process.
    if (!qEnvironmentVariableIsSet("QT_QUICK_BACKEND") &&
        !qEnvironmentVariableIsSet("QSG_RHI_BACKEND")) {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION")) {
            qputenv("QT_XCB_GL_INTEGRATION", "none");
            g_glIntegrationSetHere = true;
        }
    } else {
        // The engine and a GL-composed view share their contexts.
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    }
    if (qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS"))
        g_userEngineFlags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    const QByteArray userFlags = g_userEngineFlags.value_or(QByteArray());
    if (geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        g_sandboxDisabledHere = true;
    }
    const bool sandboxOn = !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX") &&
                           !hasEngineSwitch(userFlags, "--no-sandbox");
    const QByteArray flags = webEngineFlags(userFlags, sandboxOn);
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    g_engineFlagsSetHere = true;
#endif
}

bool assistiveTechnologyActive() {
    if (qEnvironmentVariableIntValue("QT_LINUX_ACCESSIBILITY_ALWAYS_ON") > 0 ||
        QAccessible::isActive())
        return true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString service = QStringLiteral("org.a11y.Bus");
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(service))
        return false;
    // Each asked with a short wait: the start must not hang on a stuck desktop service.
    for (const char* name : {"IsEnabled", "ScreenReaderEnabled"}) {
        QDBusMessage get = QDBusMessage::createMethodCall(
            service, QStringLiteral("/org/a11y/bus"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        get << QStringLiteral("org.a11y.Status") << QString::fromLatin1(name);
        const QDBusMessage reply = bus.call(get, QDBus::Block, 500);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
            reply.arguments().constFirst().value<QDBusVariant>().variant().toBool())
            return true;
    }
    return false;
}

QByteArray withRendererAccessibility(const QByteArray& flags) {
    if (hasEngineSwitch(flags, "--force-renderer-accessibility") ||
        hasEngineSwitch(flags, "--disable-renderer-accessibility"))
        return flags;
    return flags.isEmpty() ? QByteArray("--force-renderer-accessibility")
                           : flags + " --force-renderer-accessibility";
}

void finishWebEngineEnvironment() {
    // The window system has read it by now. Programs started for the listener (the browser the
    // URL opener starts) must not inherit a window system without OpenGL.
    if (std::exchange(g_glIntegrationSetHere, false))
        qunsetenv("QT_XCB_GL_INTEGRATION");
#ifdef LUMRA_WITH_WEBENGINE
    // The engine starts with the first page, after this. Without an assistive technology the
    // renderer builds no accessibility tree (its memory and its work on every change of the
    // page); with one, the page's headings, text and links reach it.
    if (g_engineFlagsSetHere && assistiveTechnologyActive()) {
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
                withRendererAccessibility(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS")));
    }
#endif
}

void restoreWebEngineFlags() {
    // The engine has read its flags by now. A browser the URL opener starts may be built on the
    // same engine: it must not get the program's heap bound, nor run without its sandbox.
    if (std::exchange(g_sandboxDisabledHere, false))
        qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    if (!std::exchange(g_engineFlagsSetHere, false))
        return;
    if (g_userEngineFlags)
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", *g_userEngineFlags);
    else
        qunsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
}
