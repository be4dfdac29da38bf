#pragma once
// Finding stations by what the listener types, over every section of the start's list: a row
// matches when its caption (without the heading or web-link marker), its comment or the song
// the list server last found on air there (setSongs) holds the typed text, case and diacritics
// folded as the type-ahead folds them (base/textfold.h: "cup" finds "Ćuprija", đ typed as d or dj).
// The texts are folded once, when the search is made, into one buffer for the whole list (a few
// dozen bytes a row, offsets into it instead of a string per row), so each typed letter costs one
// pass of plain byte substring tests, and a text that holds the one before it (the next letter
// typed) looks only among that one's matches. GUI thread.

#include "directory/stationdirectory.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>

#include <initializer_list>
#include <vector>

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
    qsizetype size() const { return qsizetype(m_headings.size()); }
    // Bytes the search keeps for its rows beyond the directory's own (the folded texts, their
    // offsets, the headings, the songs' texts).
    qsizetype bytesHeld() const;

    // The folded form of text as the search compares it (ASCII lower-cased at once).
    static QString folded(const QString& text, bool digraphD = false);

private:
    // Folded texts one after another in one buffer, each UTF-16 unit written in one to three
    // bytes (UTF-8's forms, a surrogate on its own like any other unit): a text holds another
    // exactly when its bytes hold the other's, since a unit's first byte is never another one's
    // later byte. A row has one text, or two (đ as d, then as dj).
    class FoldedTexts {
    public:
        // Room for rows rows of about bytesPerRow bytes each.
        void reserve(qsizetype rows, qsizetype bytesPerRow);
        // A row of caption, comment and song (none when null), each on a line of its own,
        // folded (and folded again with đ as dj when it has one). Returns its number.
        qsizetype addRow(QStringView caption, QStringView comment, QStringView song = {});
        // What is left over of the buffers goes back.
        void squeeze();
        bool matches(qsizetype row, QByteArrayView wanted) const;
        qsizetype rows() const { return qsizetype(m_rowTexts.size()); }
        qsizetype bytes() const;
        void clear();

    private:
        // text folded as folded(text, digraphD), as one more text of the last row.
        void addText(const QString& text, bool digraphD);
        // The parts as one text, folded a character at a time through a table (with a second
        // text for đ as dj when they hold one); false, and nothing added, when a character is
        // not in the table.
        bool addTabled(std::initializer_list<QStringView> parts);

        QByteArray m_bytes;
        std::vector<quint32> m_textEnds; // where each text ends in m_bytes
        std::vector<quint32> m_rowTexts; // each row's first text in m_textEnds
    };
    const Station& stationAt(qsizetype row) const;
    bool matches(qsizetype row, QByteArrayView wanted) const;

    // The nine sections' rows as the directory holds them (shared, not copied), and where each
    // section's rows begin in the search's numbering.
    QList<QList<Station>> m_sections;
    std::vector<qsizetype> m_sectionStarts;
    FoldedTexts m_texts;            // caption and comment of every row
    std::vector<qint32> m_headings; // the heading above each row in its section; -1 when none
    // The rows that have a song on air: caption, comment and song folded together, in place of
    // m_texts' row (m_songRows: row -> row of m_songTexts).
    FoldedTexts m_songTexts;
    QHash<qsizetype, qsizetype> m_songRows;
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
