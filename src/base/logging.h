#pragma once
// One logging category per subsystem. Each shows info and above; its debug lines only when
// QT_LOGGING_RULES asks (e.g. QT_LOGGING_RULES="lumra.*.debug=true") or with the program's
// debug switch, LUMRA_DEBUG=1.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcApp)       // lumra.app: shell, window, skin, boxes
Q_DECLARE_LOGGING_CATEGORY(lcDirectory) // lumra.directory: list file and download
Q_DECLARE_LOGGING_CATEGORY(lcPlayback)  // lumra.playback: media engine
Q_DECLARE_LOGGING_CATEGORY(lcPage)      // lumra.page: web panel and input filter

// The program's own categories keep their rule; what the libraries say below critical (Qt's
// platform and web engine reports, the page's console) goes unshown unless asked for: with
// LUMRA_DEBUG=1 (which shows the program's debug lines as well) or any QT_LOGGING_RULES.
// Call once, before the application object.
void installLoggingRule();
