#pragma once
// What a stream tells of itself, read one way wherever the program reads it: the engine (the
// status line's bit rate, the song on air), the recorder (where a song's file ends) and the list
// check (its report). Plain functions on GStreamer's tags and souphttpsrc's header texts; any
// thread.

#include <QString>

#include <glib.h>

#include <optional>

typedef struct _GstTagList GstTagList;

// The bit rate as the player picks it, in bits per second: the stream's nominal rate, else the
// measured one, else the server's icy-br (kilobits); 0 when none tells; at most INT_MAX.
int chosenBitRate(guint nominal, guint current, guint icyKbits);
// The leading decimal digits of an icy-br header ("128", "128,128", " 64"), blanks and tabs
// before them skipped; 0 when there are none.
guint icyKbitsOf(const char* text);
// The song a stream names in tags (icydemux hands StreamTitle on as the title; Ogg and the like
// tag it themselves), blanks around it trimmed and cut to SongTitleLongest (boundedSongTitle());
// none when the tags name no title.
std::optional<QString> songTitleOf(const GstTagList* tags);
