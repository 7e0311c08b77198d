#include "kit/Net/AwaitSocket.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <optional>
#include <stdexcept>

#include "kit/Util/TollivaneError.hpp"
#include "kit/Util/UniqueFd.hpp"

namespace kit {
namespace {

// The poll wait until `deadline`, in whole milliseconds rounded up; -1 (no
// time-out) for none.
int millisecondsUntil(double deadline)
{
    if (std::isinf(deadline)) {
        return -1;
    }
    const double ms = std::ceil(std::max(0.0, (deadline - socketSeconds()) * 1000));
    return ms >= double{INT_MAX} ? INT_MAX : static_cast<int>(ms);
}

// A descriptor that becomes readable once `stop` is requested, so a poll
// wakes on the stop itself instead of looking for it in short slices.
class StopWake
{
public:
    explicit StopWake(const std::stop_token& stop)
    {
        if (!stop.stop_possible()) {
            return;
        }
        m_event.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (!m_event) {
            throw TollivaneError::io("eventfd", errno);
        }
        m_callback.emplace(stop, Signal{m_event.get()});
    }

    // The entry to poll for the wake; one that poll skips when nothing can
    // stop the wait.
    pollfd entry() const { return pollfd{m_event.get(), POLLIN, 0}; }

private:
    struct Signal
    {
        int fd;
        void operator()() const noexcept
        {
            const std::uint64_t one = 1;
            // Only a counter at its limit refuses, and that is woken already.
            (void)::write(fd, &one, sizeof one);
        }
    };

    // Outlives the callback, which may be running on the stopping thread
    // until the callback's destructor returns.
    UniqueFd m_event;
    std::optional<std::stop_callback<Signal>> m_callback;
};

}  // namespace

double socketSeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

SocketReady awaitSocket(int fd, short events, double deadline, const std::stop_token& stop)
{
    if (std::isnan(deadline)) {
        throw std::invalid_argument("a socket wait's deadline is not a number");
    }
    if (stop.stop_requested()) {
        return SocketReady::stopped;
    }
    const StopWake wake(stop);
    for (;;) {
        std::array<pollfd, 2> entries{pollfd{fd, events, 0}, wake.entry()};
        const int ready = ::poll(entries.data(), entries.size(), millisecondsUntil(deadline));
        if (ready > 0) {
            // The stop wins over an answer that came in the same moment:
            // whoever stopped has given up on the wait.
            return entries[1].revents != 0 ? SocketReady::stopped : SocketReady::ready;
        }
        if (ready == 0) {
            return SocketReady::timedOut;
        }
        if (errno != EINTR) {
            return SocketReady::failed;
        }
    }
}

}  // namespace kit
