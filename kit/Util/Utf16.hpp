#pragma once

#include <string>
#include <string_view>

namespace kit {

// UTF-16 code units of UTF-8 text; every ill-formed sequence becomes U+FFFD.
std::u16string toUtf16(std::string_view text);

// UTF-8 text of UTF-16 code units; every unpaired surrogate becomes U+FFFD.
std::string fromUtf16(std::u16string_view units);

}  // namespace kit
