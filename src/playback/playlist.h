#pragma once
// Station links that lead to a playlist instead of a stream: telling the two apart by what the
// server sends (servers often name one after the other), and reading the stream addresses out of
// a fetched playlist.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

enum class PlaylistFormat {
    None, // not a playlist: the link is played as it stands
    Pls,
    M3u,
    Hls, // an M3U of the HTTP live-streaming kind: GStreamer plays the link itself
    Asx,
    Xspf,
};

// Entries read from one playlist at most, in its order (usable or not). A station's playlist
// lists a handful of mirrors; this leaves ample room for the largest real ones while a hostile
// playlist of many thousands of lines costs no more than a real one.
constexpr int MaxPlaylistEntries = 100;

// Whether address is a stream on the net that the player may open: a scheme of the allowlist
// (http, https, mms, mmsh, rtsp, rtmp, rtmps, icy, icyx) and a host. Station links and
// playlist entries alike: never a local file, a page, a listening socket or a descriptor.
bool isNetworkStreamAddress(const QUrl& address);

// Whether link's path ends like a playlist file; such a link is fetched before anything plays.
bool hasPlaylistExtension(const QUrl& link);

// What a server's answer to link is. contentType is the Content-Type header as sent (empty when
// none), head the first bytes of the body or all of it: the bytes decide first, then the
// content type, and the link's extension only where the type says nothing.
PlaylistFormat detectPlaylist(const QByteArray& contentType, const QByteArray& head,
                              const QUrl& link);

// Whether these bytes can be the beginning of a text (a stream's bytes cannot).
bool looksLikeText(const QByteArray& head);

// The stream addresses of a playlist, in its order, relative ones resolved against base (the
// playlist's final address, after redirects); entries that are no network stream address
// (isNetworkStreamAddress) are left out, and so is everything after the first
// MaxPlaylistEntries entries. Empty for None and Hls.
QStringList parsePlaylist(PlaylistFormat format, const QByteArray& body, const QUrl& base);

// One entry of a playlist: its stream address and the title the playlist gives it (PLS TitleN,
// M3U #EXTINF, ASX and XSPF title; empty when none), cut to MaxPlaylistTitle characters.
struct PlaylistEntry {
    QString address;
    QString title;
};
constexpr qsizetype MaxPlaylistTitle = 200;

// parsePlaylist() with each entry's title.
QList<PlaylistEntry> parsePlaylistEntries(PlaylistFormat format, const QByteArray& body,
                                          const QUrl& base);

// The file entries of a PLS playlist in the order of their numbers.
QStringList parsePls(const QByteArray& body);

// What the program opens from outside its list (a start's command line, the desktop's media
// controls, a file the file manager opens with it): the stream schemes above and local playlist
// files, by scheme and by media type (SupportedUriSchemes, SupportedMimeTypes; the desktop entry
// lists the same types).
QStringList outsideUriSchemes();
QStringList outsideMimeTypes();
