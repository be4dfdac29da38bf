#pragma once
// Finding stations by what the listener types, over every section of the start's list: a row
// matches when its caption (without the heading or web-link marker), its comment or the song
// the list server last found on air there (setSongs) holds the typed text, case and diacritics
// folded as the type-ahead folds them (base/textfold.h: "cup" finds "Ćuprija", đ typed as d or dj).
// The texts are folded once, when the search is made, so each typed letter costs one pass of plain
// substring tests, and a text that holds the one before it (the next letter typed) looks only among
// that one's matches. GUI thread.

#include "directory/stationdirectory.h"

#include <QHash>
#include <QList>
#include <QString>

class StationSearch {
public:
    StationSearch() = default;
    // The rows of directory's nine sections, in list order.
    explicit StationSearch(const StationDirectory& directory);

    // The songs on air by station link (the list server's states as they count now); a row
    // whose link has one matches by it too. Replaces the songs set before; the next find()
    // looks at every row again.
    void setSongs(const QHash<QString, QString>& songByLink);

    // The matching rows in list order. A heading shows when it matches itself or when a row
    // below it (up to the next heading of its section) matches, so a match keeps its heading
    // above it; a heading without a match is left out. Nothing for an empty or blank text.
    QList<Station> find(const QString& typed) const;
    // Rows searched.
    qsizetype size() const { return m_rows.size(); }

    // The folded form of text as the search compares it (ASCII lower-cased at once).
    static QString folded(const QString& text, bool digraphD = false);

private:
    struct Row {
        Station station;
        QString text;     // caption and comment as searched, unfolded
        QString song;     // the song on air; empty when none is known
        QString folded;   // caption, comment and song, đ as d
        QString foldedDj; // the same with đ as dj; empty when it has no đ
        int heading = -1; // the heading above it in its section; -1 when none
    };
    static void fold(Row& row);
    bool matches(const Row& row, const QString& wanted) const;

    QList<Row> m_rows;
    // The last search: its folded text and the rows that matched it themselves, in order.
    mutable QString m_lastWanted;
    mutable QList<int> m_lastMatched;
};

// Stepping through the stations of a view (the rows on screen), for the desktop's Next and
// Previous: from row from (-1: none) step stations on (negative: back), skipping headings and
// web links, wrapping at the ends. -1 when the view has no station; from itself when it is the
// only one. kindAt gives a row's kind. However many steps, at most two passes over the rows.
template <typename KindAt> int steppedStation(int rows, int from, int step, KindAt kindAt) {
    if (rows <= 0)
        return -1;
    if (from < 0 || from >= rows)
        from = step > 0 ? -1 : rows;
    const int direction = step < 0 ? -1 : 1;
    qint64 remaining = qMax<qint64>(1, step < 0 ? -qint64(step) : qint64(step));
    if (remaining > 1) {
        // Whole laps round the view come back where they began.
        qint64 stations = 0;
        for (int row = 0; row < rows; ++row)
            stations += kindAt(row) == EntryKind::Station ? 1 : 0;
        if (stations == 0)
            return -1;
        remaining = (remaining - 1) % stations + 1;
    }
    int row = from;
    for (qint64 i = 1; i <= 2 * qint64(rows); ++i) {
        row = ((row + direction) % rows + rows) % rows;
        if (kindAt(row) == EntryKind::Station && --remaining == 0)
            return row;
    }
    return -1;
}
