#pragma once

#include <vector>

// How a file chooser's detail list shares its width among its columns, the
// name first: each shown column keeps at least `least` (the list's smallest
// column, so that none lies beyond the list's edge behind a scroll bar),
// then the name column gets as much more as its widest name wants, then
// each other column in order as much as it wants of what is left, down to
// its least; what is still left widens the name. So a file's name shows
// whole, or cut with "…" in a list narrower than it, before the size, type
// and date take more than their least, and those show whole wherever the
// list has room for all. A list narrower than every column's least gives
// each its least.
namespace app::chooserColumns {

// The width of each column, in order, for `wanted` widths (the name's
// first; 0 for a column not shown, which takes no room) in a list `room`
// wide whose columns are at least `least` wide.
std::vector<int> widths(const std::vector<int>& wanted, int room, int least = 0);

}  // namespace app::chooserColumns
