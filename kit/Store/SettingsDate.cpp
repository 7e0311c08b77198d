/*
 * Reads the real-time clock and converts Unix seconds, with nanoseconds as the fraction, into
 * settings dates.
 */
#include "kit/Store/SettingsDate.hpp"

#include <ctime>

namespace kit {

double SettingsDate::now()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return fromUnix(static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9);
}

}  // namespace kit
