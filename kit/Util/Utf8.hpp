#pragma once

#include <string>

#include "kit/Util/Bytes.hpp"

namespace kit {

// Decodes bytes as UTF-8, replacing every ill-formed sequence by U+FFFD (one
// replacement per maximal ill-formed subpart, as Unicode recommends).
// Valid input comes back unchanged.
std::string repairUtf8(ByteView bytes);
inline std::string repairUtf8(std::string_view text)
{
    return repairUtf8(ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Whether the bytes are well-formed UTF-8.
bool isValidUtf8(ByteView bytes);

}  // namespace kit
