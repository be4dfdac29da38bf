#pragma once
// The rules of the station list file: sections, entry lines, markers and the INFO settings.

#include "directory/inifile.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QtGlobal>

// Field n (from 0) of text cut at separator: the whole text between separator n and n+1,
// however long; with no separator, field 0 is the whole text; beyond the last field, empty.
QString ExtractField(const QString& text, int n, QChar separator);
QStringView extractFieldView(QStringView text, int n, QChar separator);

// The largest list file the program takes, downloaded (decoded) or read from disk. Real lists are
// tens of kilobytes (a few hundred stations); this leaves room for a thousand times that, while
// a list at the limit (about 350,000 short rows) keeps the program under 400 MB.
constexpr qint64 MaxListBytes = 16 * 1024 * 1024;

inline constexpr QChar HeadingMarker = QChar(0x00A4); // byte 0xA4 in Windows-1250
inline constexpr QChar LinkMarker = QChar(0x2022);    // byte 0x95 in Windows-1250
// Put in front of every caption of section LINKS: bullet and blank.
inline constexpr char16_t LinksPrefix[] = u"\u2022 ";

enum class EntryKind { Station, Heading, Link };

// One row of the station list.
struct ListEntry {
    QString caption;
    QString link;
    int icon = 0;    // 0 station, 1 heading, 2 web link
    QString comment; // what follows the link's "|" (up to the value's next "="); never read
    EntryKind kind() const;
};

// The kind from the caption's first character: U+00A4 heading, else U+2022 web link, else station.
EntryKind entryKindOf(QStringView caption);
// The row's icon in the list: 0 station, 1 heading, 2 web link.
int iconOf(EntryKind kind);
// iconOf(entryKindOf(caption)).
int iconFor(QStringView caption);

// The sections the player reads at start, in that order, and the seven categories.
const QStringList& stationSections();
const QStringList& categorySections();

// The rows of one section as the player reads them, from the section's "key=value" lines:
// caption = field 0 at "=" ("• " put in front when section is exactly "LINKS"); value = field 1
// at "=" with every "#" read as "="; link = field 0 of the value at "|"; comment = what follows
// that "|", as it stands.
QList<ListEntry> readSectionEntries(const IniFile& file, const QString& section);

// Whether file has a section the player reads (INFO or a station section), by the lookup rules
// of the sections themselves: what a server sends that has none (a login or maintenance page,
// an empty body) is no list.
bool holdsListSections(const IniFile& file);

// The five settings of section INFO, each empty when missing, and the station directory's server.
struct InfoSettings {
    QString version; // Verzija
    QString news;    // Info
    QString notice;  // Poruka
    QString height;  // Visina
    QString width;   // Sirina
    // Direktorij: the server of the world's station directory; null when the list names none
    // (the public one), empty when it switches the directory off.
    QString directory;
};
InfoSettings readInfoSettings(const IniFile& file);
