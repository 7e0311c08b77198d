#pragma once

#include <vector>

// How a file chooser's detail list shares its width among its columns
// (Name, Size, Type and Date, in Qt's order): each shown column keeps at
// least `least` (the list's smallest column, so that none lies beyond the
// list's edge behind a scroll bar); then the size has as much more as its
// text wants, the name up to half the list (a person chooses by it; names
// wider are cut in their middle), the date and then the type as much as
// they want of what is left, down to their least; what is still left widens
// the name. So a file's size shows whole before anything else does, the
// date and the type wherever the list has room for them beside half its
// width of names, and the name takes the rest. A list narrower than every
// column's least gives each its least. Columns past the fourth come last,
// in order.
namespace app::chooserColumns {

// The width of each column, in order, for `wanted` widths (the name's
// first; 0 for a column not shown, which takes no room) in a list `room`
// wide whose columns are at least `least` wide.
std::vector<int> widths(const std::vector<int>& wanted, int room, int least = 0);

}  // namespace app::chooserColumns
