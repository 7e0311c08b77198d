/*
 * Does the toolbar row's width arithmetic. widths() shares a row among fixed items, one gap and
 * prioritised read-outs. shownFixed() picks how many fixed items stay before "»". Folding caches
 * that count while the user is at the toolbar and recounts otherwise.
 */
#include "app/core/Viewer/State/ToolbarRow.hpp"

#include <algorithm>

namespace app::toolbarRow {
namespace {

// The padding, the fixed items and the gap at its minimum, with the spacing
// before each of them but the first; the read-outs bring their own spacing.
int fixedPart(const std::vector<Item>& items)
{
    // Example: fixed 40, gap, fixed 30 gives 16 + 40 + (6 + 8) + (6 + 30) = 106.
    int width = 2 * kPadding;
    bool first = true;
    for (const auto& item : items) {
        if (item.kind == Item::Kind::readOut) {
            continue;
        }
        width += (first ? 0 : kSpacing) + (item.kind == Item::Kind::gap ? kMinGap : item.wanted);
        first = false;
    }
    return width;
}

}  // namespace

int minimumWidth(const std::vector<Item>& items) { return fixedPart(items); }

std::size_t shownFixed(const std::vector<Fixed>& fixed, int overflowWidth,
                       const std::vector<int>& whole, int width)
{
    // Padding, the items and a spacing after each, the gap, then each
    // read-out kept whole after its spacing.
    int readOuts = 0;
    for (const int wanted : whole) {
        readOuts += kSpacing + wanted;
    }
    // The fit-all check counts a spacing after every fixed item, unlike fixedPart(), which counts
    // one only between items.
    int all = 2 * kPadding + kMinGap + readOuts;
    for (const auto& item : fixed) {
        all += item.width + kSpacing;
    }
    if (all <= width) {
        return fixed.size();
    }
    std::size_t best = 0;
    // From here "»" and its spacing are reserved, and items are added one at a time until the next
    // would overflow.
    int used = 2 * kPadding + overflowWidth + kSpacing + kMinGap + readOuts;
    for (std::size_t count = 1; count <= fixed.size(); ++count) {
        used += fixed[count - 1].width + kSpacing;
        if (used > width) {
            break;
        }
        // A count ending on a separator or on a joining caption is skipped, so best stays at the
        // last acceptable count, or 0.
        if (!fixed[count - 1].separator && !fixed[count - 1].joinsNext) {
            best = count;
        }
    }
    return best;
}

std::size_t Folding::shown(const std::vector<Fixed>& fixed, int overflowWidth,
                           const std::vector<int>& whole, int width)
{
    const auto keeps = [&](std::size_t count) {
        if (count > fixed.size()) {
            return false;
        }
        // With no item shown, "»" stands alone whatever the room.
        if (count == 0) {
            return !fixed.empty();
        }
        // Read-outs are not counted here, so while the folding is held they are the ones cut.
        int used = 2 * kPadding + kMinGap;
        for (std::size_t i = 0; i < count; ++i) {
            used += fixed[i].width + kSpacing;
        }
        if (count < fixed.size()) {
            used += overflowWidth + kSpacing;
        }
        return used <= width;
    };
    // The count is recomputed when nothing holds the folding, before the first layout, or when the
    // held count no longer fits.
    if (!held() || !m_shown || !keeps(*m_shown)) {
        m_shown = shownFixed(fixed, overflowWidth, whole, width);
    }
    return *m_shown;
}

bool Folding::setPointerOver(bool over)
{
    const bool wasHeld = held();
    m_pointerOver = over;
    // True only when the hold ends, which needs both flags false.
    return wasHeld && !held();
}

bool Folding::setMenuOpen(bool open)
{
    const bool wasHeld = held();
    m_menuOpen = open;
    return wasHeld && !held();
}

std::vector<int> widths(const std::vector<Item>& items, int width)
{
    std::vector<int> out(items.size(), 0);
    // Example: a 200-wide row with a fixed part of 106 leaves 94.
    int left = std::max(width - fixedPart(items), 0);
    std::vector<std::size_t> readOuts;
    std::size_t gap = items.size();
    for (std::size_t i = 0; i < items.size(); ++i) {
        switch (items[i].kind) {
            case Item::Kind::fixed:
                out[i] = items[i].wanted;
                break;
            case Item::Kind::gap:
                out[i] = kMinGap;
                gap = i;
                break;
            case Item::Kind::readOut:
                readOuts.push_back(i);
                break;
        }
    }
    // stable_sort keeps read-outs of equal priority in row order.
    std::ranges::stable_sort(readOuts, [&](std::size_t a, std::size_t b) {
        return items[a].priority > items[b].priority;
    });
    for (const auto i : readOuts) {
        // Example: with 94 left, wanted 60 takes 66 and gets 60, leaving 28. A next read-out
        // wanting 40 takes 28, gets 22, and leaves 0.
        const int taken = std::min(kSpacing + items[i].wanted, left);
        out[i] = std::max(taken - kSpacing, 0);
        left -= taken;
    }
    if (gap < items.size()) {
        // Whatever remains widens the gap; with no gap item it goes unused.
        out[gap] += left;
    }
    return out;
}

}  // namespace app::toolbarRow
