#include "app/core/Viewer/Window/ChooserColumns.hpp"

#include <algorithm>

namespace app::chooserColumns {

std::vector<int> widths(const std::vector<int>& wanted, int room, int least)
{
    std::vector<int> out(wanted.size(), 0);
    if (wanted.empty()) {
        return out;
    }
    int left = std::max(room, 0);
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        out[i] = std::clamp(least, 0, std::max(wanted[i], 0));
        left -= out[i];
    }
    if (left <= 0) {
        return out;
    }
    // The name first, then the others in order.
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        const int more = std::clamp(wanted[i] - out[i], 0, left);
        out[i] += more;
        left -= more;
    }
    out.front() += left;
    return out;
}

}  // namespace app::chooserColumns
