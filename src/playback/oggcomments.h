#pragma once
// The tags of an Ogg recording: the header pages of a chain (Vorbis or Opus, as the stream
// sent them) with ARTIST, TITLE and ALBUM set in the comment packet, every other comment kept,
// and laid out in as many pages as before, so that the stream's own pages after them go on
// with the page numbers they carry.
//
// Pure functions; any thread.

#include <QByteArray>
#include <QString>

namespace OggComments {

// headers with the tags set (an empty value takes the tag out); headers unchanged when they
// are not one chain's Vorbis or Opus headers or the tags do not fit in as many pages.
QByteArray retag(const QByteArray& headers, const QString& artist, const QString& title,
                 const QString& album);

} // namespace OggComments
