#pragma once
// The rules of the station list file: sections, entry lines, markers and the INFO settings.

#include "directory/inifile.h"

#include <QList>
#include <QString>
#include <QStringList>

// Field n (from 0) of text cut at separator: the whole text between separator n and n+1,
// however long; empty beyond the last field.
QString ExtractField(const QString& text, int n, QChar separator);

inline constexpr QChar HeadingMarker = QChar(0x00A4); // byte 0xA4 in Windows-1250
inline constexpr QChar LinkMarker = QChar(0x2022);    // byte 0x95 in Windows-1250

enum class EntryKind { Station, Heading, Link };

// One row of the station list.
struct ListEntry {
    QString caption;
    QString link;
    int icon = 0; // 0 station, 1 heading, 2 web link
    EntryKind kind() const;
};

EntryKind entryKindOf(const QString& caption);
int iconFor(const QString& caption);

// The sections the player reads at start, in that order, and the seven categories.
const QStringList& stationSections();
const QStringList& categorySections();

// The rows of one section as the player reads them: caption before the first "=" ("• " put in
// front in section LINKS), "#" in the value read as "=", the link cut at the first "|".
QList<ListEntry> readSectionEntries(const IniFile& file, const QString& section);

struct InfoSettings {
    QString version; // Verzija
    QString news;    // Info
    QString notice;  // Poruka
    QString height;  // Visina
    QString width;   // Sirina
};
InfoSettings readInfoSettings(const IniFile& file);
