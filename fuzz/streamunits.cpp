// StreamUnits::feed on any bytes, of any of the formats, fed whole and in pieces of sizes the
// input picks. Every byte comes out once, in order (what is not out yet is a piece still being
// waited for); the pieces a file may begin at, their times and the Ogg chain's facts are the
// same however the bytes were cut up on the way; the headers a file repeats are pages the
// stream held.

#include "playback/streamunits.h"
#include "fuzzcheck.h"

#include <QByteArray>
#include <QList>

namespace {

struct Piece {
    qsizetype at;
    qsizetype size;
    bool boundary;
    double seconds;
    bool chainStart;
    bool header;
    bool headersComplete;
    bool operator==(const Piece&) const = default;
};

struct Run {
    QByteArray out;
    QList<Piece> boundaries;
    QByteArray headers;
    QString title;
};

// Feeds stream in pieces whose sizes come from cuts (whole when cuts is empty).
Run feedAll(StreamUnits::Format format, const QByteArray& stream, const QByteArray& cuts) {
    StreamUnits units(format);
    Run run;
    const StreamUnits::Sink sink = [&](const StreamUnits::Unit& unit) {
        FUZZ_CHECK(!unit.bytes.isEmpty());
        if (unit.boundary)
            run.boundaries.append({run.out.size(), unit.bytes.size(), unit.boundary, unit.seconds,
                                   unit.chainStart, unit.header, unit.headersComplete});
        FUZZ_CHECK(unit.boundary || (!unit.chainStart && !unit.header && !unit.headersComplete));
        FUZZ_CHECK(unit.seconds >= 0);
        run.out += unit.bytes;
    };
    qsizetype at = 0;
    for (qsizetype i = 0; at < stream.size(); ++i) {
        const qsizetype size = cuts.isEmpty() ? stream.size() : 1 + uchar(cuts[i % cuts.size()]);
        const qsizetype take = qMin(size, stream.size() - at);
        units.feed(stream.constData() + at, take, sink);
        at += take;
        FUZZ_CHECK(stream.startsWith(run.out));
    }
    run.headers = units.chainHeaders();
    run.title = units.chainTitle();
    return run;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    if (size < 2)
        return 0;
    const auto format = StreamUnits::Format(data[0] % 4);
    // The second byte says how many of the following bytes are the cut sizes.
    const size_t cutCount = qMin(size_t(data[1] % 16), size - 2);
    const QByteArray cuts(reinterpret_cast<const char*>(data + 2), qsizetype(cutCount));
    const QByteArray stream(reinterpret_cast<const char*>(data + 2 + cutCount),
                            qsizetype(size - 2 - cutCount));

    const Run whole = feedAll(format, stream, {});
    const Run pieces = feedAll(format, stream, cuts.isEmpty() ? QByteArray("\0", 1) : cuts);
    FUZZ_CHECK(whole.boundaries == pieces.boundaries);
    FUZZ_CHECK(whole.headers == pieces.headers);
    FUZZ_CHECK(whole.title == pieces.title);
    if (format == StreamUnits::Format::Unknown)
        FUZZ_CHECK(whole.out == stream && pieces.out == stream);
    // The bytes kept back are at most a frame or a page, never the stream after it.
    FUZZ_CHECK(stream.size() - whole.out.size() <= 65307);
    // Repeated headers are whole pages the stream sent.
    FUZZ_CHECK(whole.headers.isEmpty() || whole.headers.startsWith("OggS"));
    FUZZ_CHECK(whole.headers.size() <= whole.out.size());
    FUZZ_CHECK(whole.headers.size() <= StreamUnits::MostHeaderBytes);
    return 0;
}
