#pragma once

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

}  // namespace app::toolbarRow
