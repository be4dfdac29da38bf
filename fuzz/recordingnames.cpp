// The recording's names from any song title, station caption and extension: one path component
// each, which no file system of a desktop refuses (none of / \ : * ? " < > |, no control
// character, no leading or trailing dot or blank), no longer than NAME_MAX (255 bytes), cut on
// a character boundary, and the same name when made again from it.

#include "playback/recordingnames.h"
#include "fuzzcheck.h"

#include <QDateTime>

namespace {

void checkComponent(const QString& name, int maxBytes) {
    const QByteArray bytes = name.toUtf8();
    FUZZ_CHECK(bytes.size() <= maxBytes);
    FUZZ_CHECK(QString::fromUtf8(bytes) == name); // no lone surrogate: cut on a boundary
    for (const char32_t c : name.toUcs4()) {
        FUZZ_CHECK(c >= 0x20 && !(c >= 0x7f && c <= 0x9f));
        FUZZ_CHECK(!QStringView(u"/\\:*?\"<>|").contains(QChar(char16_t(c))) || c > 0xffff);
    }
    FUZZ_CHECK(name != QLatin1String(".") && name != QLatin1String(".."));
    FUZZ_CHECK(!name.startsWith(u'.') && !name.startsWith(u' '));
    FUZZ_CHECK(!name.endsWith(u'.') && !name.endsWith(u' '));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    if (size < 2)
        return 0;
    const int maxBytes = 1 + data[0];
    const int copy = data[1] % 4 == 0 ? 1 + data[1] : 1;
    const QString text = fuzzText(data + 2, size - 2);

    const QString part = RecordingNames::safePart(text, maxBytes);
    checkComponent(part, maxBytes);
    FUZZ_CHECK(RecordingNames::safePart(part, maxBytes) == part);
    FUZZ_CHECK(RecordingNames::safePart(text) ==
               RecordingNames::safePart(text, RecordingNames::MaxPartBytes));

    const QString folder = RecordingNames::stationFolder(text);
    FUZZ_CHECK(!folder.isEmpty());
    checkComponent(folder, RecordingNames::MaxPartBytes);

    // The extension is the program's own, for the stream's format.
    static const char* const Extensions[] = {"mp3", "aac", "ogg", "opus"};
    const QDateTime start(QDate(2026, 12, 21), QTime(14, 5, 33), Qt::UTC);
    const QString name =
        RecordingNames::fileName(start, text, QString::fromLatin1(Extensions[data[1] % 4]), copy);
    checkComponent(name, 255);
    FUZZ_CHECK(name.startsWith(QLatin1String("2026-12-21 14.05.33")));
    return 0;
}
