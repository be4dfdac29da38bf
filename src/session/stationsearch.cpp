#include "session/stationsearch.h"

#include "base/textfold.h"
#include "directory/listfile.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

namespace {

bool isAscii(QStringView text) {
    for (const QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

bool hasDj(QStringView text) {
    return text.contains(QChar(0x0111)) || text.contains(QChar(0x0110));
}

// A UTF-16 unit in the search's bytes (see FoldedTexts).
void appendUnit(QByteArray& out, char16_t unit) {
    if (unit < 0x80) {
        out.append(char(unit));
    } else if (unit < 0x800) {
        out.append(char(0xC0 | (unit >> 6)));
        out.append(char(0x80 | (unit & 0x3F)));
    } else {
        out.append(char(0xE0 | (unit >> 12)));
        out.append(char(0x80 | ((unit >> 6) & 0x3F)));
        out.append(char(0x80 | (unit & 0x3F)));
    }
}

void appendUnits(QByteArray& out, QStringView text) {
    for (const QChar c : text)
        appendUnit(out, c.unicode());
}

// Below U+0300 (Latin, with Latin-1 and Latin Extended A and B) no character is a mark and none
// combines with its neighbours when decomposed; a text of such characters alone folds character
// by character, each to what foldedForSearch makes of it on its own, looked up here instead of
// decomposing the whole text.
constexpr char16_t TableEnd = 0x0300;

struct FoldTable {
    // Each character's fold: at most two units, written in the search's bytes (six at most, so
    // six are copied whatever the length).
    std::array<std::array<char, 6>, TableEnd> bytes{};
    std::array<quint8, TableEnd> length{};
    FoldTable() {
        for (char16_t c = 0; c < TableEnd; ++c) {
            QByteArray out;
            appendUnits(out, foldedForSearch(QString(QChar(c))));
            Q_ASSERT(out.size() <= 6);
            std::memcpy(bytes[c].data(), out.constData(), size_t(out.size()));
            length[c] = quint8(out.size());
        }
    }
};

const FoldTable& foldTable() {
    static const FoldTable table;
    return table;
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

void StationSearch::FoldedTexts::reserve(qsizetype rows, qsizetype bytesPerRow) {
    m_rowTexts.reserve(size_t(rows));
    m_textEnds.reserve(size_t(rows));
    m_bytes.reserve(rows * bytesPerRow);
}

void StationSearch::FoldedTexts::addText(const QString& text, bool digraphD) {
    appendUnits(m_bytes, folded(text, digraphD));
    m_textEnds.push_back(quint32(m_bytes.size()));
}

bool StationSearch::FoldedTexts::addTabled(std::initializer_list<QStringView> parts) {
    qsizetype units = 0;
    bool dj = false;
    for (const QStringView part : parts) {
        for (const QChar c : part) {
            if (c.unicode() >= TableEnd)
                return false;
            dj = dj || c.unicode() == 0x0111 || c.unicode() == 0x0110;
        }
        units += part.size();
    }
    const FoldTable& table = foldTable();
    for (const bool digraphD : {false, true}) {
        if (digraphD && !dj)
            break;
        // Written in place: no unit folds to more than six bytes.
        const qsizetype used = m_bytes.size();
        m_bytes.resize(used + 6 * units);
        char* out = m_bytes.data() + used;
        for (const QStringView part : parts) {
            for (const QChar c : part) {
                const char16_t unit = c.unicode();
                if (digraphD && (unit == 0x0111 || unit == 0x0110)) {
                    *out++ = 'd';
                    *out++ = 'j';
                } else {
                    std::memcpy(out, table.bytes[unit].data(), 6);
                    out += table.length[unit];
                }
            }
        }
        m_bytes.resize(out - m_bytes.constData());
        m_textEnds.push_back(quint32(m_bytes.size()));
    }
    return true;
}

qsizetype StationSearch::FoldedTexts::addRow(QStringView caption, QStringView comment,
                                             QStringView song) {
    m_rowTexts.push_back(quint32(m_textEnds.size()));
    // The comment (and the song) on a line of its own: nothing typed holds a line break, so a
    // text never matches across the two.
    const QStringView lineBreak(u"\n");
    if (song.isNull() ? addTabled({caption, lineBreak, comment})
                      : addTabled({caption, lineBreak, comment, lineBreak, song}))
        return rows() - 1;
    QString text;
    text.append(caption).append(u'\n').append(comment);
    if (!song.isNull())
        text.append(u'\n').append(song);
    addText(text, false);
    if (hasDj(text))
        addText(text, true);
    return rows() - 1;
}

void StationSearch::FoldedTexts::squeeze() {
    m_bytes.squeeze();
    m_textEnds.shrink_to_fit();
    m_rowTexts.shrink_to_fit();
}

void StationSearch::FoldedTexts::clear() {
    m_bytes.clear();
    m_textEnds.clear();
    m_rowTexts.clear();
}

qsizetype StationSearch::FoldedTexts::bytes() const {
    return m_bytes.capacity() +
           qsizetype((m_textEnds.capacity() + m_rowTexts.capacity()) * sizeof(quint32));
}

bool StationSearch::FoldedTexts::matches(qsizetype row, QByteArrayView wanted) const {
    const size_t first = m_rowTexts[size_t(row)];
    const size_t last =
        size_t(row) + 1 < m_rowTexts.size() ? m_rowTexts[size_t(row) + 1] : m_textEnds.size();
    const char* data = m_bytes.constData();
    const std::string_view needle(wanted.data(), size_t(wanted.size()));
    for (size_t text = first; text < last; ++text) {
        const size_t begin = text == 0 ? 0 : m_textEnds[text - 1];
        const std::string_view haystack(data + begin, m_textEnds[text] - begin);
        if (haystack.find(needle) != std::string_view::npos)
            return true;
    }
    return false;
}

StationSearch::StationSearch(const StationDirectory& directory) {
    const qsizetype rows = directory.size();
    m_headings.reserve(size_t(rows));
    // Captions and comments of a list run to a few dozen characters; the buffer is squeezed to
    // what they take once all are in.
    m_texts.reserve(rows, 48);
    for (const QString& section : directory.shownSections()) {
        QList<Station> stations = directory.stations(section);
        const qsizetype first = size();
        m_sectionStarts.push_back(first);
        int heading = -1; // a section's first rows stand under no heading of another
        for (const Station& station : std::as_const(stations)) {
            m_texts.addRow(searchedCaption(station.caption), station.comment);
            if (station.kind == EntryKind::Heading) {
                heading = int(size());
                m_headings.push_back(-1);
            } else {
                m_headings.push_back(heading);
            }
        }
        m_sections.append(std::move(stations));
    }
    m_texts.squeeze();
}

qsizetype StationSearch::bytesHeld() const {
    return m_texts.bytes() + m_songTexts.bytes() +
           qsizetype(m_headings.capacity() * sizeof(qint32) +
                     m_sectionStarts.capacity() * sizeof(qsizetype)) +
           m_songRows.capacity() * qsizetype(2 * sizeof(qsizetype));
}

const Station& StationSearch::stationAt(qsizetype row) const {
    const auto after = std::upper_bound(m_sectionStarts.cbegin(), m_sectionStarts.cend(), row);
    const qsizetype section = (after - m_sectionStarts.cbegin()) - 1;
    return m_sections[section][row - m_sectionStarts[size_t(section)]];
}

void StationSearch::setSongs(const QHash<QString, QString>& songByLink) {
    m_songTexts.clear();
    m_songRows.clear();
    if (!songByLink.isEmpty()) {
        for (qsizetype row = 0; row < size(); ++row) {
            // Headings and web links play nothing.
            const Station& station = stationAt(row);
            if (station.kind != EntryKind::Station)
                continue;
            const auto song = songByLink.constFind(station.link);
            if (song == songByLink.cend() || song->isEmpty())
                continue;
            m_songRows.insert(
                row, m_songTexts.addRow(searchedCaption(station.caption), station.comment, *song));
        }
        m_songTexts.squeeze();
    }
    // A row may match now that did not match the last text, or the other way round.
    m_lastWanted.clear();
    m_lastMatched.clear();
}

bool StationSearch::matches(qsizetype row, QByteArrayView wanted) const {
    if (!m_songRows.isEmpty())
        if (const auto song = m_songRows.constFind(row); song != m_songRows.cend())
            return m_songTexts.matches(*song, wanted);
    return m_texts.matches(row, wanted);
}

QList<Station> StationSearch::find(const QString& typed) const {
    const QString wanted = folded(typed.trimmed());
    QList<Station> found;
    if (wanted.isEmpty())
        return found;
    QByteArray bytes;
    appendUnits(bytes, wanted);
    // A text that holds the last one matches only rows that matched that one.
    QList<int> matched;
    if (!m_lastWanted.isEmpty() && wanted.contains(m_lastWanted)) {
        for (const int i : std::as_const(m_lastMatched))
            if (matches(i, bytes))
                matched.append(i);
    } else {
        for (int i = 0; i < int(size()); ++i)
            if (matches(i, bytes))
                matched.append(i);
    }
    // Each match under the heading of its group, the heading once. The rows are counted first,
    // so the list is made at its size (a row is a hundred bytes, and a letter may match them all).
    const auto headingOf = [this](int i) {
        return stationAt(i).kind == EntryKind::Heading ? i : int(m_headings[size_t(i)]);
    };
    qsizetype rows = 0;
    int headingShown = -1;
    for (const int i : std::as_const(matched)) {
        const int heading = headingOf(i);
        rows += (heading >= 0 && heading != headingShown ? 1 : 0) + (heading != i ? 1 : 0);
        if (heading >= 0)
            headingShown = heading;
    }
    found.reserve(rows);
    headingShown = -1;
    for (const int i : std::as_const(matched)) {
        const int heading = headingOf(i);
        if (heading >= 0 && heading != headingShown) {
            found.append(stationAt(heading));
            headingShown = heading;
        }
        if (heading != i)
            found.append(stationAt(i));
    }
    m_lastWanted = wanted;
    m_lastMatched = std::move(matched);
    return found;
}
