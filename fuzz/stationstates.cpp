// StationStates::fromJson on any bytes: an answer, or no document with a reason. A document it
// takes writes out (toJson) as one it takes again, with the same stations, verdicts, songs,
// bit rates and times (to the second, as written).

#include "directory/stationstate.h"
#include "fuzzcheck.h"

#include <QByteArray>

namespace {

bool sameTime(const QDateTime& a, const QDateTime& b) {
    // As written: to the second (toSecsSinceEpoch() would round times before 1970 up).
    return a.isValid() && b.isValid() &&
           a.toUTC().toString(Qt::ISODate) == b.toUTC().toString(Qt::ISODate);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QString why;
    const std::optional<StationStates> states = StationStates::fromJson(bytes, &why);
    if (!states) {
        FUZZ_CHECK(!why.isEmpty());
        return 0;
    }
    FUZZ_CHECK(states->checked().isValid());
    for (auto it = states->entries().constBegin(); it != states->entries().constEnd(); ++it) {
        FUZZ_CHECK(!it.key().isEmpty());
        FUZZ_CHECK(it->checked.isValid());
        FUZZ_CHECK(it->bitRate >= 0);
        FUZZ_CHECK(it->song == it->song.trimmed());
    }

    QString again;
    const std::optional<StationStates> read = StationStates::fromJson(states->toJson(), &again);
    FUZZ_CHECK(read.has_value());
    FUZZ_CHECK(sameTime(read->checked(), states->checked()));
    FUZZ_CHECK(read->size() == states->size());
    for (auto it = states->entries().constBegin(); it != states->entries().constEnd(); ++it) {
        const auto found = read->entries().constFind(it.key());
        FUZZ_CHECK(found != read->entries().cend());
        FUZZ_CHECK(found->verdict == it->verdict);
        FUZZ_CHECK(found->song == it->song);
        FUZZ_CHECK(found->bitRate == it->bitRate);
        FUZZ_CHECK(sameTime(found->checked, it->checked));
    }
    return 0;
}
