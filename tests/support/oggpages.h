#pragma once
// Ogg pages built byte by byte, checksum and all, for chains the tests and benchmarks hand to
// the recorder.

#include <QByteArray>
#include <QtEndian>

#include <utility>

// One Ogg page of packet (whole, under 255 * 255 bytes), its checksum made.
inline QByteArray oggPage(quint32 serial, quint32 sequence, qint64 granule, bool bos,
                          const QByteArray& packet) {
    QByteArray page("OggS", 4);
    page += char(0);
    page += char(bos ? 2 : 0);
    char field[8];
    qToLittleEndian<qint64>(granule, field);
    page += QByteArray(field, 8);
    qToLittleEndian<quint32>(serial, field);
    page += QByteArray(field, 4);
    qToLittleEndian<quint32>(sequence, field);
    page += QByteArray(field, 4);
    page += QByteArray(4, '\0'); // the checksum, made below
    QByteArray lacing;
    qsizetype left = packet.size();
    while (left >= 255) {
        lacing += char(255);
        left -= 255;
    }
    lacing += char(left);
    page += char(lacing.size());
    page += lacing + packet;
    quint32 crc = 0;
    for (const char c : std::as_const(page)) {
        crc ^= quint32(uchar(c)) << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = crc & 0x80000000u ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }
    qToLittleEndian<quint32>(crc, field);
    page.replace(22, 4, QByteArray(field, 4));
    return page;
}
