#pragma once
// What the program remembers of its listener between starts: the volume, the favourite
// stations, the stations played last, whether the last one plays again at start, and the
// listener's on/off choices for song notifications, for playing on in the tray and for keeping
// recordings of short songs. A small INI file in $XDG_STATE_HOME/lumra-radio/ (by default
// ~/.local/state/lumra-radio/), written whole by renaming a new file over it; a missing,
// unreadable, oversized or broken file gives the defaults (no favourites), never a failed
// start. A line that cannot be read is left out, the others still count.
//
// The file:
//     [General]
//     Volume=55
//     ResumeAtStart=false
//     Notifications=false
//     KeepPlayingInTray=false
//     KeepShortRecordings=false
//     [Favourites]
//     Station=http://host/a.mp3 Radio%201
//     [Recent]
//     Station=http://host/a.mp3 Radio%201
//     [SongAlerts]
//     Text=Dino%20Merlin
// A station is its link and its caption, UTF-8, each with the bytes below 0x21, "%" and DEL
// written as %XX, one blank between them; favourites in the listener's order, recent stations
// newest first. A song alert's text ("Javi kad svira") is escaped the same way.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// A station as the state file keeps it: by its link and its caption, so it is found again in
// a later list when one of the two changed.
struct RememberedStation {
    QString caption;
    QString link;
    friend bool operator==(const RememberedStation&, const RememberedStation&) = default;
};

struct ListenerState {
    static constexpr int DefaultVolume = 50; // percent, on the cubic (loudness) scale
    // Bounds that keep the file small (and so always read back): a list's caption or link is
    // at most a profile value long, 2047 characters.
    static constexpr int MostFavourites = 200;
    static constexpr int MostRecent = 10;
    static constexpr qsizetype LongestField = 2048;
    static constexpr int MostSongAlerts = 100;
    static constexpr qsizetype LongestSongAlert = 200;
    // A state file the program writes stays far below this; anything larger is not ours and is
    // not read.
    static constexpr qint64 LargestStateFile = 4 * 1024 * 1024;

    int volume = DefaultVolume;
    bool resumeAtStart = false;
    bool notifications = false;          // desktop notifications of a song change
    bool keepPlayingInTray = false;      // closing the window leaves the radio playing in the tray
    bool keepShortRecordings = false;    // recorded songs shorter than 30 s are kept, not dropped
    QList<RememberedStation> favourites; // in the listener's order
    QList<RememberedStation> recent;     // newest first
    QStringList songAlerts;              // "Javi kad svira": the texts waited for

    // The whole state from the file; the defaults for what it does not hold (all of them when
    // the file is missing, not a small regular file or cannot be read).
    static ListenerState load();
    // Writes the whole state; false when the directory or file cannot be written (the program
    // then plays on and forgets it); why, when given, then says why.
    bool save(QString* why = nullptr) const;
    // Writes this state's changes since base (what this program read or wrote last) into the
    // file as it is now: another copy of the program (an older version, one on another
    // display, one that crashed) may have written it meanwhile, and what it saved stays unless
    // changed here. See merged().
    bool saveChanges(const ListenerState& base, QString* why = nullptr) const;
    // theirs with the changes from base to mine: a value changed here wins, else theirs; a set
    // of stations is mine less what theirs took out since base, with what theirs added (the
    // recent stations: the ones played here first). A new set-valued key is merged the same way
    // (mergedSet() in the source).
    static ListenerState merged(const ListenerState& base, const ListenerState& mine,
                                const ListenerState& theirs);
    // The state in bytes, and back: what cannot be read is left out (stations beyond the
    // bounds, lines that are not a station), never more than the bounds allow.
    QByteArray serialized() const;
    static ListenerState parse(const QByteArray& bytes);

    // Percent 0..100; DefaultVolume when the file is missing, not a small regular file, or
    // holds no valid level.
    static int loadVolume();
    // Writes the level, keeping what else the file holds.
    static bool saveVolume(int percent);
    // One on/off choice by its key in the file ("Notifications", "KeepPlayingInTray",
    // "KeepShortRecordings"), read
    // from and written into the whole state; fallback for a key the state does not know.
    static bool loadFlag(const QByteArray& key, bool fallback = false);
    static bool saveFlag(const QByteArray& key, bool on);
    // Writes the song alerts' texts, keeping what else the file holds.
    static bool saveSongAlerts(const QStringList& texts);
    static QString stateFilePath();
};
