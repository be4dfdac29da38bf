#pragma once
// How the bytes of a list file become text, and back. Old lists are Windows-1250 (the region's
// ANSI code page); lists saved by today's editors are UTF-8, with or without a mark.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

enum class ListEncoding { Windows1250, Utf8, Utf16LE, Utf16BE };

struct DecodedList {
    QString text;
    ListEncoding encoding = ListEncoding::Windows1250;
};

// EF BB BF: UTF-8 (mark dropped, invalid sequences become U+FFFD); FF FE / FE FF: UTF-16 LE / BE
// (mark dropped); a file that is valid UTF-8 throughout and holds a byte above 0x7F: UTF-8;
// anything else: Windows-1250, whose five undefined bytes decode to the code point of the same
// value, so that every byte string decodes and encodes back unchanged.
DecodedList decodeListFile(QByteArrayView bytes);

// Text back into bytes of the given encoding, without a mark.
QByteArray encodeListText(const QString& text, ListEncoding encoding);

// "Windows-1250", "UTF-8", "UTF-16LE", "UTF-16BE".
QString listEncodingName(ListEncoding encoding);

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, nothing cut off.
bool isValidUtf8(QByteArrayView bytes);

QString decodeWindows1250(QByteArrayView bytes);
// Characters Windows-1250 cannot hold become '?'.
QByteArray encodeWindows1250(const QString& text);
