#include "kit/Util/TextCleaning.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

namespace kit {
namespace {

// White space and line ends, trimmed from both ends of names and endpoints:
// the space separators, tab and the line-end characters.
bool isTrimmed(UChar32 c)
{
    return c == 0x09 || (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029 ||
           u_charType(c) == U_SPACE_SEPARATOR;
}

bool isDropped(UChar unit)
{
    switch (u_charType(unit)) {
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
            return true;
        default:
            return false;
    }
}

std::vector<UChar> toUtf16(std::string_view text)
{
    const auto length = static_cast<std::int32_t>(
        std::min<std::size_t>(text.size(), std::numeric_limits<std::int32_t>::max() / 2));
    // A UTF-8 byte never yields more than one UTF-16 unit.
    std::vector<UChar> units(static_cast<std::size_t>(length) + 1);
    std::int32_t written = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(units.data(), static_cast<std::int32_t>(units.size()), &written,
                         text.data(), length, 0xFFFD, nullptr, &status);
    units.resize(U_SUCCESS(status) ? static_cast<std::size_t>(written) : 0);
    return units;
}

std::string toUtf8(const std::vector<UChar>& units)
{
    const auto count = static_cast<std::int32_t>(units.size());
    // Three UTF-8 bytes at most per unit, and a lone surrogate becomes U+FFFD.
    std::string out(units.size() * 3 + 1, '\0');
    std::int32_t written = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), static_cast<std::int32_t>(out.size()), &written, units.data(),
                       count, 0xFFFD, nullptr, &status);
    out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(written) : 0);
    return out;
}

}  // namespace

std::string_view trimSpace(std::string_view text)
{
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(
        std::min<std::size_t>(text.size(), std::numeric_limits<std::int32_t>::max()));
    std::int32_t begin = 0;
    while (begin < length) {
        std::int32_t next = begin;
        UChar32 c = 0;
        U8_NEXT(s, next, length, c);
        if (c < 0 || !isTrimmed(c)) {
            break;
        }
        begin = next;
    }
    std::int32_t end = length;
    while (end > begin) {
        std::int32_t previous = end;
        UChar32 c = 0;
        U8_PREV(s, begin, previous, c);
        if (c < 0 || !isTrimmed(c)) {
            break;
        }
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

std::string cleanName(std::string_view text, std::size_t max, std::string_view fallback)
{
    std::vector<UChar> units = toUtf16(text);
    const std::size_t window =
        max > std::numeric_limits<std::size_t>::max() / 4 ? units.size() : max * 4;
    units.resize(std::min(units.size(), window));

    std::vector<UChar> kept;
    for (const UChar unit : units) {
        if (kept.size() >= max) {
            break;
        }
        // Only the units of the Basic Multilingual Plane are judged by their
        // category; surrogate halves always stay so a pair is never split here.
        if (U16_IS_SURROGATE(unit) || !isDropped(unit)) {
            kept.push_back(unit);
        }
    }
    if (!kept.empty() && U16_IS_LEAD(kept.back())) {
        kept.pop_back();
    }
    const std::string cleaned(trimSpace(toUtf8(kept)));
    return cleaned.empty() ? std::string(fallback) : cleaned;
}

}  // namespace kit
