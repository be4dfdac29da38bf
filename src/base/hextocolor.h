#pragma once
// HTML-style colour text to a colour value: red in the low byte, blue in the high byte.

#include <QString>
#include <QtGlobal>

// "#ff9900" and "ff9900" both give 0x0099FF. Each pair of digits goes through StrToInt with a
// "$" in front, so a bad pair raises its conversion error.
quint32 HexToColor(const QString& text);
