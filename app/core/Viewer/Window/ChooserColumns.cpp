#include "app/core/Viewer/Window/ChooserColumns.hpp"

#include <algorithm>

namespace app::chooserColumns {

std::vector<int> widths(const std::vector<int>& wanted, int room)
{
    std::vector<int> out(wanted.size(), 0);
    if (wanted.empty()) {
        return out;
    }
    int left = std::max(room, 0);
    const int name = std::clamp(wanted.front(), 0, left);
    left -= name;
    for (std::size_t i = 1; i < wanted.size(); ++i) {
        out[i] = std::clamp(wanted[i], 0, left);
        left -= out[i];
    }
    out.front() = name + left;
    return out;
}

}  // namespace app::chooserColumns
