/*
 * Rewrites the tags in a block of Ogg header pages. The block is split into pages, the lacing
 * values join the page bodies into packets, the first packet after the opening page is rebuilt
 * with the new tags, and the packets are cut up again into the same number of pages. The opening
 * page is copied byte for byte, and each later one gets a new number and checksum. Input that
 * fails a check on the way comes back unchanged, so a caller never gets half-written headers.
 */
#include "playback/oggcomments.h"

#include <QList>
#include <QtEndian>

#include <array>

namespace {

struct Page {
    quint8 flags = 0;
    qint64 granule = 0;
    quint32 serial = 0;
    // One value of 0..255 for each segment of body, in order; their sum is the size of body.
    QList<int> lacing;
    QByteArray body;
};

// Table for the checksum of Ogg pages, which takes the highest bit first. It is built once on
// first use; C++ makes that initialisation thread-safe, so retag needs no lock.
const std::array<quint32, 256>& crcTable() {
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 r = i << 24;
            for (int bit = 0; bit < 8; ++bit)
                r = (r & 0x80000000u) ? (r << 1) ^ 0x04c11db7u : r << 1;
            t[i] = r;
        }
        return t;
    }();
    return table;
}

// Splits bytes into whole pages. Anything left over or cut short fails the lot: ok turns false and
// the list is empty. Empty input gives an empty list with ok true, so callers check the count too.
QList<Page> readPages(const QByteArray& bytes, bool* ok) {
    QList<Page> pages;
    qsizetype at = 0;
    *ok = true;
    while (at < bytes.size()) {
        if (bytes.size() - at < 27 || bytes.mid(at, 4) != "OggS") {
            *ok = false;
            return {};
        }
        const auto* p = reinterpret_cast<const uchar*>(bytes.constData() + at);
        Page page;
        page.flags = p[5];
        page.granule = qFromLittleEndian<qint64>(p + 6);
        page.serial = qFromLittleEndian<quint32>(p + 14);
        const int segments = p[26];
        // The lacing table must be present in full before it is read, and the body size is known
        // only from its sum.
        if (bytes.size() - at < 27 + segments) {
            *ok = false;
            return {};
        }
        qsizetype size = 0;
        for (int i = 0; i < segments; ++i) {
            page.lacing << p[27 + i];
            size += p[27 + i];
        }
        if (bytes.size() - at < 27 + segments + size) {
            *ok = false;
            return {};
        }
        page.body = bytes.mid(at + 27 + segments, size);
        pages << page;
        at += 27 + segments + size;
    }
    return pages;
}

// Serialises a page with the given sequence number. page.lacing may hold at most 255 values, since
// their count goes into one byte.
QByteArray writePage(const Page& page, quint32 sequence) {
    QByteArray out("OggS", 4);
    out += char(0);
    out += char(page.flags);
    char field[8];
    qToLittleEndian(page.granule, field);
    out += QByteArray(field, 8);
    qToLittleEndian(page.serial, field);
    out += QByteArray(field, 4);
    qToLittleEndian(sequence, field);
    out += QByteArray(field, 4);
    // The checksum is computed with its own field zero, then written over these four bytes at
    // offset 22.
    out += QByteArray(4, '\0');
    out += char(page.lacing.size());
    for (int value : page.lacing)
        out += char(value);
    out += page.body;
    quint32 crc = 0;
    for (char c : std::as_const(out))
        crc = (crc << 8) ^ crcTable()[((crc >> 24) & 0xff) ^ uchar(c)];
    qToLittleEndian(crc, out.data() + 22);
    return out;
}

// The comment packet with the three tags set; empty when it is not one.
QByteArray retagPacket(const QByteArray& packet, const QList<QPair<QByteArray, QString>>& tags) {
    QByteArray prefix;
    bool framing = false;
    if (packet.startsWith("\x03vorbis")) {
        prefix = packet.left(7);
        framing = true;
    } else if (packet.startsWith("OpusTags")) {
        prefix = packet.left(8);
    } else {
        return {};
    }
    qsizetype at = prefix.size();
    // Reads a little-endian 32-bit length and moves at past it; at stays put when fewer than four
    // bytes are left.
    const auto readLength = [&](quint32* value) {
        if (packet.size() - at < 4)
            return false;
        *value = qFromLittleEndian<quint32>(packet.constData() + at);
        at += 4;
        return true;
    };
    quint32 vendorLength = 0;
    if (!readLength(&vendorLength) || packet.size() - at < qsizetype(vendorLength))
        return {};
    const QByteArray vendor = packet.mid(at, vendorLength);
    at += vendorLength;
    quint32 count = 0;
    if (!readLength(&count))
        return {};
    QList<QByteArray> comments;
    // count comes from the packet, so nothing is reserved for it: one that is too large ends at
    // the first length that cannot be read.
    for (quint32 i = 0; i < count; ++i) {
        quint32 length = 0;
        if (!readLength(&length) || packet.size() - at < qsizetype(length))
            return {};
        const QByteArray comment = packet.mid(at, length);
        at += length;
        // Keys compare without case, so "artist=X" gives way to ARTIST. Without an equals sign,
        // left(-1) yields the whole comment as the key.
        const QByteArray key = comment.left(comment.indexOf('=')).toUpper();
        bool replaced = false;
        for (const auto& tag : tags)
            replaced = replaced || key == tag.first;
        if (!replaced)
            comments << comment;
    }
    for (const auto& tag : tags) {
        if (!tag.second.isEmpty())
            comments << tag.first + '=' + tag.second.toUtf8();
    }
    const auto length = [](qsizetype value) {
        char field[4];
        qToLittleEndian(quint32(value), field);
        return QByteArray(field, 4);
    };
    QByteArray out = prefix + length(vendor.size()) + vendor + length(comments.size());
    for (const QByteArray& comment : std::as_const(comments))
        out += length(comment.size()) + comment;
    // A Vorbis comment packet ends with a framing bit; an Opus one has none.
    if (framing)
        out += char(1);
    return out;
}

} // namespace

namespace OggComments {

QByteArray retag(const QByteArray& headers, const QString& artist, const QString& title,
                 const QString& album) {
    bool ok = false;
    const QList<Page> pages = readPages(headers, &ok);
    if (!ok || pages.size() < 2)
        return headers;
    // The packets of the pages after the first (which holds the identification packet alone).
    QList<QByteArray> packets;
    QByteArray packet;
    for (qsizetype i = 1; i < pages.size(); ++i) {
        if (pages[i].serial != pages[0].serial)
            return headers;
        qsizetype at = 0;
        // A value of 255 means the packet goes on, perhaps on the next page; a smaller one ends
        // it. So 255, 255, 90 is one packet of 600 bytes.
        for (int value : pages[i].lacing) {
            packet += pages[i].body.mid(at, value);
            at += value;
            if (value < 255)
                packets << std::exchange(packet, QByteArray());
        }
    }
    if (packets.isEmpty() || !packet.isEmpty())
        return headers;
    const QByteArray comment =
        retagPacket(packets[0], {{"ARTIST", artist}, {"TITLE", title}, {"ALBUM", album}});
    if (comment.isEmpty())
        return headers;
    packets[0] = comment;

    // The packets' segments, cut into as many pages as before.
    struct Segment {
        QByteArray bytes;
        bool ends; // the last of its packet
    };
    QList<Segment> segments;
    for (const QByteArray& p : std::as_const(packets)) {
        qsizetype at = 0;
        // A packet whose size is a multiple of 255 needs a closing empty segment: 510 bytes become
        // 255, 255, 0.
        for (;;) {
            const qsizetype size = qMin<qsizetype>(255, p.size() - at);
            segments.push_back({p.mid(at, size), size < 255});
            at += size;
            if (size < 255)
                break;
        }
    }
    const qsizetype pageCount = pages.size() - 1;
    // Each page needs at least one segment and holds at most 255.
    if (segments.size() < pageCount || segments.size() > pageCount * 255)
        return headers;
    QByteArray out = headers.left(27 + pages[0].lacing.size() + pages[0].body.size());
    qsizetype next = 0;
    bool continued = false;
    for (qsizetype i = 0; i < pageCount; ++i) {
        const qsizetype left = pageCount - i - 1;
        // Fills pages from the front but leaves one segment for each page still to come: 3
        // segments on 2 pages go 2 and 1, 300 go 255 and 45.
        const qsizetype take = qMin<qsizetype>(255, segments.size() - next - left);
        Page page;
        page.serial = pages[0].serial;
        page.flags = continued ? 0x01 : 0x00;
        bool ends = false;
        for (qsizetype s = next; s < next + take; ++s) {
            page.lacing << int(segments[s].bytes.size());
            page.body += segments[s].bytes;
            ends = ends || segments[s].ends;
        }
        // A page on which no packet ends has no time; header pages' time is 0.
        page.granule = ends ? 0 : -1;
        continued = !segments[next + take - 1].ends;
        next += take;
        out += writePage(page, quint32(i + 1));
    }
    return out;
}

} // namespace OggComments
