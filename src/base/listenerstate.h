#pragma once
// What the program remembers of its listener between starts: the volume and the listener's
// on/off choices (Notifications, KeepPlayingInTray, both off unless chosen). A small INI file in
// $XDG_STATE_HOME/lumra-radio/ (by default ~/.local/state/lumra-radio/), written whole by
// renaming a new file over it; a missing, unreadable or broken file gives the defaults.

#include <QByteArray>
#include <QString>

struct ListenerState {
    static constexpr int DefaultVolume = 50; // percent, on the cubic (loudness) scale

    // Percent 0..100; DefaultVolume when the file is missing, not a small regular file, or
    // holds no valid level.
    static int loadVolume();
    // Writes the level; false when the directory or file cannot be written (the program then
    // plays on and forgets it).
    static bool saveVolume(int percent);
    // An on/off choice under [General] ("Notifications=true"); fallback when the file does not
    // hold it or holds something else than true/false (1/0).
    static bool loadFlag(const QByteArray& key, bool fallback = false);
    // Writes the choice, keeping every other line of the file; false as saveVolume.
    static bool saveFlag(const QByteArray& key, bool on);
    static QString stateFilePath();
};
