/*
 * Turns remembered stations into playlist text and reads such a file back as entries. On export
 * the path's suffix picks the format, the whole playlist is built in memory, and SafeFileWriter
 * puts it on disk in a single write. On import the suffix is not matched here: the file is checked
 * and read, then detectPlaylist and parsePlaylistEntries work from its bytes and URL. No state is
 * kept between calls, and a failure comes back as a text for the caller.
 */
#include "session/stationplaylist.h"
#include "base/logging.h"
#include "base/safefilewriter.h"
#include "playback/playlistfetcher.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace {

// A playlist line holds one name: line ends and other controls become blanks.
QByteArray oneLine(const QString& text) {
    QString line = text;
    // Each control becomes one blank, so CR LF gives two; a break left in a caption would start a
    // new line of the playlist.
    for (QChar& c : line)
        if (c.category() == QChar::Other_Control)
            c = u' ';
    return line.toUtf8();
}

// Controls go first, since XML 1.0 does not allow most of them even when escaped; then the markup
// characters are escaped.
QByteArray xmlText(const QString& text) {
    return QString::fromUtf8(oneLine(text)).toHtmlEscaped().toUtf8();
}

} // namespace

PlaylistFormat playlistFormatForName(const QString& fileName) {
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == QLatin1String("pls"))
        return PlaylistFormat::Pls;
    if (suffix == QLatin1String("xspf"))
        return PlaylistFormat::Xspf;
    // Names ending in .m3u8 and names without a suffix land here too.
    return PlaylistFormat::M3u;
}

QString exportFileName(const QString& fileName) {
    static const QStringList known = {QStringLiteral("m3u"), QStringLiteral("m3u8"),
                                      QStringLiteral("pls"), QStringLiteral("xspf")};
    // An unknown suffix is kept, not replaced: "Radio 101.5" has the suffix "5" and becomes "Radio
    // 101.5.m3u".
    return known.contains(QFileInfo(fileName).suffix().toLower())
               ? fileName
               : fileName + QStringLiteral(".m3u");
}

QByteArray stationPlaylist(const QList<RememberedStation>& stations, PlaylistFormat format) {
    QByteArray out;
    if (format == PlaylistFormat::Pls) {
        out = "[playlist]\n";
        int number = 0;
        for (const RememberedStation& station : stations) {
            // Counts before use, so entries start at File1 and number ends as the total written
            // below, 0 for an empty list.
            const QByteArray n = QByteArray::number(++number);
            out += "File" + n + '=' + oneLine(station.link) + '\n';
            out += "Title" + n + '=' + oneLine(station.caption) + '\n';
            out += "Length" + n + "=-1\n";
        }
        out += "NumberOfEntries=" + QByteArray::number(number) + "\nVersion=2\n";
    } else if (format == PlaylistFormat::Xspf) {
        out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\">\n  <trackList>\n";
        for (const RememberedStation& station : stations) {
            out += "    <track>\n      <location>" + xmlText(station.link) + "</location>\n";
            out += "      <title>" + xmlText(station.caption) + "</title>\n    </track>\n";
        }
        out += "  </trackList>\n</playlist>\n";
    } else {
        out = "#EXTM3U\n";
        // The length -1 marks a stream without a known end; the address must directly follow its
        // #EXTINF line.
        for (const RememberedStation& station : stations)
            out += "#EXTINF:-1," + oneLine(station.caption) + '\n' + oneLine(station.link) + '\n';
    }
    return out;
}

std::optional<QString> exportStations(const QString& path,
                                      const QList<RememberedStation>& stations) {
    SafeFileWriter writer(path, 0644);
    if (writer.write(stationPlaylist(stations, playlistFormatForName(path))))
        return std::nullopt;
    qCDebug(lcApp) << "stations not exported:" << writer.errorText();
    return writer.errorText();
}

ImportedPlaylist readStationPlaylist(const QString& path) {
    const QFileInfo info(path);
    // A FIFO or a device would block the read; a huge file is no playlist of stations.
    if (!info.isFile() || info.size() > PlaylistFetcher::MaxBytes)
        return {{}, QStringLiteral("Datoteka %1 nije lista stanica.").arg(info.fileName())};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {{}, QStringLiteral("Datoteka %1 se ne moze procitati.").arg(info.fileName())};
    // Bounded again, because the file may have grown since its size was checked.
    const QByteArray body = file.read(PlaylistFetcher::MaxBytes);
    const QUrl url = QUrl::fromLocalFile(info.absoluteFilePath());
    const QList<PlaylistEntry> entries =
        parsePlaylistEntries(detectPlaylist(QByteArray(), body, url), body, url);
    if (entries.isEmpty())
        return {{}, QStringLiteral("Datoteka %1 nema adresu stanice.").arg(info.fileName())};
    return {entries, QString()};
}
