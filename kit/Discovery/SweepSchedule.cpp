/*
 * Decides each sweep's kind; only a full sweep moves lastFull forward.
 */
#include "kit/Discovery/SweepSchedule.hpp"

namespace kit {

bool SweepSchedule::full(double now)
{
    if (slow && now - lastFull < kSlowInterval) {
        return false;
    }
    lastFull = now;
    return true;
}

}  // namespace kit
