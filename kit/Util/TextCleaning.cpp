/*
 * Cleans user-supplied text with ICU. trimSpace() decodes UTF-8 code points inward from both ends
 * and cuts white space and line ends. cleanName() converts to UTF-16, keeps at most `max` units
 * while dropping control, format and separator units, drops a lead surrogate left without its
 * pair, then trims and falls back when nothing remains.
 */
#include "kit/Util/TextCleaning.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

#include <unicode/uchar.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include "kit/Util/Utf16.hpp"

namespace kit {
namespace {

// White space and line ends, trimmed from both ends of names and endpoints:
// the space separators, tab and the line-end characters.
bool isTrimmed(UChar32 c)
{
    return c == 0x09 || (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029 ||
           u_charType(c) == U_SPACE_SEPARATOR;
}

}  // namespace

bool isUnshownUnit(char16_t unit)
{
    if (U16_IS_SURROGATE(unit)) {
        return false;
    }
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

std::string_view trimSpace(std::string_view text)
{
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    // ICU's macros index with int32, so bytes past INT32_MAX are never looked at and are never
    // trimmed from the end.
    const auto length = static_cast<std::int32_t>(
        std::min<std::size_t>(text.size(), std::numeric_limits<std::int32_t>::max()));
    std::int32_t begin = 0;
    while (begin < length) {
        std::int32_t next = begin;
        UChar32 c = 0;
        U8_NEXT(s, next, length, c);
        // A malformed sequence (c < 0) stops trimming, so invalid bytes stay in the result.
        if (c < 0 || !isTrimmed(c)) {
            break;
        }
        begin = next;
    }
    std::int32_t end = length;
    while (end > begin) {
        std::int32_t previous = end;
        UChar32 c = 0;
        // Bounded by begin, so the backward scan never re-enters the trimmed prefix; all-blank
        // text ends with begin == end and an empty view.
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
    std::u16string units = toUtf16(text);
    // Scans at most four units per kept unit: with max 3, only the first 12 units are examined.
    const std::size_t window =
        max > std::numeric_limits<std::size_t>::max() / 4 ? units.size() : max * 4;
    units.resize(std::min(units.size(), window));

    std::u16string kept;
    for (const UChar unit : units) {
        if (kept.size() >= max) {
            break;
        }
        // Surrogate halves always stay, so a pair is never split here.
        if (!isUnshownUnit(unit)) {
            kept.push_back(unit);
        }
    }
    // A lead surrogate whose trail fell past max or the window would be a lone half, so it is
    // removed.
    if (!kept.empty() && U16_IS_LEAD(kept.back())) {
        kept.pop_back();
    }
    const std::string cleaned(trimSpace(fromUtf16(kept)));
    return cleaned.empty() ? std::string(fallback) : cleaned;
}

}  // namespace kit
