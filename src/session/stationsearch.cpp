#include "session/stationsearch.h"

#include "base/textfold.h"
#include "directory/listfile.h"

namespace {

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
    for (const QString& section : directory.shownSections()) {
        int heading = -1; // a section's first rows stand under no heading of another
        for (const Station& station : directory.stations(section)) {
            // The comment apart from the caption: a text never matches across the two.
            Row row{station,
                    searchedCaption(station.caption).toString() + QChar(u'\n') + station.comment,
                    QString(),
                    QString(),
                    QString(),
                    heading};
            fold(row);
            if (station.kind == EntryKind::Heading) {
                heading = int(m_rows.size());
                row.heading = -1;
            }
            m_rows.append(std::move(row));
        }
    }
}

void StationSearch::fold(Row& row) {
    // The song on a line of its own, as the comment is: nothing typed holds a line break.
    const QString text = row.song.isEmpty() ? row.text : row.text + QChar(u'\n') + row.song;
    row.folded = folded(text);
    row.foldedDj.clear();
    if (text.contains(QChar(0x0111)) || text.contains(QChar(0x0110)))
        row.foldedDj = folded(text, true);
}

void StationSearch::setSongs(const QHash<QString, QString>& songByLink) {
    for (Row& row : m_rows) {
        // Headings and web links play nothing; only a row that had or gets a song is folded anew.
        const QString song =
            row.station.kind == EntryKind::Station ? songByLink.value(row.station.link) : QString();
        if (song == row.song)
            continue;
        row.song = song;
        fold(row);
    }
    // A row may match now that did not match the last text, or the other way round.
    m_lastWanted.clear();
    m_lastMatched.clear();
}

bool StationSearch::matches(const Row& row, const QString& wanted) const {
    return row.folded.contains(wanted) ||
           (!row.foldedDj.isEmpty() && row.foldedDj.contains(wanted));
}

QList<Station> StationSearch::find(const QString& typed) const {
    const QString wanted = folded(typed.trimmed());
    QList<Station> found;
    if (wanted.isEmpty())
        return found;
    // A text that holds the last one matches only rows that matched that one.
    QList<int> matched;
    if (!m_lastWanted.isEmpty() && wanted.contains(m_lastWanted)) {
        for (const int i : std::as_const(m_lastMatched))
            if (matches(m_rows[i], wanted))
                matched.append(i);
    } else {
        for (int i = 0; i < int(m_rows.size()); ++i)
            if (matches(m_rows[i], wanted))
                matched.append(i);
    }
    // Each match under the heading of its group, the heading once.
    // Room for a heading above every match: the rows are never copied twice.
    found.reserve(2 * matched.size());
    int headingShown = -1;
    for (const int i : std::as_const(matched)) {
        const Row& row = m_rows[i];
        const int heading = row.station.kind == EntryKind::Heading ? i : row.heading;
        if (heading >= 0 && heading != headingShown) {
            found.append(m_rows[heading].station);
            headingShown = heading;
        }
        if (heading != i)
            found.append(row.station);
    }
    m_lastWanted = wanted;
    m_lastMatched = std::move(matched);
    return found;
}
