#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace kit {

// Text helpers of the key mapping. Texts are UTF-8; an ill-formed sequence
// counts as U+FFFD, as it would once repaired.
struct KeyText
{
    KeyText() = delete;

    // The UTF-16 code units of `text`.
    static std::vector<std::uint16_t> utf16Units(std::string_view text);
    // Whether any Unicode scalar of `text` satisfies `test`.
    static bool anyScalar(std::string_view text, const std::function<bool(char32_t)>& test);
    // Whether `text` holds a C0 control character or DEL, which go out as
    // keys rather than as typed text.
    static bool hasControl(std::string_view text);
};

}  // namespace kit
