/*
 * Shares a list's width among its columns. Each column first gets `least`, but never more than it
 * wants. The size then takes all it wants, the name up to half the room, then the date, the type
 * and any further columns in order. Whatever is still left widens the name.
 */
#include "app/core/Viewer/Window/ChooserColumns.hpp"

#include <algorithm>
#include <cstddef>
#include <limits>

namespace app::chooserColumns {
namespace {

constexpr std::size_t kName = 0;
constexpr std::size_t kSize = 1;
constexpr std::size_t kType = 2;
constexpr std::size_t kDate = 3;

}  // namespace

std::vector<int> widths(const std::vector<int>& wanted, int room, int least)
{
    std::vector<int> out(wanted.size(), 0);
    if (wanted.empty()) {
        return out;
    }
    room = std::max(room, 0);
    int left = room;
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        // A hidden column (wanted 0) gets 0; a column wanting less than `least` gets only what it
        // wants.
        out[i] = std::clamp(least, 0, std::max(wanted[i], 0));
        left -= out[i];
    }
    // When the least widths already fill the room, they are returned even if together they are
    // wider than it.
    if (left <= 0) {
        return out;
    }
    // Column `i`, where there is one, takes what it wants, at most `cap`,
    // of what is left.
    const auto give = [&](std::size_t i, int cap) {
        if (i < wanted.size()) {
            const int more = std::clamp(std::min(wanted[i], cap) - out[i], 0, left);
            out[i] += more;
            left -= more;
        }
    };
    constexpr int kAll = std::numeric_limits<int>::max();
    give(kSize, kAll);
    // For wanted {300,60,80,120}, room 400 and least 50: the size takes 10 more (60), the name 150
    // more (200), and the date the last 40 (90). The result is {200,60,50,90}.
    give(kName, room / 2);
    give(kDate, kAll);
    give(kType, kAll);
    for (std::size_t i = kDate + 1; i < wanted.size(); ++i) {
        give(i, kAll);
    }
    out[kName] += left;
    return out;
}

}  // namespace app::chooserColumns
