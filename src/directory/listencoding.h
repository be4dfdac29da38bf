#pragma once
// How the bytes of a list file become text, and back.

#include <QByteArray>
#include <QString>

enum class ListEncoding { Windows1250, Utf8, Utf16LE, Utf16BE };

struct DecodedList {
    QString text;
    ListEncoding encoding = ListEncoding::Windows1250;
};

// EF BB BF: UTF-8 (mark dropped); FF FE / FE FF: UTF-16 LE / BE; a file that is valid UTF-8
// throughout and holds a byte above 0x7F: UTF-8; anything else: Windows-1250, whose five
// undefined bytes decode to the code point of the same value.
DecodedList decodeListFile(const QByteArray& bytes);

// Text back into bytes of the given encoding (no mark); used to compare with byte fixtures.
QByteArray encodeListText(const QString& text, ListEncoding encoding);

QString decodeWindows1250(const QByteArray& bytes);
QByteArray encodeWindows1250(const QString& text);
