#include "playback/streamunits.h"

#include "base/songtitle.h"

#include <QtEndian>

#include <array>
#include <cstring>

namespace {

constexpr int MpegHeader = 4;
constexpr int AdtsHeader = 7;
constexpr int OggHeader = 27;

// kbit/s by [MPEG-1?][layer 1..3][index]
constexpr int MpegBitRates[2][3][16] = {
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}},
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
};
constexpr int AdtsRates[16] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
                               16000, 12000, 11025, 8000,  7350,  0,     0,     0};

QString commentTitle(const char* p, qsizetype size) {
    // vendor length, vendor, count, then count times (length, "KEY=value")
    auto u32 = [&](qsizetype at) { return qFromLittleEndian<quint32>(p + at); };
    if (size < 8)
        return {};
    qsizetype at = 4 + qsizetype(u32(0));
    if (at + 4 > size)
        return {};
    const quint32 count = u32(at);
    at += 4;
    QString title, artist;
    for (quint32 i = 0; i < count && at + 4 <= size; ++i) {
        const qsizetype length = u32(at);
        at += 4;
        if (length > size - at)
            break;
        const QString comment = QString::fromUtf8(p + at, length);
        at += length;
        const qsizetype eq = comment.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString key = comment.left(eq).toLower();
        if (key == QLatin1String("title") && title.isEmpty())
            title = comment.mid(eq + 1);
        else if (key == QLatin1String("artist") && artist.isEmpty())
            artist = comment.mid(eq + 1);
    }
    if (title.isEmpty())
        return artist;
    return artist.isEmpty() ? title : artist + QStringLiteral(" - ") + title;
}

// Ogg's page checksum: CRC-32, polynomial 0x04c11db7, not reflected, over the page with its
// checksum field as zero.
quint32 oggChecksum(const uchar* page, qsizetype length) {
    static const auto table = [] {
        std::array<quint32, 256> t{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 r = i << 24;
            for (int k = 0; k < 8; ++k)
                r = (r & 0x80000000u) ? (r << 1) ^ 0x04c11db7u : r << 1;
            t[i] = r;
        }
        return t;
    }();
    quint32 crc = 0;
    for (qsizetype i = 0; i < length; ++i) {
        const uchar byte = (i >= 22 && i < 26) ? 0 : page[i];
        crc = (crc << 8) ^ table[((crc >> 24) ^ byte) & 0xff];
    }
    return crc;
}

} // namespace

StreamUnits::StreamUnits(Format format)
    : m_format(format) {}

// The bits of a frame header that stay the same through a stream: sync, version and layer;
// MPEG the sample rate (not the bit rate, which varies), ADTS the profile and sample rate.
quint32 StreamUnits::fixedBits(const uchar* p) const {
    const quint32 rest = m_format == Format::MpegAudio ? (p[2] & 0x0c) : (p[2] & 0xfc);
    return (quint32(p[1] & 0xfe) << 8) | rest;
}

qsizetype StreamUnits::mpegFrameLength(const uchar* p, double* seconds) const {
    if (p[0] != 0xff || (p[1] & 0xe0) != 0xe0)
        return 0;
    const int version = (p[1] >> 3) & 3;     // 0: 2.5, 1: reserved, 2: 2, 3: 1
    const int layer = 4 - ((p[1] >> 1) & 3); // 4: reserved
    const int bitRateIndex = p[2] >> 4;
    const int rateIndex = (p[2] >> 2) & 3;
    const int padding = (p[2] >> 1) & 1;
    if (version == 1 || layer == 4 || rateIndex == 3)
        return 0;
    const bool mpeg1 = version == 3;
    const int kbits = MpegBitRates[mpeg1][layer - 1][bitRateIndex];
    if (kbits == 0) // free format or a bad index
        return 0;
    static constexpr int Rates[3] = {44100, 48000, 32000};
    const int rate = Rates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
    qsizetype length = 0;
    int samples = 0;
    if (layer == 1) {
        length = (12 * kbits * 1000 / rate + padding) * 4;
        samples = 384;
    } else if (layer == 2 || mpeg1) {
        length = 144 * kbits * 1000 / rate + padding;
        samples = 1152;
    } else {
        length = 72 * kbits * 1000 / rate + padding;
        samples = 576;
    }
    *seconds = double(samples) / rate;
    return length >= MpegHeader ? length : 0;
}

qsizetype StreamUnits::adtsFrameLength(const uchar* p, double* seconds) const {
    if (p[0] != 0xff || (p[1] & 0xf6) != 0xf0)
        return 0;
    const int rate = AdtsRates[(p[2] >> 2) & 0xf];
    const qsizetype length = (qsizetype(p[3] & 3) << 11) | (qsizetype(p[4]) << 3) | (p[5] >> 5);
    if (rate == 0 || length < AdtsHeader)
        return 0;
    *seconds = 1024.0 * ((p[6] & 3) + 1) / rate;
    return length;
}

void StreamUnits::feed(const char* data, qsizetype size, const Sink& sink) {
    m_pending.append(data, size);
    const auto* bytes = reinterpret_cast<const uchar*>(m_pending.constData());
    const qsizetype total = m_pending.size();
    qsizetype pos = 0;
    // Bytes up to the next place that may start a piece, as a piece of their own.
    auto junkUntil = [&](char first) {
        const void* next = memchr(bytes + pos + 1, first, size_t(total - pos - 1));
        const qsizetype end = next ? static_cast<const uchar*>(next) - bytes : total;
        Unit unit;
        unit.bytes = m_pending.mid(pos, end - pos);
        sink(unit);
        pos = end;
    };
    while (pos < total) {
        const qsizetype available = total - pos;
        if (m_format == Format::MpegAudio || m_format == Format::Adts) {
            const bool mpeg = m_format == Format::MpegAudio;
            const int header = mpeg ? MpegHeader : AdtsHeader;
            if (available < header)
                break;
            double seconds = 0;
            const uchar* p = bytes + pos;
            const qsizetype length =
                mpeg ? mpegFrameLength(p, &seconds) : adtsFrameLength(p, &seconds);
            if (length == 0 || (m_synced && fixedBits(p) != m_fixed)) {
                m_synced = false;
                junkUntil(char(0xff));
                continue;
            }
            if (!m_synced) {
                // Frame data can look like a frame header (a joined stream begins inside a
                // frame): a first frame counts only when the next one follows it, alike.
                if (available < length + header)
                    break;
                double ignored = 0;
                const uchar* next = p + length;
                if ((mpeg ? mpegFrameLength(next, &ignored) : adtsFrameLength(next, &ignored)) ==
                        0 ||
                    fixedBits(next) != fixedBits(p)) {
                    junkUntil(char(0xff));
                    continue;
                }
                m_synced = true;
                m_fixed = fixedBits(p);
            }
            if (available < length)
                break;
            Unit unit;
            unit.bytes = m_pending.mid(pos, length);
            unit.boundary = true;
            unit.seconds = seconds;
            sink(unit);
            pos += length;
        } else if (m_format == Format::Ogg) {
            if (available < OggHeader)
                break;
            if (memcmp(bytes + pos, "OggS", 4) != 0 || bytes[pos + 4] != 0) {
                junkUntil('O');
                continue;
            }
            const int segments = bytes[pos + 26];
            if (available < OggHeader + segments)
                break;
            qsizetype length = OggHeader + segments;
            for (int i = 0; i < segments; ++i)
                length += bytes[pos + OggHeader + i];
            if (available < length)
                break;
            if (oggChecksum(bytes + pos, length) != qFromLittleEndian<quint32>(bytes + pos + 22)) {
                // "OggS" inside a packet, not a page.
                junkUntil('O');
                continue;
            }
            Unit unit;
            unit.bytes = m_pending.mid(pos, length);
            unit.boundary = true;
            oggPage(unit.bytes, &unit);
            sink(unit);
            pos += length;
        } else {
            Unit unit;
            unit.bytes = m_pending.mid(pos);
            sink(unit);
            pos = total;
        }
    }
    m_pending.remove(0, pos);
}

void StreamUnits::oggPage(const QByteArray& page, Unit* unit) {
    const char* p = page.constData();
    const bool bos = p[5] & 2;
    const qint64 granule = qFromLittleEndian<qint64>(p + 6);
    const quint32 serial = qFromLittleEndian<quint32>(p + 14);
    const qint64 sequence = qFromLittleEndian<quint32>(p + 18);
    if (bos && (m_headersComplete || m_headers.isEmpty() || serial == m_serial)) {
        // A new chain: its first BOS page. (Further BOS pages of a multiplexed chain follow it
        // and count as its headers.)
        unit->chainStart = true;
        m_headers.clear();
        m_headersComplete = false;
        m_headersUnbounded = false;
        m_chainSerials.clear();
        m_serial = serial;
        m_packets = 0;
        m_headerPackets = 0;
        m_packet.clear();
        m_chainTitle.clear();
        m_rate = 0;
        m_lastGranule = -1;
        m_lastSequence = -1;
        m_opus = false;
    }
    if (!m_headersComplete && !m_headers.isEmpty() && serial == m_serial && m_headerPackets == 0 &&
        granule > 0) {
        // A codec whose header count is not known: its headers ended with the last page
        // without a time.
        m_headersComplete = true;
        unit->headersComplete = true;
    }
    if (m_headersComplete && !bos && !m_chainSerials.contains(serial)) {
        // A page of a chain whose start was never seen (nothing was fed meanwhile): the headers
        // held are another chain's, and a file begins only with the next chain.
        m_headers.clear();
        m_headersComplete = false;
        m_chainTitle.clear();
    }
    if (!m_headersComplete && !m_headersUnbounded && (!m_headers.isEmpty() || unit->chainStart)) {
        if (m_headers.size() + page.size() > MostHeaderBytes) {
            m_headers.clear();
            m_packet.clear();
            m_headersUnbounded = true;
            return;
        }
        if (bos && !m_chainSerials.contains(serial))
            m_chainSerials.append(serial);
        unit->header = true;
        m_headers += page;
        if (serial == m_serial) {
            m_lastSequence = sequence;
            const int segments = uchar(p[26]);
            qsizetype at = OggHeader + segments;
            for (int i = 0; i < segments; ++i) {
                const int lace = uchar(p[OggHeader + i]);
                m_packet.append(p + at, lace);
                at += lace;
                if (lace < 255) {
                    notePacket(m_packet);
                    m_packet.clear();
                }
            }
        }
        if (m_headerPackets > 0 && m_packets >= m_headerPackets) {
            m_headersComplete = true;
            unit->headersComplete = true;
        }
        return;
    }
    if (serial != m_serial || granule < 0)
        return;
    // Only a page that follows the one before counts the time between their granules. Icecast
    // sends a new listener the chain's header pages and then pages from far into the chain:
    // that first page's granule holds all the chain played before, minutes of it, and it only
    // sets where the count goes on from. (Counted from the headers, a file begun inside a
    // chain seemed as long as the chain so far, and a short song was never dropped.)
    const bool follows = m_lastSequence >= 0 && sequence == m_lastSequence + 1;
    if (m_rate > 0 && m_lastGranule >= 0 && granule > m_lastGranule && follows)
        unit->seconds = double(granule - m_lastGranule) / m_rate;
    m_lastGranule = granule;
    m_lastSequence = sequence;
}

void StreamUnits::notePacket(const QByteArray& packet) {
    ++m_packets;
    const char* p = packet.constData();
    const qsizetype size = packet.size();
    if (m_packets == 1) {
        if (size >= 16 && memcmp(p, "\x01vorbis", 7) == 0) {
            m_headerPackets = 3;
            m_rate = qFromLittleEndian<quint32>(p + 12);
        } else if (size >= 8 && memcmp(p, "OpusHead", 8) == 0) {
            m_headerPackets = 2;
            m_rate = 48000;
            m_opus = true;
        } else if (size >= 9 && memcmp(p,
                                       "\x7f"
                                       "FLAC",
                                       5) == 0) {
            // 0: not told
            const quint16 more = qFromBigEndian<quint16>(p + 7);
            m_headerPackets = more > 0 ? 1 + more : 0;
        }
        m_lastGranule = 0;
        return;
    }
    if (m_packets == 2) {
        if (size > 7 && memcmp(p, "\x03vorbis", 7) == 0)
            m_chainTitle = boundedSongTitle(commentTitle(p + 7, size - 7));
        else if (size > 8 && memcmp(p, "OpusTags", 8) == 0)
            m_chainTitle = boundedSongTitle(commentTitle(p + 8, size - 8));
    }
}
