#pragma once
// Text to integer in the notation the list file uses for window sizes and colours.

#include <QString>

// Optional leading blanks and one sign, then decimal digits, or hexadecimal digits after "$",
// "x", "X", "0x" or "0X"; nothing may follow; 32-bit signed range.
// Throws RadioError "'TEXT' is not a valid integer value" otherwise.
int StrToInt(const QString& text);
