#include "session/stationsearch.h"

#include "base/textfold.h"
#include "directory/listfile.h"

namespace {

// The caption without its heading (¤) or web-link (•) marker and the blanks after it.
QStringView searchedCaption(const QString& caption) {
    qsizetype start = 0;
    while (start < caption.size() &&
           (caption.at(start) == QChar(0x00A4) || caption.at(start) == QChar(0x2022) ||
            caption.at(start).isSpace()))
        ++start;
    return QStringView(caption).sliced(start);
}

bool isAscii(QStringView text) {
    for (const QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

} // namespace

QString StationSearch::folded(const QString& text, bool digraphD) {
    if (!isAscii(text))
        return foldedForSearch(text, digraphD);
    // ASCII has no marks to drop: lower case is the whole fold, at a fraction of the cost.
    QString out = text;
    for (QChar& c : out)
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + (u'a' - u'A'));
    return out;
}

StationSearch::StationSearch(const StationDirectory& directory) {
    m_rows.reserve(directory.size());
    int group = 0;
    for (const QString& section : stationSections()) {
        ++group; // a section's first rows stand under no heading of another
        for (const Station& station : directory.stations(section)) {
            if (station.kind == EntryKind::Heading)
                ++group;
            // The comment apart from the caption: a text never matches across the two.
            const QString text =
                searchedCaption(station.caption).toString() + QChar(u'\n') + station.comment;
            Row row{station, folded(text), QString(), group};
            if (text.contains(QChar(0x0111)) || text.contains(QChar(0x0110)))
                row.foldedDj = folded(text, true);
            m_rows.append(std::move(row));
        }
    }
}

QList<Station> StationSearch::find(const QString& typed) const {
    const QString wanted = folded(typed.trimmed());
    QList<Station> found;
    if (wanted.isEmpty())
        return found;
    // The heading of the group a match is in, when it is not shown yet.
    const Row* heading = nullptr;
    int headingGroup = -1;
    int shownGroup = -1;
    for (const Row& row : m_rows) {
        const bool matches = row.folded.contains(wanted) ||
                             (!row.foldedDj.isEmpty() && row.foldedDj.contains(wanted));
        if (row.station.kind == EntryKind::Heading) {
            heading = &row;
            headingGroup = row.group;
            if (matches) {
                found.append(row.station);
                shownGroup = row.group;
            }
            continue;
        }
        if (!matches)
            continue;
        if (heading && headingGroup == row.group && shownGroup != row.group) {
            found.append(heading->station);
            shownGroup = row.group;
        }
        found.append(row.station);
    }
    return found;
}
