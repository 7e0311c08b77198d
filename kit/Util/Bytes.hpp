#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace kit {

// An owned byte string: payloads, keys, tokens.
using Bytes = std::vector<std::uint8_t>;
// A borrowed view of bytes that outlive the call.
using ByteView = std::span<const std::uint8_t>;

}  // namespace kit
