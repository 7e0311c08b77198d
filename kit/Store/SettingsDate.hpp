#pragma once

namespace kit {

// Dates in the settings file are seconds (with fraction) since
// 2001-01-01 00:00:00 UTC, kept as a double so a stored date reads back bit
// for bit.
class SettingsDate
{
public:
    SettingsDate() = delete;

    // 2001-01-01 00:00:00 UTC in Unix seconds.
    static constexpr double kUnixOffset = 978307200.0;
    // A date before every real one (the year 1): what a remembered computer
    // that was never seen carries.
    static constexpr double kDistantPast = -63114076800.0;

    // The present moment, from the real-time clock.
    static double now();
    static double fromUnix(double unixSeconds) { return unixSeconds - kUnixOffset; }
    static double toUnix(double date) { return date + kUnixOffset; }
};

}  // namespace kit
