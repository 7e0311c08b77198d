/*
 * Converts between UTF-8 and UTF-16 with ICU. Each function sizes its buffer for the worst case
 * before the one conversion call and substitutes U+FFFD for bad input. On any ICU failure it
 * returns an empty string.
 */
#include "kit/Util/Utf16.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

#include <unicode/ustring.h>

namespace kit {

std::u16string toUtf16(std::string_view text)
{
    // ICU takes int32 lengths, so longer input is converted only up to this many bytes. Halving
    // the limit keeps the buffer size below within int32.
    const auto length = static_cast<std::int32_t>(
        std::min<std::size_t>(text.size(), std::numeric_limits<std::int32_t>::max() / 2));
    // A UTF-8 byte never yields more than one UTF-16 unit.
    std::u16string units(static_cast<std::size_t>(length) + 1, u'\0');
    std::int32_t written = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(units.data(), static_cast<std::int32_t>(units.size()), &written,
                         text.data(), length, 0xFFFD, nullptr, &status);
    units.resize(U_SUCCESS(status) ? static_cast<std::size_t>(written) : 0);
    return units;
}

std::string fromUtf16(std::u16string_view units)
{
    // Capped at a quarter of the int32 range so count * 3 + 1 still fits in int32.
    const auto count = static_cast<std::int32_t>(
        std::min<std::size_t>(units.size(), std::numeric_limits<std::int32_t>::max() / 4));
    // Three UTF-8 bytes at most per unit, and a lone surrogate becomes U+FFFD.
    std::string out(static_cast<std::size_t>(count) * 3 + 1, '\0');
    std::int32_t written = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), static_cast<std::int32_t>(out.size()), &written, units.data(),
                       count, 0xFFFD, nullptr, &status);
    out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(written) : 0);
    return out;
}

}  // namespace kit
