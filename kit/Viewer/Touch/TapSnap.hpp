#pragma once

#include <limits>
#include <optional>

#include "kit/Input/PictureLayout.hpp"
#include "kit/Input/ViewGeometry.hpp"

namespace kit {

// Makes a quick series of taps near one spot land on one remote point, so
// that a double tap is a double click even when the finger moved a little.
// The distance counts from the first tap of the series, the time from the
// latest one. Times are seconds of one monotonic clock chosen by the owner.
// A plain value; its owner calls it from one thread.
class TapSnap
{
public:
    // Longest pause between taps of one series, in seconds.
    static constexpr double kTime = 0.5;
    // Farthest a tap of a series may be from its first, in view points.
    static constexpr double kDistance = 20.0;

    // The first tap of the current series.
    struct Tap
    {
        ViewPoint point;
        WirePoint remote;
        bool operator==(const Tap&) const = default;
    };

    // A tap at `point` at `time`, over the remote point `remote`: returns the
    // remote point to click, the series' first one when the tap continues it.
    WirePoint place(ViewPoint point, double time, WirePoint remote);

    const std::optional<Tap>& first() const { return m_first; }
    // The time of the latest tap.
    double last() const { return m_last; }

private:
    std::optional<Tap> m_first;
    double m_last = -std::numeric_limits<double>::infinity();
};

}  // namespace kit
