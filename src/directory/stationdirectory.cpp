/*
 * Holds the list file's station sections as typed rows, so that later queries need no IniFile.
 * fromFile() fills the sections and an index from folded name to position; stations() finds a
 * section through that index, and sectionEntries() converts its result. The listener's own
 * stations are kept apart from the file's sections, and their heading row is made on each request.
 */
#include "directory/stationdirectory.h"

#include <utility>

namespace {

// The entries of one section read with the name given, typed.
QList<Station> readStations(const IniFile& file, const QString& section) {
    QList<ListEntry> entries = readSectionEntries(file, section);
    QList<Station> rows;
    rows.reserve(entries.size());
    for (ListEntry& entry : entries) {
        // Taken before the caption is moved out below, because kind() looks at its first
        // character.
        const EntryKind kind = entry.kind();
        rows.append(Station{section, std::move(entry.caption), std::move(entry.link),
                            std::move(entry.comment), kind});
    }
    return rows;
}

} // namespace

const QString StationDirectory::OwnSection = QStringLiteral("Moje stanice");

int Station::icon() const {
    return iconOf(kind);
}

StationDirectory StationDirectory::fromFile(const IniFile& file) {
    StationDirectory directory;
    // Set whatever the file holds, so a file without station sections still counts as read.
    directory.m_available = true;
    directory.m_info = readInfoSettings(file);
    // The nine station sections only, each by the program's own name of it, as the list asks
    // for it: INFO and other sections are not stations (INFO's values can be megabytes).
    for (const QString& name : stationSections()) {
        if (!file.hasSection(name))
            continue;
        // The size before the append is the position the new section will get, so these two lines
        // must stay in this order.
        directory.m_index.insert(asciiFolded(name), directory.m_sections.size());
        directory.m_sections.append(Section{name, readStations(file, name)});
    }
    return directory;
}

const StationDirectory::Section* StationDirectory::find(const QString& section) const {
    const auto found = m_index.constFind(asciiFolded(section));
    return found == m_index.constEnd() ? nullptr : &m_sections[*found];
}

void StationDirectory::setOwnStations(QList<Station> own) {
    for (Station& row : own) {
        // Overrides what the caller set, so an own station whose caption starts with a marker
        // still counts as a station.
        row.section = OwnSection;
        row.kind = EntryKind::Station;
    }
    m_own = std::move(own);
}

QStringList StationDirectory::shownSections() const {
    if (m_own.isEmpty())
        return stationSections();
    return QStringList{OwnSection} + stationSections();
}

QList<Station> StationDirectory::stations(const QString& section) const {
    // Matched exactly and before the index, so this name never reaches the file's sections.
    if (section == OwnSection) {
        if (m_own.isEmpty())
            return {};
        Station heading;
        heading.section = OwnSection;
        heading.caption = QChar(0x00A4) + QLatin1Char(' ') + OwnSection;
        heading.kind = EntryKind::Heading;
        return QList<Station>{heading} + m_own;
    }
    const Section* s = find(section);
    if (!s)
        return {};
    // Other sections return their stored rows in any case of the name, and those rows keep the
    // program's spelling in their section field.
    if (section == s->name || s->name != u"LINKS")
        return s->rows;
    // LINKS asked for in another case: read so, its captions have no prefix.
    QList<Station> rows = s->rows;
    for (Station& row : rows) {
        row.section = section;
        // Drops bullet and blank, then the kind is worked out anew: "• ¤ Rock" was a link and
        // becomes the heading "¤ Rock". Only the copy changes, not the stored rows.
        row.caption.remove(0, 2);
        row.kind = entryKindOf(row.caption);
    }
    return rows;
}

QList<ListEntry> StationDirectory::sectionEntries(const QString& section) const {
    QList<ListEntry> entries;
    const QList<Station> rows = stations(section);
    entries.reserve(rows.size());
    for (const Station& row : rows)
        entries.append(row.entry());
    return entries;
}

qsizetype StationDirectory::size() const {
    qsizetype count = 0;
    // Counts rows of every kind, headings and links too, but not the own stations.
    for (const QString& section : stationSections())
        if (const Section* s = find(section))
            count += s->rows.size();
    return count;
}
