#pragma once

#include <memory>
#include <optional>

#include "kit/Util/MonotonicClock.hpp"

namespace kit {

// When the automatic reconnect tries again: the first attempt 1 s after the
// schedule was made, each later one 3 s after the previous attempt ended, as
// long as the attempt would start no later than 600 s after the schedule was
// made. The time the attempts themselves take counts against the 600 s.
//
// A plain value used by one thread; the clock is only read.
class ReconnectSchedule
{
public:
    static constexpr double kFirstDelay = 1.0;
    static constexpr double kRetryDelay = 3.0;
    static constexpr double kDuration = 600.0;

    // Starts the 600 s now.
    explicit ReconnectSchedule(std::shared_ptr<MonotonicClock> clock);

    // The seconds to wait before the next attempt, or nothing when that
    // attempt would start after the deadline (which changes nothing).
    std::optional<double> next();

    double deadline() const { return m_deadline; }

private:
    std::shared_ptr<MonotonicClock> m_clock;
    double m_deadline;
    bool m_first = true;
};

}  // namespace kit
