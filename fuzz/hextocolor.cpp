// HexToColor on any text: a colour fits in 24 bits, a leading "#" changes nothing, and a bad
// pair of digits is refused with the text-to-integer message, never with a crash.

#include "base/hextocolor.h"
#include "base/radioerror.h"
#include "fuzzcheck.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    const QString text = fuzzText(data, size);
    try {
        const quint32 colour = HexToColor(text);
        FUZZ_CHECK(colour <= 0xFFFFFFu);
        if (!text.startsWith(u'#'))
            FUZZ_CHECK(HexToColor(u'#' + text) == colour);
    } catch (const RadioError& e) {
        FUZZ_CHECK(e.message().startsWith(QStringLiteral("'$")));
        FUZZ_CHECK(e.message().endsWith(QStringLiteral("' is not a valid integer value")));
        if (!text.startsWith(u'#')) {
            bool refusedToo = false;
            try {
                HexToColor(u'#' + text);
            } catch (const RadioError&) {
                refusedToo = true;
            }
            FUZZ_CHECK(refusedToo);
        }
    }
    return 0;
}
