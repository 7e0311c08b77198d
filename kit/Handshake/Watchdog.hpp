#pragma once

#include <memory>
#include <optional>
#include <string>

#include "kit/Util/MonotonicClock.hpp"
#include "kit/Util/NamedThread.hpp"

namespace kit {

class Connection;

// Closes a connection once `seconds` pass on the clock, unless it is
// destroyed first. Guards a blocking receive: the receive then returns
// nothing, and the caller reports that as it would a peer that hung up.
// The destructor stops the timer and waits for its thread.
class Watchdog
{
public:
    Watchdog(std::shared_ptr<Connection> connection, double seconds,
             std::shared_ptr<MonotonicClock> clock,
             std::optional<std::string> reason = std::nullopt);
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    NamedThread m_thread;  // Joined.
};

}  // namespace kit
