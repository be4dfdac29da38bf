#pragma once
// Process-wide values: created at start, live until exit.

#include <QString>

inline const QString AppVersion = QStringLiteral("v1.1");

// Settings of the program itself (see RadioSettings).
inline QString ListServerBase;
inline QString HomePageUrl;

// Pushed by the list server in section INFO of the list file.
inline QString ListVersion;
inline QString NewsText;
inline QString Notice;
inline QString WindowHeight;
inline QString WindowWidth;

// Caption of the station last handed to the player: a read of the window's listening session,
// which alone keeps it (empty without a window or before a choice).
QString CurrentStation();

// Ticker state.
inline int NewsWidth = 0;
inline int HoldCount = 0;
