#pragma once
// The station list of one start: the list file read once into typed stations, section by
// section, and the INFO settings beside them. The window's list shows a section's rows from
// here; nothing reads the file again until the saved copy is replaced (the next start's
// download). Used on the GUI thread only. A copy is cheap: the rows are shared until one side
// changes.

#include "directory/listfile.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// One entry line of a station section, cut by the list file's rules.
struct Station {
    QString section; // the section it stands in, by the name it was read with ("BiH")
    QString caption; // as the list shows it: "• " in front in section LINKS
    QString link;    // "#" read as "=", cut at the first "|"
    QString comment; // what follows that "|" (up to the value's next "="); the player reads none
    EntryKind kind = EntryKind::Station;

    int icon() const;
    // The row as the list shows it.
    ListEntry entry() const { return ListEntry{caption, link, icon(), comment}; }
};

class StationDirectory {
public:
    // The section of the listener's own stations (added by address, kept in the listener's
    // state, not in the list file): shown first, under the heading "¤ Moje stanice".
    static const QString OwnSection;

    // No list: no sections, empty settings.
    StationDirectory() = default;
    // The nine station sections of file (stationSections()), each in file order, and its INFO
    // settings. Other sections are not read.
    static StationDirectory fromFile(const IniFile& file);

    // Whether a list file was read (a start without one has an empty directory).
    bool isAvailable() const { return m_available; }
    const InfoSettings& info() const { return m_info; }

    // The stations of section, in file order, by the file's lookup rule (ASCII case ignored, the
    // first head of a name counts). "LINKS" in another case is the same section, but its
    // captions then lack the "• ", as a read of the file by that name gives them.
    QList<Station> stations(const QString& section) const;
    // The rows of a station section exactly as readSectionEntries() gives them over the same
    // file; none for a section the file does not have or that is not one of the nine.
    QList<ListEntry> sectionEntries(const QString& section) const;
    // The listener's own stations (section OwnSection, kind Station); none: the section is not
    // there at all. stations(OwnSection) gives them under their heading.
    void setOwnStations(QList<Station> own);
    const QList<Station>& ownStations() const { return m_own; }
    // The sections shown in the view of all stations and searched, in order: OwnSection first
    // while there are own stations, then the nine of stationSections().
    QStringList shownSections() const;

    // How many stations the nine sections the program shows hold together.
    qsizetype size() const;

private:
    struct Section {
        QString name;        // the program's name of it, which its rows were read with
        QList<Station> rows; // in file order
    };
    const Section* find(const QString& section) const;

    QList<Section> m_sections;
    QHash<QString, qsizetype> m_index; // ASCII-folded name -> section
    InfoSettings m_info;
    QList<Station> m_own; // without their heading
    bool m_available = false;
};
