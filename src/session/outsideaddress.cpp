#include "session/outsideaddress.h"
#include "base/logging.h"
#include "playback/playlist.h"
#include "playback/playlistfetcher.h"
#include "session/listenerstate.h"
#include "session/ownstations.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace {

// A caption never starts with the marks of a heading or a web link: the row would be one.
QString stationCaption(QString caption) {
    while (!caption.isEmpty() && (caption.front() == QChar(0x00A4) ||
                                  caption.front() == QChar(0x2022) || caption.front().isSpace()))
        caption.remove(0, 1);
    return caption.left(ListenerState::LongestField - 1);
}

OutsideStation refused(const QString& reason) {
    return OutsideStation{ListEntry{}, reason};
}

OutsideStation fromPlaylistFile(const QUrl& url) {
    const QString path = url.toLocalFile();
    const QFileInfo info(path);
    // A FIFO or a device would block the read; a huge file is no station's playlist.
    if (!info.isFile() || info.size() > PlaylistFetcher::MaxBytes)
        return refused(QStringLiteral("Datoteka %1 nije lista stanica.").arg(info.fileName()));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return refused(QStringLiteral("Datoteka %1 se ne moze procitati.").arg(info.fileName()));
    const QByteArray body = file.read(PlaylistFetcher::MaxBytes);
    const PlaylistFormat format = detectPlaylist(QByteArray(), body, url);
    const QStringList streams = parsePlaylist(format, body, url);
    if (streams.isEmpty()) {
        qCDebug(lcPlayback) << "no stream address in the playlist file" << path;
        return refused(QStringLiteral("Datoteka %1 nema adresu stanice.").arg(info.fileName()));
    }
    const QString caption = stationCaption(info.completeBaseName());
    ListEntry entry;
    entry.caption = caption.isEmpty() ? streams.first() : caption;
    entry.link = streams.first();
    return OutsideStation{entry, QString()};
}

} // namespace

OutsideStation stationForOutsideAddress(const QString& address) {
    const QString text = address.trimmed();
    if (text.isEmpty())
        return refused(QStringLiteral("Adresa je prazna."));
    if (text.size() > ListenerState::LongestField)
        return refused(
            QStringLiteral("Adresa je duza od %1 znakova.").arg(ListenerState::LongestField));
    const QUrl url(text, QUrl::TolerantMode);
    if (url.isLocalFile())
        return fromPlaylistFile(url);
    if (!isNetworkStreamAddress(url))
        return refused(QStringLiteral("Adresa %1 nije adresa stanice.").arg(text));
    // The station is named by where it streams from, as a listener would read it.
    ListEntry entry;
    entry.caption = captionForAddress(text);
    entry.link = text;
    return OutsideStation{entry, QString()};
}
