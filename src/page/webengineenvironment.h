#pragma once
// What the web engine needs from the process before the application object exists.

// Call first thing in main(). Shares OpenGL contexts between the engine and the widgets, and, for
// root only, turns off Chromium's sandbox (it refuses to start as root with it on); an ordinary
// user keeps the sandbox.
void prepareWebEngineEnvironment();
