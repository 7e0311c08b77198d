#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "kit/Util/MonotonicClock.hpp"
#include "kit/Util/UniqueFd.hpp"

namespace kit {

class IPAddr;
class TCPSocket;

// A listening TCP socket on every local address, IPv6 and IPv4 together where
// the system allows (else IPv4 only), shared through a shared_ptr.
//
// One thread calls accept(); close() may come from any other thread and
// returns once the accept pass in progress (at most about 200 ms) has left
// the descriptor, so the descriptor is never closed under a running poll or
// accept. Dropping the last reference closes it too.
class TCPListener
{
public:
    // Listens on `port` (0: a free port the system chooses). Throws
    // TollivaneError io("socket" | "bind" | "listen", errno); when both the
    // dual-stack and the IPv4 attempt fail, the IPv4 error is reported.
    // `clock` times the pause after a failing accept.
    explicit TCPListener(std::uint16_t port,
                         std::shared_ptr<MonotonicClock> clock = SystemClock::shared());
    // Listens on `port` of the one local `address` only (the loopback address
    // for a host that must not be reachable from other computers), or on
    // every address when it is empty. Throws as above.
    TCPListener(const std::optional<IPAddr>& address, std::uint16_t port,
                std::shared_ptr<MonotonicClock> clock = SystemClock::shared());
    ~TCPListener();
    TCPListener(const TCPListener&) = delete;
    TCPListener& operator=(const TCPListener&) = delete;

    // The port actually bound.
    std::uint16_t port() const { return m_port; }

    // Blocks until a connection arrives, or returns null once the listener is
    // closed. Failures are not reported: the wait goes on (pausing a moment
    // when the system keeps failing, for example out of descriptors).
    std::shared_ptr<TCPSocket> accept();

    // Stops accept() and closes the descriptor. Any number of calls.
    void close();

private:
    UniqueFd m_fd;  // Closed once m_isClosed is set and no accept is in a call.
    std::uint16_t m_port = 0;
    const std::shared_ptr<MonotonicClock> m_clock;

    std::mutex m_mutex;
    std::condition_variable_any m_cond;
    bool m_isClosed = false;   // Guarded by m_mutex.
    bool m_inSyscall = false;  // Guarded by m_mutex.
};

}  // namespace kit
