#pragma once
// One logging category per subsystem. Each shows info and above; its debug lines only when
// QT_LOGGING_RULES asks (e.g. QT_LOGGING_RULES="lumra.*.debug=true").

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcApp)       // lumra.app: shell, window, skin, boxes
Q_DECLARE_LOGGING_CATEGORY(lcDirectory) // lumra.directory: list file and download
Q_DECLARE_LOGGING_CATEGORY(lcPlayback)  // lumra.playback: media engine
Q_DECLARE_LOGGING_CATEGORY(lcPage)      // lumra.page: web panel and input filter
