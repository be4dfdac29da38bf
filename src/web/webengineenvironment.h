#pragma once
// What the web engine needs from the process before the application object exists.

#include <QByteArray>

// The most a page's JavaScript heap may hold, in MiB (the engine's --max-old-space-size).
inline constexpr int JavaScriptHeapLimitMiB = 512;

// The engine flags (QTWEBENGINE_CHROMIUM_FLAGS) the program starts the engine with: the user's
// own flags first and as they are, then what the program adds where the user gave no flag of
// that name: the JavaScript heap bound (--js-flags); with the sandbox on, no unsandboxed zygote
// (the engine runs its GPU and network services in the program's own process, so that zygote
// has nothing to start: one process and some 8 MiB less); with it off, no zygotes at all.
QByteArray webEngineFlags(const QByteArray& userFlags, bool sandboxOn);
// Whether flags holds the switch name ("--no-zygote"), alone or with a value ("--name=...").
bool hasEngineSwitch(const QByteArray& flags, const QByteArray& name);

// Call first thing in main(). Has the page drawn in software and the window kept off OpenGL
// (unless QT_QUICK_BACKEND says otherwise), bounds the page's JavaScript heap, and, for root only,
// turns off Chromium's sandbox (it refuses to start as root with it on) and with it the zygote
// processes; an ordinary user keeps both, the renderers' zygote only (webEngineFlags).
void prepareWebEngineEnvironment();
// Whether an assistive technology (a screen reader) is running: Qt's accessibility is forced on
// (QT_LINUX_ACCESSIBILITY_ALWAYS_ON), Qt's bridge is active already, or the desktop's
// accessibility bus says so (org.a11y.Status: IsEnabled or ScreenReaderEnabled; asked only when
// that bus runs, never started for the question). Needs the application object.
bool assistiveTechnologyActive();
// flags with the page's accessibility tree on (--force-renderer-accessibility), unless the user
// gave that switch or turned it off (--disable-renderer-accessibility).
QByteArray withRendererAccessibility(const QByteArray& flags);

// Call right after the application object exists: takes back what was set above only for this
// process's own window system, so programs started from here get the user's environment. When
// an assistive technology runs, the page's text and links are handed to it (the engine keeps
// them from the desktop's accessibility tree otherwise, and costs nothing for them then).
void finishWebEngineEnvironment();
// Call once the engine has started (the first page exists): gives the environment back the
// engine flags the user had, so programs started from here do not inherit the program's own.
void restoreWebEngineFlags();
