#pragma once

#include <cstddef>
#include <optional>
#include <vector>

// How the viewer toolbar's row shares its width: the fixed items always get
// their full width, a flexible gap never less than its minimum, then the
// read-outs by priority (the transfer line and the notice before the
// statistics text), each at most its wanted width; what is left widens the
// gap. So when the row is too narrow the statistics text is cut first, down
// to nothing, and only then the other read-outs. The spacing before a
// read-out is part of what it takes: a read-out cut to nothing leaves it to
// the others.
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

// How many of `fixed`, from the first, a row `width` wide shows beside the
// read-outs it must show whole (`whole`: their wanted widths; the transfer
// line and the notice, which are there to be read, never the statistics
// text): all of them when they fit with the minimum gap and those
// read-outs; otherwise as many as fit so before the "»" button
// (`overflowWidth` wide) that holds the rest, never ending on a separator or
// on a caption parted from its item; none when even the "»" button alone
// leaves them too little room, so that they are cut only as little as the
// row allows.
std::size_t shownFixed(const std::vector<Fixed>& fixed, int overflowWidth,
                       const std::vector<int>& whole, int width);

// The row's folding (how many fixed items it shows before "»", and so where
// each item and "»" sit), held still while a person is at the toolbar: while
// the pointer is over it or a menu of it is open, the row keeps the folding
// it has, whatever the read-outs do, as long as those items and "»" still fit
// the row beside the minimum gap; the read-outs take the room left (a notice
// is then cut at its end). Otherwise the row folds afresh (shownFixed), so it
// does once the pointer has left and the last menu has closed. A click aimed
// at "»" a moment before a notice ends then lands on "»", not on an item
// that came back into its place, as a browser's tab strip keeps its tabs'
// widths until the pointer leaves it.
class Folding
{
public:
    // How many of `fixed` the row shows (the arguments as for shownFixed).
    std::size_t shown(const std::vector<Fixed>& fixed, int overflowWidth,
                      const std::vector<int>& whole, int width);

    // The pointer came over the toolbar or left it; a menu of the toolbar
    // opened, or the last one closed. Each answers whether the hold ended, so
    // the row is to be folded again.
    bool setPointerOver(bool over);
    bool setMenuOpen(bool open);
    bool held() const { return m_pointerOver || m_menuOpen; }

private:
    bool m_pointerOver = false;
    bool m_menuOpen = false;
    // The count shown last; none before the first layout.
    std::optional<std::size_t> m_shown;
};

}  // namespace app::toolbarRow
