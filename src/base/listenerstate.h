#pragma once
// What the program remembers of its listener between starts: the volume. A small INI file in
// $XDG_STATE_HOME/lumra-radio/ (by default ~/.local/state/lumra-radio/), written whole by
// renaming a new file over it; a missing, unreadable or broken file gives the defaults.

#include <QString>

struct ListenerState {
    static constexpr int DefaultVolume = 50; // percent, on the cubic (loudness) scale

    // Percent 0..100; DefaultVolume when the file is missing, not a small regular file, or
    // holds no valid level.
    static int loadVolume();
    // Writes the level; false when the directory or file cannot be written (the program then
    // plays on and forgets it).
    static bool saveVolume(int percent);
    static QString stateFilePath();
};
