#pragma once

#include <variant>

#include "kit/Messages/Key.hpp"
#include "kit/Messages/ReleaseAll.hpp"

namespace kit {

// One item of keyboard output: a single key-down or key-up, or the request to
// release every key on the remote side. Both alternatives are wire records, so
// the session sends an item with RawMessage::of on the visited record.
using KeyOutput = std::variant<Key, ReleaseAll>;

}  // namespace kit
