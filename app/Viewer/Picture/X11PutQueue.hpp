#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include "kit/Picture/PixelSurface.hpp"

namespace app {

// The puts of one X11PicturePut that the X server has not reported on yet,
// in the order they were sent, each keeping its buffer marked as read by the
// server (an OutsideRead). The server handles a connection's requests in
// order and reports on them in that order, so any report, done or refused,
// settles every put sent before its own as well: a put whose report never
// came (refused where nobody listened, say) must not keep its buffer from
// the painter.
//
// Main thread only.
class X11PutQueue
{
public:
    // The put of request `sequence` (xcb's full sequence number) reads the
    // buffer `read` holds from segment `segment` until its report.
    void add(std::uint32_t sequence, std::uint32_t segment, kit::PixelSurface::OutsideRead read);

    // The server reports the oldest waiting put from `segment` done: it and
    // every put before it are let go. False when no put from `segment` waits
    // here (another view's).
    bool completed(std::uint32_t segment);

    // The server refused request `sequence`: when it is a put waiting here,
    // it and every put before it are let go, and true.
    bool refused(std::uint32_t sequence);

    std::size_t size() const { return m_puts.size(); }
    void clear() { m_puts.clear(); }

private:
    struct Put
    {
        std::uint32_t sequence = 0;
        std::uint32_t segment = 0;
        kit::PixelSurface::OutsideRead read;
    };

    // Lets go of the oldest put that `match`es and of every put before it;
    // false when none matches.
    template <typename Match>
    bool settleThrough(const Match& match);

    std::deque<Put> m_puts;
};

}  // namespace app
