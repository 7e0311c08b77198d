/*
 * Starts a joined thread that waits until a deadline fixed here and then closes the connection
 * with `reason`. A stop request, made when the Watchdog is destroyed, ends the wait and skips the
 * close.
 */
#include "kit/Handshake/Watchdog.hpp"

#include "kit/Link/Connection.hpp"
#include "kit/Util/OneShot.hpp"

namespace kit {

Watchdog::Watchdog(std::shared_ptr<Connection> connection, double seconds,
                   std::shared_ptr<MonotonicClock> clock, std::optional<std::string> reason)
{
    // The deadline is taken before the thread starts, so the thread's start-up does not lengthen
    // the guard.
    const double deadline = clock->now() + seconds;
    m_thread = NamedThread::start("Tollivane watchdog", NamedThread::Ending::joined,
                                  [connection = std::move(connection), clock = std::move(clock),
                                   reason = std::move(reason), deadline](std::stop_token stop) {
                                      const OneShot<> never;
                                      never.waitUntil(deadline, *clock, stop);
                                      if (!stop.stop_requested()) {
                                          connection->close(reason);
                                      }
                                  });
}

Watchdog::~Watchdog() = default;

}  // namespace kit
