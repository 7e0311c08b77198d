#include "app/core/Viewer/State/ToolbarRow.hpp"

#include <algorithm>
#include <numeric>

namespace app::toolbarRow {
namespace {

int spacings(const std::vector<Item>& items)
{
    return items.empty() ? 0 : kSpacing * static_cast<int>(items.size() - 1);
}

}  // namespace

int minimumWidth(const std::vector<Item>& items)
{
    int width = 2 * kPadding + spacings(items);
    for (const auto& item : items) {
        if (item.kind == Item::Kind::fixed) {
            width += item.wanted;
        } else if (item.kind == Item::Kind::gap) {
            width += kMinGap;
        }
    }
    return width;
}

std::size_t shownFixed(const std::vector<Fixed>& fixed, int overflowWidth, int width)
{
    // Padding, the items and a spacing after each, then the gap.
    int all = 2 * kPadding + kMinGap;
    for (const auto& item : fixed) {
        all += item.width + kSpacing;
    }
    if (all <= width) {
        return fixed.size();
    }
    std::size_t best = 0;
    int used = 2 * kPadding + overflowWidth + kSpacing + kMinGap;
    for (std::size_t count = 1; count <= fixed.size(); ++count) {
        used += fixed[count - 1].width + kSpacing;
        if (used > width) {
            break;
        }
        if (!fixed[count - 1].separator && !fixed[count - 1].joinsNext) {
            best = count;
        }
    }
    return best;
}

std::vector<int> widths(const std::vector<Item>& items, int width)
{
    std::vector<int> out(items.size(), 0);
    int left = width - 2 * kPadding - spacings(items);
    std::vector<std::size_t> readOuts;
    std::size_t gap = items.size();
    for (std::size_t i = 0; i < items.size(); ++i) {
        switch (items[i].kind) {
            case Item::Kind::fixed:
                out[i] = items[i].wanted;
                left -= items[i].wanted;
                break;
            case Item::Kind::gap:
                out[i] = kMinGap;
                left -= kMinGap;
                gap = i;
                break;
            case Item::Kind::readOut:
                readOuts.push_back(i);
                break;
        }
    }
    left = std::max(left, 0);
    std::ranges::stable_sort(readOuts, [&](std::size_t a, std::size_t b) {
        return items[a].priority > items[b].priority;
    });
    for (const auto i : readOuts) {
        out[i] = std::min(items[i].wanted, left);
        left -= out[i];
    }
    if (gap < items.size()) {
        out[gap] += left;
    }
    return out;
}

}  // namespace app::toolbarRow
