#pragma once
// What the web engine needs from the process before the application object exists.

// The most a page's JavaScript heap may hold, in MiB (the engine's --max-old-space-size).
inline constexpr int JavaScriptHeapLimitMiB = 512;

// Call first thing in main(). Has the page drawn in software and the window kept off OpenGL
// (unless QT_QUICK_BACKEND says otherwise), bounds the page's JavaScript heap, and, for root only,
// turns off Chromium's sandbox (it refuses to start as root with it on) and with it the zygote
// processes; an ordinary user keeps both.
void prepareWebEngineEnvironment();
// Call right after the application object exists: takes back what was set above only for this
// process's own window system, so programs started from here get the user's environment.
void finishWebEngineEnvironment();
// Call once the engine has started (the first page exists): gives the environment back the
// engine flags the user had, so programs started from here do not inherit the program's own.
void restoreWebEngineFlags();
