#pragma once
// Where recordings go and what their files are called: the music folder of the desktop, and
// file names made from whatever a station sends as its song title. A name from here never
// leads outside the folder it is joined to: no separators, no NUL, no leading dot.

#include <QDateTime>
#include <QString>

namespace RecordingNames {

// Longest song or station part of a name, in UTF-8 bytes: with the time, a " (999)" suffix
// and the extension a name stays well below the 255 bytes of NAME_MAX.
constexpr int MaxPartBytes = 200;

// text made fit for one path component: the characters no file system on a desktop takes
// (/ \ : * ? " < > | NUL and control characters) become '_', leading and trailing dots and
// blanks go, and the rest is cut to maxBytes of UTF-8 on a character boundary. May be empty.
QString safePart(const QString& text, int maxBytes = MaxPartBytes);

// The folder of one station: safePart(station), or "Stanica" when nothing of it is left.
QString stationFolder(const QString& station);

// "<time> <song>.<extension>" ("2026-12-21 14.05.33 Artist - Title.mp3"); "<time>.<extension>"
// when nothing of song is left. copy > 1 adds " (copy)" before the extension.
QString fileName(const QDateTime& start, const QString& song, const QString& extension,
                 int copy = 1);

// A song title cut for the tags: "Artist - Title" (one " - ", text on both sides) gives artist
// and title; any other title is the title whole, without an artist.
struct SongParts {
    QString artist;
    QString title;
};
SongParts songParts(const QString& song);

// $XDG_MUSIC_DIR from the environment, else from $XDG_CONFIG_HOME/user-dirs.dirs (by default
// ~/.config/user-dirs.dirs), else ~/Music; with "Lumra Radio" appended.
QString defaultFolder();

} // namespace RecordingNames
