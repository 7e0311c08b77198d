/*
 * Keeps unreported puts in send order and settles them by first match, a completion by segment and
 * a refusal by sequence, dropping every older put with it.
 */
#include "app/Viewer/Picture/X11PutQueue.hpp"

#include <algorithm>
#include <utility>

namespace app {

void X11PutQueue::add(std::uint32_t sequence, std::uint32_t segment,
                      kit::PixelSurface::OutsideRead read)
{
    m_puts.push_back(Put{sequence, segment, std::move(read)});
}

bool X11PutQueue::completed(std::uint32_t segment)
{
    return settleThrough([&](const Put& put) { return put.segment == segment; });
}

bool X11PutQueue::refused(std::uint32_t sequence)
{
    return settleThrough([&](const Put& put) { return put.sequence == sequence; });
}

template <typename Match>
bool X11PutQueue::settleThrough(const Match& match)
{
    const auto found = std::find_if(m_puts.begin(), m_puts.end(), match);
    if (found == m_puts.end()) {
        return false;
    }
    // Erasing through `found` lets go of each dropped put's OutsideRead; with puts 5, 6 and 7
    // waiting, refusing 6 leaves only 7.
    m_puts.erase(m_puts.begin(), found + 1);
    return true;
}

}  // namespace app
