#pragma once
// Which addresses the program hands to the desktop's web browser: http and https only, so a
// downloaded list can never make the desktop open a local file or run a program.

#include <QString>
#include <QUrl>

// The address as the browser gets it: blanks around it dropped, what a strict parse refuses
// inside it (blanks, braces, carets, quotes, a "%" that starts no escape) percent-encoded, then
// parsed strictly. Invalid when the text does not start with http:// or https:// or names no
// host.
QUrl webAddress(const QString& text);

inline bool isWebAddress(const QString& text) {
    return webAddress(text).isValid();
}
