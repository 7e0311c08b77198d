/*
 * Converts UTF-8 key text to UTF-16 code units through ICU and checks its scalars one at a time,
 * so the key mapping can split typed text into packets and find control characters that must go
 * out as keys.
 */
#include "kit/Input/KeyText.hpp"

#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace kit {

std::vector<std::uint16_t> KeyText::utf16Units(std::string_view text)
{
    const icu::UnicodeString utf16 = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    std::vector<std::uint16_t> units;
    units.reserve(static_cast<std::size_t>(utf16.length()));
    for (int32_t i = 0; i < utf16.length(); ++i) {
        units.push_back(utf16.charAt(i));
    }
    return units;
}

bool KeyText::anyScalar(std::string_view text, const std::function<bool(char32_t)>& test)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t i = 0;
    while (i < length) {
        UChar32 c = 0;
        // U8_NEXT moves i past one sequence and sets c negative for an ill-formed one, which the
        // test then sees as U+FFFD.
        U8_NEXT(bytes, i, length, c);
        if (test(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c))) {
            return true;
        }
    }
    return false;
}

bool KeyText::hasControl(std::string_view text)
{
    return anyScalar(text, [](char32_t c) { return c < 0x20 || c == 0x7F; });
}

}  // namespace kit
