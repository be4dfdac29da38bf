#include "directory/listencoding.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <array>
#include <cstring>

namespace {

// Code points of the bytes 0x80..0xFF. The five bytes Windows-1250 leaves undefined (81, 83,
// 88, 90, 98) stand for the C1 control of the same value, which no other byte takes, so the
// mapping stays one to one.
constexpr std::array<char16_t, 128> kHighHalf = {
    /* 80 */ 0x20AC, 0x0081, 0x201A, 0x0083, 0x201E, 0x2026, 0x2020, 0x2021,
    /* 88 */ 0x0088, 0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179,
    /* 90 */ 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    /* 98 */ 0x0098, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A,
    /* A0 */ 0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7,
    /* A8 */ 0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,
    /* B0 */ 0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
    /* B8 */ 0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C,
    /* C0 */ 0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,
    /* C8 */ 0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,
    /* D0 */ 0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,
    /* D8 */ 0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,
    /* E0 */ 0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,
    /* E8 */ 0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,
    /* F0 */ 0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,
    /* F8 */ 0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};

// Reverse of kHighHalf, indexed by code point up to the highest one in the table (U+2122);
// 0 means "not in Windows-1250".
struct ReverseTable {
    static constexpr char16_t kSize = 0x2123;
    std::array<unsigned char, kSize> bytes{};
    constexpr ReverseTable() {
        for (int b = 0; b < 0x80; ++b)
            bytes[b] = static_cast<unsigned char>(b);
        for (int i = 0; i < 128; ++i)
            bytes[kHighHalf[i]] = static_cast<unsigned char>(0x80 + i);
    }
};
constexpr ReverseTable kReverse;

// QString::fromUtf8 would drop a mark at the start; here the mark is already gone, and a second
// one is text that stays (a line behind it is no section head). Invalid bytes become U+FFFD.
QString decodeUtf8(QByteArrayView bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

QString decodeUtf16(QByteArrayView bytes, QStringDecoder::Encoding encoding) {
    QStringDecoder decoder(encoding, QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (bytes.size() % 2 != 0)
        text += QChar(QChar::ReplacementCharacter); // an odd last byte is not silently lost
    return text;
}

bool hasByteAbove7F(QByteArrayView bytes) {
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) > 0x7F)
            return true;
    }
    return false;
}

} // namespace

bool isValidUtf8(QByteArrayView bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = p + bytes.size();
    while (p < end) {
        // Plain ASCII eight bytes at a time: lists are mostly ASCII.
        while (end - p >= 8) {
            quint64 word;
            std::memcpy(&word, p, 8);
            if (word & 0x8080808080808080ULL)
                break;
            p += 8;
        }
        if (p == end)
            break;
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int follow;
        unsigned char low = 0x80, high = 0xBF; // allowed range of the first continuation byte
        if (c >= 0xC2 && c <= 0xDF) {
            follow = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            follow = 2;
            if (c == 0xE0)
                low = 0xA0; // overlong
            else if (c == 0xED)
                high = 0x9F; // surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            follow = 3;
            if (c == 0xF0)
                low = 0x90; // overlong
            else if (c == 0xF4)
                high = 0x8F; // above U+10FFFF
        } else {
            return false;
        }
        if (end - p <= follow)
            return false;
        if (p[1] < low || p[1] > high)
            return false;
        for (int i = 2; i <= follow; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
        }
        p += follow + 1;
    }
    return true;
}

QString decodeWindows1250(QByteArrayView bytes) {
    QString text(bytes.size(), Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const unsigned char b = in[i];
        out[i] = b < 0x80 ? char16_t(b) : kHighHalf[b - 0x80];
    }
    return text;
}

QByteArray encodeWindows1250(const QString& text) {
    QByteArray bytes(text.size(), Qt::Uninitialized);
    char* out = bytes.data();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        const unsigned char b = u < ReverseTable::kSize ? kReverse.bytes[u] : 0;
        out[i] = static_cast<char>(b != 0 || u == 0 ? b : '?');
    }
    return bytes;
}

DecodedList decodeListFile(QByteArrayView bytes) {
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return {decodeUtf8(bytes.sliced(3)), ListEncoding::Utf8};
    if (bytes.startsWith("\xFF\xFE"))
        return {decodeUtf16(bytes.sliced(2), QStringDecoder::Utf16LE), ListEncoding::Utf16LE};
    if (bytes.startsWith("\xFE\xFF"))
        return {decodeUtf16(bytes.sliced(2), QStringDecoder::Utf16BE), ListEncoding::Utf16BE};
    if (hasByteAbove7F(bytes) && isValidUtf8(bytes))
        return {decodeUtf8(bytes), ListEncoding::Utf8};
    return {decodeWindows1250(bytes), ListEncoding::Windows1250};
}

QByteArray encodeListText(const QString& text, ListEncoding encoding) {
    switch (encoding) {
    case ListEncoding::Windows1250:
        return encodeWindows1250(text);
    case ListEncoding::Utf8:
        return text.toUtf8();
    case ListEncoding::Utf16LE:
        return QStringEncoder(QStringEncoder::Utf16LE).encode(text);
    case ListEncoding::Utf16BE:
        return QStringEncoder(QStringEncoder::Utf16BE).encode(text);
    }
    return {};
}

QString listEncodingName(ListEncoding encoding) {
    switch (encoding) {
    case ListEncoding::Windows1250:
        return QStringLiteral("Windows-1250");
    case ListEncoding::Utf8:
        return QStringLiteral("UTF-8");
    case ListEncoding::Utf16LE:
        return QStringLiteral("UTF-16LE");
    case ListEncoding::Utf16BE:
        return QStringLiteral("UTF-16BE");
    }
    return {};
}
