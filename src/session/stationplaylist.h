#pragma once
// The listener's stations as a playlist file other players read ("Izvezi stanice…"), and such
// a file read back as own stations ("Uvezi stanice…"). Written through the one safe writer;
// read through the program's playlist readers and their bounds. Any thread.

#include "playback/playlist.h"
#include "session/listenerstate.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// The format a file name asks for: .pls PLS, .xspf XSPF, anything else M3U (with #EXTINF
// names).
PlaylistFormat playlistFormatForName(const QString& fileName);
// The file name with the extension of an M3U added when it has none the export knows
// (.m3u, .m3u8, .pls, .xspf).
QString exportFileName(const QString& fileName);

// stations as a playlist of format (Pls, Xspf, else M3u), in their order, names as titles.
QByteArray stationPlaylist(const QList<RememberedStation>& stations, PlaylistFormat format);

// Writes stations to path in the format its name asks for; the reason when it cannot.
std::optional<QString> exportStations(const QString& path,
                                      const QList<RememberedStation>& stations);

// The entries of a playlist file at path (PLS, M3U, XSPF, ASX; at most
// PlaylistFetcher::MaxBytes, MaxPlaylistEntries entries); the reason when it is no playlist the
// program reads, or holds no stream address.
struct ImportedPlaylist {
    QList<PlaylistEntry> entries;
    QString reason; // empty when entries were read
};
ImportedPlaylist readStationPlaylist(const QString& path);
