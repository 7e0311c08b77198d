/*
 * Returns the series' first remote point for a tap within kTime of the previous tap and kDistance
 * of the first; any other tap starts a new series.
 */
#include "kit/Viewer/Touch/TapSnap.hpp"

namespace kit {

WirePoint TapSnap::place(ViewPoint point, double time, WirePoint remote)
{
    if (m_first) {
        const double dx = point.x - m_first->point.x;
        const double dy = point.y - m_first->point.y;
        if (time - m_last <= kTime && dx * dx + dy * dy <= kDistance * kDistance) {
            m_last = time;
            return m_first->remote;
        }
    }
    m_first = Tap{point, remote};
    m_last = time;
    return remote;
}

}  // namespace kit
