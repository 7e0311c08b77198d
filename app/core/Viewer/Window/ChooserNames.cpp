#include "app/core/Viewer/Window/ChooserNames.hpp"

#include <algorithm>
#include <numeric>
#include <string_view>
#include <tuple>
#include <utility>

namespace app::chooserNames {
namespace {

bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// A space or an ASCII sign: letters beyond ASCII all count as a word's.
bool isBoundary(char16_t c)
{
    return c < 0x80 &&
           !((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'));
}

std::size_t commonStart(std::u16string_view a, std::u16string_view b)
{
    const auto [ia, ib] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    return static_cast<std::size_t>(ia - a.begin());
}

std::size_t commonEnd(std::u16string_view a, std::u16string_view b)
{
    const auto [ia, ib] = std::mismatch(a.rbegin(), a.rend(), b.rbegin(), b.rend());
    return static_cast<std::size_t>(ia - a.rbegin());
}

// For each name the most it shares with any other at one end: in the order
// that end sorts them (`less`), the name most like another lies beside it.
template <class Less, class Common>
std::vector<std::size_t> mostShared(const std::vector<std::u16string>& names, Less less,
                                    Common common)
{
    std::vector<std::size_t> order(names.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return less(names[a], names[b]); });
    std::vector<std::size_t> shared(names.size(), 0);
    for (std::size_t i = 1; i < order.size(); ++i) {
        const std::size_t n = common(names[order[i - 1]], names[order[i]]);
        shared[order[i - 1]] = std::max(shared[order[i - 1]], n);
        shared[order[i]] = std::max(shared[order[i]], n);
    }
    return shared;
}

}  // namespace

std::vector<Part> distinctParts(const std::vector<std::u16string>& names)
{
    const std::vector<std::size_t> starts = mostShared(
        names, [](const std::u16string& a, const std::u16string& b) { return a < b; }, commonStart);
    const std::vector<std::size_t> ends = mostShared(
        names,
        [](const std::u16string& a, const std::u16string& b) {
            return std::lexicographical_compare(a.rbegin(), a.rend(), b.rbegin(), b.rend());
        },
        commonEnd);
    std::vector<Part> parts(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::u16string& name = names[i];
        Part& part = parts[i];
        part.sharedStart = starts[i];
        part.sharedEnd = ends[i];
        if (name.empty()) {
            continue;
        }
        // Every other name differs from this one somewhere in the span
        // between the two shared ends; where the ends cross (its start
        // shared with one name, its end with another), around the crossing.
        std::size_t begin = part.sharedStart;
        std::size_t end = name.size() - part.sharedEnd;
        if (begin >= end) {
            std::tie(begin, end) =
                std::pair(end > 0 ? end - 1 : 0, std::min(part.sharedStart + 1, name.size()));
        }
        // Only a difference inside a word takes the whole word.
        if (begin > 0 && !isBoundary(name[begin]) && !isBoundary(name[begin - 1])) {
            std::size_t back = begin;
            while (back > 0 && begin - back < kWordReach && !isBoundary(name[back - 1])) {
                --back;
            }
            begin = back == 0 || isBoundary(name[back - 1]) ? back : begin;
        }
        if (end < name.size() && !isBoundary(name[end - 1]) && !isBoundary(name[end])) {
            std::size_t on = end;
            while (on < name.size() && on - end < kWordReach && !isBoundary(name[on])) {
                ++on;
            }
            end = on == name.size() || isBoundary(name[on]) ? on : end;
        }
        if (begin > 0 && isLowSurrogate(name[begin])) {
            --begin;
        }
        if (end < name.size() && isLowSurrogate(name[end])) {
            ++end;
        }
        part.begin = begin;
        part.end = end;
    }
    return parts;
}

}  // namespace app::chooserNames
