#pragma once
// The one bound of a song's title, applied where a title comes in from a stream (ICY
// StreamTitle, an Ogg or other comment, a tag): before it reaches the caption, a tooltip, the
// media controls, a notification, the history, a recording's file name or the station states'
// document. ICY titles stay below 4 KB by their protocol; a comment of a chained Ogg stream has
// no such bound (a title of a megabyte held the GUI thread seconds in a tooltip's layout).
// Any thread.

#include <QString>

// Characters of a title kept at most.
inline constexpr qsizetype SongTitleLongest = 1024;

// title trimmed and cut to SongTitleLongest characters, never inside a surrogate pair.
QString boundedSongTitle(const QString& title);
// The same from UTF-8 bytes (a tag's string): decodes no more of them than can be kept.
QString boundedSongTitle(const char* utf8);
