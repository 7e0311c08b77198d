#include "kit/Net/TCPListener.hpp"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "kit/Net/IPAddr.hpp"
#include "kit/Net/TCPSocket.hpp"
#include "kit/Util/TollivaneError.hpp"

namespace kit {
namespace {

constexpr int kBacklog = 64;
constexpr int kPollMilliseconds = 200;
// How long accept() rests after the system failed it, so a lasting failure
// (no descriptors left) does not spin a core; short enough to serve again
// soon after the cause goes away.
constexpr double kFailurePause = 0.15;

void enable(int fd, int level, int name, int value)
{
    (void)::setsockopt(fd, level, name, &value, sizeof value);
}

// A non-blocking listening socket bound to `address` and `port`; an IPv6
// any-address also takes IPv4 callers. Throws io("socket" | "bind", errno).
UniqueFd bound(const IPAddr& address, std::uint16_t port)
{
    const int family = address.isV4() ? AF_INET : AF_INET6;
    UniqueFd fd(::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP));
    if (fd.get() < 0) {
        throw TollivaneError::io("socket", errno);
    }
    if (family == AF_INET6) {
        enable(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, 0);
    }
    enable(fd.get(), SOL_SOCKET, SO_REUSEADDR, 1);
    const SocketAddress socketAddress = address.socketAddress(port);
    if (::bind(fd.get(), socketAddress.get(), socketAddress.length) != 0) {
        throw TollivaneError::io("bind", errno);
    }
    return fd;
}

}  // namespace

TCPListener::TCPListener(std::uint16_t port, std::shared_ptr<MonotonicClock> clock)
    : TCPListener(std::nullopt, port, std::move(clock))
{}

TCPListener::TCPListener(const std::optional<IPAddr>& address, std::uint16_t port,
                         std::shared_ptr<MonotonicClock> clock)
    : m_port(port), m_clock(std::move(clock))
{
    UniqueFd fd;
    if (address) {
        fd = bound(*address, port);
    } else {
        try {
            fd = bound(IPAddr::v6({}), port);
        } catch (const TollivaneError&) {
            // No IPv6 here, or its port is taken: IPv4 alone, whose error is
            // the one reported.
            fd = bound(IPAddr::any4(), port);
        }
    }
    if (::listen(fd.get(), kBacklog) != 0) {
        throw TollivaneError::io("listen", errno);
    }
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&storage), &length) == 0) {
        if (const auto endpoint =
                IPAddr::from(reinterpret_cast<const sockaddr*>(&storage), length)) {
            m_port = endpoint->port;
        }
    }
    m_fd = std::move(fd);
}

TCPListener::~TCPListener() { close(); }

std::shared_ptr<TCPSocket> TCPListener::accept()
{
    std::unique_lock lock(m_mutex);
    while (!m_isClosed) {
        m_inSyscall = true;
        lock.unlock();
        UniqueFd accepted;
        bool failed = false;
        pollfd p{m_fd.get(), POLLIN, 0};
        const int ready = ::poll(&p, 1, kPollMilliseconds);
        if (ready < 0) {
            failed = errno != EINTR;
        } else if (ready > 0) {
            // The listening descriptor is non-blocking: a connection that
            // vanished between poll and accept gives EAGAIN, not a hang.
            accepted = UniqueFd(::accept4(m_fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
            failed =
                accepted.get() < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
        }
        lock.lock();
        m_inSyscall = false;
        m_cond.notify_all();
        if (accepted) {
            lock.unlock();
            auto socket = std::make_shared<TCPSocket>(accepted.get());
            accepted.release();
            return socket;
        }
        if (failed) {
            const double until = m_clock->now() + kFailurePause;
            m_clock->waitUntil(lock, m_cond, until, {}, [this] { return m_isClosed; });
        }
    }
    return nullptr;
}

void TCPListener::close()
{
    std::unique_lock lock(m_mutex);
    if (m_isClosed) {
        return;
    }
    m_isClosed = true;
    m_cond.notify_all();
    m_cond.wait(lock, [this] { return !m_inSyscall; });
    m_fd.reset();
}

}  // namespace kit
