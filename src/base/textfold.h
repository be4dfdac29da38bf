#pragma once
// Text folded for finding a row by what the listener types: lower case, without diacritics,
// so "cup" finds "Ćuprija" and "sljivo" finds "Šljivo".

#include <QString>
#include <QStringView>

// Case-folded, every letter without its marks (č ć → c, š → s, ž → z, é → e). đ, which has no
// marks to drop, becomes d, or dj when digraphD is set (both spellings are written).
QString foldedForSearch(const QString& text, bool digraphD = false);

// Whether typed, folded, starts caption folded either way (đ as d or as dj).
bool startsWithFolded(const QString& caption, const QString& typed);

// The caption as it is searched: without the heading (¤) or web-link (•) marker in front and
// the blanks after it.
QStringView searchedCaption(QStringView caption);
