/*
 * Turns free text from a station into single path components and picks the folder recordings go
 * under. Station folder, song part and extension all pass through the same cleaning before they
 * are joined to a path, while splitting a title for the tags works on the raw text.
 */
#include "playback/recordingnames.h"

#include "base/userdirs.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace RecordingNames {

namespace {

bool refused(char32_t c) {
    switch (c) {
    case U'/':
    case U'\\':
    case U':':
    case U'*':
    case U'?':
    case U'"':
    case U'<':
    case U'>':
    case U'|':
        return true;
    default:
        // C0 and C1 control characters, DEL; NUL among them.
        return c < 0x20 || (c >= 0x7f && c <= 0x9f);
    }
}

bool trimmed(char32_t c) {
    return c == U'.' || c == U' ' || c == U'\t' || c == 0xa0 || c == 0x3000;
}

int utf8Length(char32_t c) {
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

} // namespace

// Works on whole code points, so the cut never splits a surrogate pair. Leading blanks go before
// the counting and use up none of maxBytes.
QString safePart(const QString& text, int maxBytes) {
    QList<char32_t> chars;
    for (const char32_t c : text.toUcs4())
        chars.append(refused(c) ? U'_' : c);
    qsizetype first = 0;
    while (first < chars.size() && trimmed(chars[first]))
        ++first;
    QString out;
    int bytes = 0;
    for (qsizetype i = first; i < chars.size(); ++i) {
        const int length = utf8Length(chars[i]);
        // With 199 of 200 bytes used, a two-byte letter ends the text here.
        if (bytes + length > maxBytes)
            break;
        bytes += length;
        out += QString::fromUcs4(&chars[i], 1);
    }
    // Trailing dots and blanks: FAT and NTFS (a USB stick, a shared drive) drop or refuse them.
    while (!out.isEmpty() && trimmed(out.back().unicode()))
        out.chop(1);
    return out;
}

QString stationFolder(const QString& station) {
    const QString part = safePart(station);
    // A station called ".." trims to nothing, so it cannot lead to the parent folder.
    return part.isEmpty() ? QStringLiteral("Stanica") : part;
}

QString fileName(const QDateTime& start, const QString& song, const QString& extension, int copy) {
    QString name = start.toString(QStringLiteral("yyyy-MM-dd HH.mm.ss"));
    const QString part = safePart(song);
    if (!part.isEmpty())
        name += QLatin1Char(' ') + part;
    if (copy > 1)
        name += QStringLiteral(" (%1)").arg(copy);
    // Up to copy 999 this is at most 19 + 1 + 200 + 6 + 1 + 8 = 235 bytes.
    return name + QLatin1Char('.') + safePart(extension, 8);
}

QString defaultFolder() {
    const QString home = QDir::homePath();
    QString music = qEnvironmentVariable("XDG_MUSIC_DIR");
    // An unset or relative value is passed over.
    if (!QDir::isAbsolutePath(music)) {
        music = userDir(QStringLiteral("XDG_MUSIC_DIR"));
    }
    if (music.isEmpty())
        music = home + QStringLiteral("/Music");
    return QDir::cleanPath(music) + QStringLiteral("/Lumra Radio");
}

SongParts songParts(const QString& song) {
    static const QString separator = QStringLiteral(" - ");
    const qsizetype at = song.indexOf(separator);
    // Searching from at + 1 also finds an overlapping separator: "A - - B" has them at 1 and 3, so
    // it stays whole.
    if (at <= 0 || song.indexOf(separator, at + 1) >= 0 || at + separator.size() >= song.size())
        return {QString(), song};
    const QString artist = song.left(at).trimmed();
    const QString title = song.mid(at + separator.size()).trimmed();
    if (artist.isEmpty() || title.isEmpty())
        return {QString(), song};
    return {artist, title};
}

} // namespace RecordingNames
