#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kit/Util/Bytes.hpp"

namespace kit {

// Standard base64 (RFC 4648 alphabet, "=" padding, no line breaks), the form
// the secrets file keeps its values in.
class Base64
{
public:
    static std::string encode(ByteView bytes);
    // Strict: the length is a multiple of four, every character is of the
    // alphabet, and "=" appears only as one or two final padding characters.
    // Nothing is skipped; anything else gives nothing.
    static std::optional<Bytes> decode(std::string_view text);
};

}  // namespace kit
