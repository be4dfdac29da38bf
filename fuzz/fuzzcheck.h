#pragma once
// What a fuzz target asserts besides "no crash": a broken promise of the code under test
// aborts, so libFuzzer keeps the input and reports it as a finding.

#include <QString>

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: broken promise: %s\n", __FILE__, __LINE__, #condition);   \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)

// Text from fuzz bytes: mostly UTF-8 (readable findings), and with a leading 0x01 the raw
// bytes as UTF-16 code units, so lone surrogates and every other code unit turn up too.
inline QString fuzzText(const unsigned char* data, size_t size) {
    if (size > 0 && data[0] == 0x01) {
        // Copied unit by unit: the bytes after the flag are not aligned for char16_t.
        QString text;
        text.reserve(qsizetype((size - 1) / 2));
        for (size_t i = 1; i + 1 < size; i += 2)
            text.append(QChar(char16_t(data[i] | (data[i + 1] << 8))));
        return text;
    }
    return QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
}
