#pragma once

#include <cstddef>
#include <vector>

// How the viewer toolbar's row shares its width: the fixed items always get
// their full width, a flexible gap never less than its minimum, then the
// read-outs by priority (the transfer line and the notice before the
// statistics text), each at most its wanted width; what is left widens the
// gap. So when the row is too narrow the statistics text is cut first, down
// to nothing, and only then the other read-outs.
namespace app::toolbarRow {

inline constexpr int kHeight = 40;
inline constexpr int kPadding = 8;
inline constexpr int kSpacing = 6;
inline constexpr int kMinGap = 8;

struct Item
{
    enum class Kind
    {
        fixed,
        gap,
        readOut,
    };

    Kind kind = Kind::fixed;
    int wanted = 0;    // the item's preferred width
    int priority = 0;  // read-outs: higher is served first
};

// The width of each item, in order, for a row `width` wide (padding
// included). Hidden items are left out by the caller.
std::vector<int> widths(const std::vector<Item>& items, int width);

// The width that shows every fixed item and the minimum gap.
int minimumWidth(const std::vector<Item>& items);

// One fixed item, as the overflow rule sees it.
struct Fixed
{
    int width = 0;
    bool separator = false;  // the line between two groups
    bool joinsNext = false;  // a caption that belongs to the item after it
};

// How many of `fixed`, from the first, a row `width` wide shows: all of them
// when they fit with the minimum gap; otherwise as many as fit before the
// "»" button (`overflowWidth` wide) that holds the rest, with their spacings
// and the minimum gap, never ending on a separator or on a caption parted
// from its item.
std::size_t shownFixed(const std::vector<Fixed>& fixed, int overflowWidth, int width);

}  // namespace app::toolbarRow
