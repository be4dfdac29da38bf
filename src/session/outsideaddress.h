#pragma once
// Addresses handed to the program from outside its list: the command line of a start (its own
// or a later one's, handed over on the session bus) and the desktop's media controls (MPRIS
// OpenUri). A stream link plays as a list station's link would (the same schemes; a playlist
// link is fetched and resolved by the engine's route); a local playlist file (.pls, .m3u, .xspf,
// .asx) is read here, bounded, and its first stream address plays. Plain functions, any thread.

#include "directory/listfile.h"

#include <QString>
#include <QStringList>

// What an outside address comes to: a station row to play, or why not (for the listener).
struct OutsideStation {
    ListEntry entry; // a station row: caption and link
    QString reason;  // empty when entry can play
    bool ok() const { return reason.isEmpty(); }
};

// address: a stream link, or a file: link to a local playlist. A local file larger than
// PlaylistFetcher::MaxBytes, not a regular file, not a playlist or without a stream address in
// it, and a link of another scheme or over ListenerState::LongestField characters give a reason.
OutsideStation stationForOutsideAddress(const QString& address);
