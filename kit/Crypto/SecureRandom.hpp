#pragma once

#include <cstddef>

#include "kit/Util/Bytes.hpp"

namespace kit {

// `count` bytes from the system's secure random source, for nonces, salts and
// trust tokens. If the source fails the process stops: going on with
// predictable bytes would be worse than not going on.
Bytes secureRandomBytes(std::size_t count);

}  // namespace kit
