#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace kit {

// The byte offsets in UTF-8 text at which user-perceived characters (extended
// grapheme clusters, as ICU finds them) begin, followed by text.size(). Text
// that is not valid UTF-8 is measured after repair, so offsets may then point
// into the repaired form; callers pass valid text.
std::vector<std::size_t> graphemeBoundaries(std::string_view text);

// The number of user-perceived characters in UTF-8 text.
std::size_t graphemeCount(std::string_view text);

}  // namespace kit
