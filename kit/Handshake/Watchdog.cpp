#include "kit/Handshake/Watchdog.hpp"

#include <condition_variable>
#include <mutex>

#include "kit/Net/Connection.hpp"
#include "kit/Util/ThreadName.hpp"

namespace kit {

Watchdog::Watchdog(std::shared_ptr<Connection> connection, double seconds,
                   std::shared_ptr<MonotonicClock> clock, std::optional<std::string> reason)
{
    const double deadline = clock->now() + seconds;
    m_thread = std::jthread([connection = std::move(connection), clock = std::move(clock),
                             reason = std::move(reason), deadline](std::stop_token stop) {
        setThreadName("Tollivane watchdog");
        std::mutex mutex;
        std::condition_variable_any never;
        std::unique_lock lock(mutex);
        clock->waitUntil(lock, never, deadline, stop, [] { return false; });
        if (!stop.stop_requested()) {
            connection->close(reason);
        }
    });
}

Watchdog::~Watchdog() { m_thread.request_stop(); }

}  // namespace kit
