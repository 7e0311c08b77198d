#pragma once

#include <string_view>

namespace kit {

// Names the calling thread. Linux keeps at most 15 bytes, so a longer name is
// cut to its first 15 bytes ("Tollivane reader" becomes "Tollivane reade").
void setThreadName(std::string_view name);

}  // namespace kit
