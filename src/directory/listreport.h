#pragma once
// What lumra-radio-list prints about a list file: the INFO settings and the rows of the
// sections exactly as the player reads them, as TSV for scripts or as a table for people, and
// warnings about what the player will not show.

#include "directory/inifile.h"
#include "directory/listfile.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

// "station", "heading", "link".
QString entryKindName(EntryKind kind);

// Every character below U+0020, from U+007F to U+009F, and the backslash as \xNN (two
// lower-case hex digits of the code point); everything else unchanged.
QString escapeReportText(QStringView text);

// INFO<TAB>KEY<TAB>VALUE for Verzija, Info, Poruka, Visina, Sirina (always five lines), then
// SECTION<TAB>KIND<TAB>CAPTION<TAB>LINK per row, sections in the given order, as UTF-8.
QByteArray formatListTsv(const IniFile& file, const QStringList& sections);

// The same content as aligned columns, with the file's encoding and a count per section.
QString formatListTable(const IniFile& file, const QStringList& sections);

// One message per thing in the file the player will not show, in file order, each starting
// with its line number ("12: ..."): lines without "=", empty keys, repeated section heads,
// sections other than INFO and the nine station sections, key lines before the first head.
QStringList listWarnings(const IniFile& file);
