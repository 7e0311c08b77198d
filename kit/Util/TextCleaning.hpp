#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kit {

// Text from other computers (names, capture methods, display names) is shown
// to the user, so it is cleaned before it is kept.

// At most `max` UTF-16 code units of `text` (UTF-8, ill-formed sequences
// repaired) without control, format and line or paragraph separator
// characters, trimmed of white space; `fallback` when nothing is left.
// A character cut in half at the limit is dropped whole.
std::string cleanName(std::string_view text, std::size_t max, std::string_view fallback);

// Whether a UTF-16 unit is a control, format, line separator or paragraph
// separator character: one that names and texts from elsewhere do not keep.
// A surrogate half is never one (its character is not judged).
bool isUnshownUnit(char16_t unit);

// `text` without the white space and line ends at either end (space
// separators, tab and the line-end characters).
std::string_view trimSpace(std::string_view text);

}  // namespace kit
