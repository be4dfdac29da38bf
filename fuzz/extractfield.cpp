// ExtractField on any text, field number and separator. Its fields, put back together with
// the separator between them, are the text again; nothing is cut, however long.

#include "directory/listfile.h"
#include "fuzzcheck.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    if (size < 2)
        return 0;
    // The separators the list file uses, and any other character now and then.
    const unsigned char pick = data[0];
    const QChar separator = pick % 4 == 0   ? QChar(u'=')
                            : pick % 4 == 1 ? QChar(u'|')
                            : pick % 4 == 2 ? QChar(u'#')
                                            : QChar(char16_t(data[1]));
    const QString text = fuzzText(data + 2, size - 2);

    const qsizetype separators = text.count(separator);
    QString joined;
    for (qsizetype n = 0; n <= separators; ++n) {
        const QString field = ExtractField(text, int(n), separator);
        FUZZ_CHECK(!field.contains(separator));
        if (n > 0)
            joined += separator;
        joined += field;
    }
    FUZZ_CHECK(joined == text);
    FUZZ_CHECK(ExtractField(text, int(separators + 1), separator).isEmpty());
    FUZZ_CHECK(ExtractField(text, int(separators + 1 + pick), separator).isEmpty());
    return 0;
}
