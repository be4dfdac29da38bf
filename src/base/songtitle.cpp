#include "base/songtitle.h"

#include <cstring>

QString boundedSongTitle(const QString& title) {
    QString text = title.trimmed();
    if (text.size() <= SongTitleLongest)
        return text;
    qsizetype end = SongTitleLongest;
    // Not between the two halves of a character beyond the basic plane.
    if (text.at(end - 1).isHighSurrogate() && text.at(end).isLowSurrogate())
        --end;
    text.truncate(end);
    return text.trimmed();
}

QString boundedSongTitle(const char* utf8) {
    if (!utf8)
        return {};
    // A UTF-16 unit comes from at least one byte: more than four bytes a character (and some
    // blanks trimmed off the front) are never needed.
    constexpr size_t Read = size_t(SongTitleLongest) * 4 + 4096;
    const size_t length = strnlen(utf8, Read);
    QString text = QString::fromUtf8(utf8, qsizetype(length));
    if (length == Read) {
        // Cut inside a character: its broken tail is not part of the title.
        while (!text.isEmpty() && text.back() == QChar::ReplacementCharacter)
            text.chop(1);
    }
    return boundedSongTitle(text);
}
