#pragma once

#include <memory>
#include <optional>
#include <string>

#include "kit/Util/MonotonicClock.hpp"
#include "kit/Util/NamedThread.hpp"

namespace kit {

class Connection;

// Closes a connection once `seconds` pass on the clock, unless it is
// destroyed first. Guards a stretch of work on the connection as a whole (a
// sign-in, with its several receives and waits): a receive blocked in it
// then returns nothing, as for a peer that hung up. A single receive takes
// its deadline itself (Connection::receiveBefore). The destructor stops the
// timer and waits for its thread.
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
