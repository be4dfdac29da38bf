// StrToInt on any text, against a reading of the notation written separately from it: leading
// blanks, one sign, decimal digits or hexadecimal ones after "$", "x" or "0x", nothing after,
// 32-bit signed range. A refusal must carry the whole input in its message.

#include "base/radioerror.h"
#include "base/texttoint.h"
#include "fuzzcheck.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>

namespace {

std::optional<std::int64_t> expectedValue(const QString& text) {
    for (const QChar c : text)
        if (c.unicode() > 0x7F)
            return std::nullopt; // every character of the notation is ASCII
    const std::string s = text.toStdString();
    size_t i = s.find_first_not_of(' ');
    if (i == std::string::npos)
        return std::nullopt;
    bool negative = false;
    if (s[i] == '+' || s[i] == '-')
        negative = s[i++] == '-';
    int base = 10;
    if (s.compare(i, 1, "$") == 0 || s.compare(i, 1, "x") == 0 || s.compare(i, 1, "X") == 0) {
        base = 16;
        i += 1;
    } else if (s.compare(i, 2, "0x") == 0 || s.compare(i, 2, "0X") == 0) {
        base = 16;
        i += 2;
    }
    const std::string digits = s.substr(std::min(i, s.size()));
    if (digits.empty())
        return std::nullopt;
    for (const char c : digits) {
        const bool ok =
            base == 10 ? (c >= '0' && c <= '9') : std::isxdigit(static_cast<unsigned char>(c));
        if (!ok)
            return std::nullopt;
    }
    unsigned long long magnitude = 0;
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    const std::int64_t limit = negative ? (std::int64_t(1) << 31) : (std::int64_t(1) << 31) - 1;
    if (magnitude > static_cast<unsigned long long>(limit))
        return std::nullopt;
    return negative ? -std::int64_t(magnitude) : std::int64_t(magnitude);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    const QString text = fuzzText(data, size);
    const std::optional<std::int64_t> expected = expectedValue(text);
    try {
        const int value = StrToInt(text);
        FUZZ_CHECK(expected.has_value() && *expected == value);
    } catch (const RadioError& e) {
        FUZZ_CHECK(!expected.has_value());
        FUZZ_CHECK(e.message() == u'\'' + text + QStringLiteral("' is not a valid integer value"));
    }
    return 0;
}
