#pragma once

#include <vector>

// How a file chooser's detail list shares its width among its columns, the
// name first: the name column gets as much as its widest name wants (the
// whole width when the list is narrower), then each other column in order
// as much as it wants of what is left, down to nothing; what is still left
// widens the name. So a file's name shows whole, or cut with "…" in a list
// narrower than it, before the size, type and date take any room, and
// those show whole wherever the list has room for all.
namespace app::chooserColumns {

// The width of each column, in order, for `wanted` widths (the name's
// first) in a list `room` wide.
std::vector<int> widths(const std::vector<int>& wanted, int room);

}  // namespace app::chooserColumns
