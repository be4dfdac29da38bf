#pragma once
// The rules of the station list file: sections, entry lines, markers and the INFO settings.

#include "directory/inifile.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QtGlobal>

// The most bytes a list file may have, read from the list server or from disk. A real list is
// tens of kilobytes; anything near this is no list but a fault or an attack, and is refused
// before it is held in memory.
constexpr qint64 MaxListBytes = 32 * 1024 * 1024;

// Field n (from 0) of text cut at separator: the whole text between separator n and n+1,
// however long; with no separator, field 0 is the whole text; beyond the last field, empty.
QString ExtractField(const QString& text, int n, QChar separator);
QStringView extractFieldView(QStringView text, int n, QChar separator);

inline constexpr QChar HeadingMarker = QChar(0x00A4); // byte 0xA4 in Windows-1250
inline constexpr QChar LinkMarker = QChar(0x2022);    // byte 0x95 in Windows-1250
// Put in front of every caption of section LINKS: bullet and blank.
inline constexpr char16_t LinksPrefix[] = u"\u2022 ";

enum class EntryKind { Station, Heading, Link };

// One row of the station list.
struct ListEntry {
    QString caption;
    QString link;
    int icon = 0; // 0 station, 1 heading, 2 web link
    EntryKind kind() const;
};

// The kind from the caption's first character: U+00A4 heading, else U+2022 web link, else station.
EntryKind entryKindOf(QStringView caption);
int iconFor(QStringView caption);

// The sections the player reads at start, in that order, and the seven categories.
const QStringList& stationSections();
const QStringList& categorySections();

// The rows of one section as the player reads them, from the section's "key=value" lines:
// caption = field 0 at "=" ("• " put in front when section is exactly "LINKS"); value = field 1
// at "=" with every "#" read as "="; link = field 0 of the value at "|".
QList<ListEntry> readSectionEntries(const IniFile& file, const QString& section);

// The five settings of section INFO, each empty when missing.
struct InfoSettings {
    QString version; // Verzija
    QString news;    // Info
    QString notice;  // Poruka
    QString height;  // Visina
    QString width;   // Sirina
};
InfoSettings readInfoSettings(const IniFile& file);
