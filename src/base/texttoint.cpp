/*
 * Reads a whole string as a signed 32-bit integer, decimal or hexadecimal, and throws RadioError
 * quoting the text when it is anything else.
 */
#include "base/texttoint.h"

#include "base/radioerror.h"

#include <cstdint>

namespace {

int hexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

} // namespace

// Takes leading blanks, one sign, then a prefix of "$", "x" or "0x" for hexadecimal: "-$1F" gives
// -31. A trailing blank is an error.
int StrToInt(const QString& text) {
    const auto fail = [&]() -> int {
        throw RadioError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    };
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text[i] == u' ')
        ++i;
    bool negative = false;
    if (i < n && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    int base = 10;
    if (i < n && text[i] == u'$') {
        base = 16;
        ++i;
    } else if (i < n && (text[i] == u'x' || text[i] == u'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < n && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }
    // Nothing is left to read: the text was empty, or only blanks, a sign or a prefix.
    if (i == n)
        return fail();
    // The magnitude may reach 2^31 only for a negative number.
    const std::int64_t limit = negative ? std::int64_t(1) << 31 : (std::int64_t(1) << 31) - 1;
    std::int64_t value = 0;
    for (; i < n; ++i) {
        const int d = hexDigit(text[i]);
        // hexDigit() knows the letters in either base, so "1a" without a prefix fails here, with
        // 10 not below base 10.
        if (d < 0 || d >= base)
            return fail();
        value = value * base + d;
        // Tested after each digit, so value never exceeds 2^31 before the next multiplication and
        // the 64-bit sum cannot overflow.
        if (value > limit)
            return fail();
    }
    return static_cast<int>(negative ? -value : value);
}
