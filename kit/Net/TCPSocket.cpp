// The socket's calls once connected; TCPSocket::connect is in
// TCPSocketConnect.cpp.

#include "kit/Net/TCPSocket.hpp"

#include <linux/sockios.h>
// The kernel's own tcp_info: the C library's copy lacks the acknowledged
// byte count.
#include <linux/tcp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>

#include "kit/Net/AwaitSocket.hpp"
#include "kit/Util/TollivaneError.hpp"

namespace kit {
namespace {

// The send and receive buffer size requested, 1 MiB each.
constexpr int kBufferSize = 1024 * 1024;
// skip() discards data through one buffer of at most this size.
constexpr std::size_t kSkipChunk = std::size_t{64} * 1024;
template <class T>
void setOption(int fd, int level, int name, const T& value)
{
    // Best effort: a socket without one of these still works.
    (void)::setsockopt(fd, level, name, &value, sizeof value);
}

// A time-out in seconds as the socket options take it: 0 = none. Negative or
// non-finite values count as 0; values beyond what the system holds are
// capped.
timeval timevalOf(double seconds)
{
    // Example: 2.5 becomes {2, 500000}, while NaN or -1 becomes {0, 0}, which means no time-out.
    if (!std::isfinite(seconds) || seconds < 0) {
        seconds = 0;
    }
    // Far beyond any real use, and well inside what timeval holds.
    seconds = std::min(seconds, 1e12);
    const double whole = std::trunc(seconds);
    return timeval{static_cast<time_t>(whole),
                   static_cast<suseconds_t>((seconds - whole) * 1'000'000)};
}

}  // namespace

// The socket is set up for low latency and bounded blocking. TCP_NODELAY sends each write without
// delay, SO_SNDTIMEO bounds a blocking send, and TCP_NOTSENT_LOWAT limits the unsent bytes that
// awaitRoom() lets pile up. m_ackedBase keeps the kernel's acknowledged count at adoption, so
// later bytesAcked values count from here.
TCPSocket::TCPSocket(int fd) : m_fd(fd)
{
    setOption(fd, IPPROTO_TCP, TCP_NODELAY, 1);
    setOption(fd, SOL_SOCKET, SO_SNDBUF, kBufferSize);
    setOption(fd, SOL_SOCKET, SO_RCVBUF, kBufferSize);
    setOption(fd, SOL_SOCKET, SO_SNDTIMEO, timevalOf(kSendTimeoutSeconds));
    setOption(fd, IPPROTO_TCP, TCP_NOTSENT_LOWAT, kUnsentMark);
    m_ackedBase = acknowledged().value_or(0);
}

TCPSocket::~TCPSocket() { release(); }

// A return of 0 from receiveSome is the end of the stream. It is closed() when nothing was read
// yet and cutShort() after a part. Each receiveSome takes a fresh deadline, so the receive
// time-out bounds each wait, not the whole read.
void TCPSocket::receiveExactly(std::span<std::uint8_t> into)
{
    std::size_t done = 0;
    while (done < into.size()) {
        const std::size_t n = receiveSome(into.subspan(done), {});
        if (n == 0) {
            if (done == 0) {
                throw TollivaneError::closed();
            }
            throw TollivaneError::cutShort();
        }
        done += n;
    }
}

Bytes TCPSocket::read(std::size_t count)
{
    Bytes bytes(count);
    receiveExactly(bytes);
    return bytes;
}

void TCPSocket::skip(std::int64_t count)
{
    if (count <= 0) {
        return;
    }
    // Each chunk judges the end of stream on its own, as a fresh read would.
    Bytes chunk(std::min(kSkipChunk, static_cast<std::size_t>(count)));
    // Example: a count of 150000 reads 65536, 65536, then 18928 bytes into the same buffer.
    auto left = static_cast<std::uint64_t>(count);
    while (left > 0) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, kSkipChunk));
        receiveExactly(std::span(chunk).first(n));
        left -= n;
    }
}

std::size_t TCPSocket::receiveSome(std::span<std::uint8_t> first, std::span<std::uint8_t> second)
{
    const double timeout = m_receiveTimeout.load(std::memory_order_relaxed);
    // A time-out of 0 waits for ever.
    const double deadline =
        timeout > 0 ? socketSeconds() + timeout : std::numeric_limits<double>::infinity();
    const std::optional<std::size_t> n = receiveSomeBefore(first, second, deadline);
    if (!n) {
        // nullopt comes only from the deadline passing, so it becomes the time-out error.
        throw TollivaneError::timeout();
    }
    return *n;
}

std::optional<std::size_t> TCPSocket::receiveSomeBefore(std::span<std::uint8_t> first,
                                                        std::span<std::uint8_t> second,
                                                        double deadline)
{
    std::array<iovec, 2> parts{iovec{first.data(), first.size()},
                               iovec{second.data(), second.size()}};
    msghdr message{};
    message.msg_iov = parts.data();
    // The kernel fills `first` before `second`, and the second part is left out of the call when
    // it is empty.
    message.msg_iovlen = second.empty() ? 1 : 2;
    // Whatever has arrived is taken at once; only an empty socket is waited
    // for.
    for (;;) {
        // MSG_DONTWAIT keeps this call from blocking whatever mode the descriptor is in; all
        // waiting happens in awaitSocket, under the deadline.
        const ssize_t n = ::recvmsg(m_fd.get(), &message, MSG_DONTWAIT);
        if (n >= 0) {
            return static_cast<std::size_t>(n);
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            throw TollivaneError::io("recv", errno);
        }
        // Readable also at the end of the stream, on an error and once the
        // socket is shut down: the next receive then tells which.
        switch (awaitSocket(m_fd.get(), POLLIN, deadline)) {
            // A stop loops back to recvmsg, which then reports the end of the stream or the error
            // itself.
            case SocketReady::ready:
            case SocketReady::stopped:
                break;
            case SocketReady::timedOut:
                return std::nullopt;
            case SocketReady::failed:
                throw TollivaneError::io("poll", errno);
        }
    }
}

void TCPSocket::write(ByteView bytes, bool more)
{
    // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE.
    // MSG_MORE lets the kernel hold this data back to join what follows.
    const int flags = MSG_NOSIGNAL | (more ? MSG_MORE : 0);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(m_fd.get(), bytes.data() + done, bytes.size() - done, flags);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            // Bytes are counted as the kernel takes them, so a partial write before a throw is
            // still counted; infoLocked's fallback relies on this count.
            m_written.fetch_add(static_cast<std::uint64_t>(n), std::memory_order_relaxed);
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // On a blocking descriptor, EAGAIN means the SO_SNDTIMEO time-out ran out with the
            // line not taking data.
            throw TollivaneError::tooSlow();
        } else if (errno != EINTR) {
            throw TollivaneError::io("send", errno);
        }
    }
}

void TCPSocket::awaitRoom()
{
    const double timeout = m_sendTimeout.load(std::memory_order_relaxed);
    const double deadline =
        timeout > 0 ? socketSeconds() + timeout : std::numeric_limits<double>::infinity();
    // With TCP_NOTSENT_LOWAT set, POLLOUT is reported only once the unsent bytes drop below the
    // mark. A stop returns so the next write reports what happened.
    switch (awaitSocket(m_fd.get(), POLLOUT, deadline)) {
        case SocketReady::ready:
        case SocketReady::stopped:
            return;
        case SocketReady::timedOut:
            throw TollivaneError::tooSlow();
        case SocketReady::failed:
            throw TollivaneError::io("poll", errno);
    }
}

void TCPSocket::setUnsentMark(std::optional<int> bytes)
{
    // 0 restores the system's default, which sets no mark.
    const int mark = bytes ? std::max(*bytes, 1) : 0;
    // Taken under m_mutex so the descriptor cannot be closed by release() in the middle of the
    // call.
    std::lock_guard lock(m_mutex);
    if (m_fd) {
        setOption(m_fd.get(), IPPROTO_TCP, TCP_NOTSENT_LOWAT, mark);
    }
}

std::optional<int> TCPSocket::unsentMark() const
{
    std::lock_guard lock(m_mutex);
    int mark = 0;
    socklen_t size = sizeof mark;
    // The answer is nothing when the socket is released, the query fails, or no mark is set.
    if (!m_fd || ::getsockopt(m_fd.get(), IPPROTO_TCP, TCP_NOTSENT_LOWAT, &mark, &size) != 0 ||
        mark <= 0) {
        return std::nullopt;
    }
    return mark;
}

std::optional<TCPInfo> TCPSocket::info() const
{
    std::lock_guard lock(m_mutex);
    return infoLocked();
}

std::optional<TCPInfo> TCPSocket::infoLocked() const
{
    constexpr double kMicroseconds = 1e-6;
    constexpr double kMilliseconds = 1e-3;
    if (!m_fd) {
        return std::nullopt;
    }
    tcp_info info{};
    socklen_t size = sizeof info;
    if (::getsockopt(m_fd.get(), IPPROTO_TCP, TCP_INFO, &info, &size) != 0) {
        return std::nullopt;
    }
    // Older kernels fill a shorter tcp_info, and `size` tells how much was filled, so each newer
    // field is read only when it is present.
    const auto has = [&](std::size_t offset, std::size_t field) { return size >= offset + field; };
    TCPInfo result;
    // tcp_info gives times in microseconds, except tcpi_last_ack_recv, which is in milliseconds.
    result.roundTrip = info.tcpi_rtt * kMicroseconds;
    result.roundTripDeviation = info.tcpi_rttvar * kMicroseconds;
    result.sinceLastAck = info.tcpi_last_ack_recv * kMilliseconds;
    result.retransmitTimeout = info.tcpi_rto * kMicroseconds;
    result.segmentSize = info.tcpi_snd_mss;
    result.retransmitted = info.tcpi_total_retrans;
    if (has(offsetof(tcp_info, tcpi_delivered), sizeof info.tcpi_delivered)) {
        result.delivered = info.tcpi_delivered;
    }
    if (has(offsetof(tcp_info, tcpi_bytes_acked), sizeof info.tcpi_bytes_acked)) {
        result.bytesAcked =
            info.tcpi_bytes_acked - std::min<std::uint64_t>(info.tcpi_bytes_acked, m_ackedBase);
        return result;
    }
    // A kernel that does not count them (before Linux 4.1): written, less
    // what the send queue still holds. Read before the queue, so a write
    // meanwhile cannot make the count run ahead.
    const std::uint64_t written = m_written.load(std::memory_order_relaxed);
    int queued = 0;
    if (::ioctl(m_fd.get(), SIOCOUTQ, &queued) != 0 || queued < 0) {
        return std::nullopt;
    }
    // Example: 10000 bytes written with 3000 still queued gives 7000 acknowledged.
    result.bytesAcked = written - std::min(written, static_cast<std::uint64_t>(queued));
    return result;
}

std::optional<std::uint64_t> TCPSocket::acknowledged() const
{
    const std::optional<TCPInfo> taken = info();
    return taken ? std::optional(taken->bytesAcked) : std::nullopt;
}

void TCPSocket::setSendTimeout(double seconds)
{
    // The stored value sets awaitRoom's deadline, and the socket option bounds a blocking send. A
    // non-positive or non-finite value means none for both.
    m_sendTimeout.store(std::isfinite(seconds) && seconds > 0 ? seconds : 0,
                        std::memory_order_relaxed);
    std::lock_guard lock(m_mutex);
    if (m_fd) {
        setOption(m_fd.get(), SOL_SOCKET, SO_SNDTIMEO, timevalOf(seconds));
    }
}

void TCPSocket::setReceiveTimeout(double seconds)
{
    // Only stored here; receiveSome reads it on each call to set its deadline.
    m_receiveTimeout.store(std::isfinite(seconds) && seconds > 0 ? seconds : 0,
                           std::memory_order_relaxed);
}

bool TCPSocket::peerClosed()
{
    std::lock_guard lock(m_mutex);
    if (!m_fd) {
        return true;
    }
    pollfd p{m_fd.get(), POLLIN, 0};
    // A zero-wait poll: nothing readable means the peer may still be there.
    if (::poll(&p, 1, 0) <= 0) {
        return false;
    }
    if ((p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
        return true;
    }
    std::uint8_t byte = 0;
    // Peeks one byte without taking it. 0 is an orderly end, data means the stream is open, and
    // any error but EAGAIN means it is gone.
    const ssize_t n = ::recv(m_fd.get(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n == 0) {
        return true;
    }
    if (n > 0) {
        return false;
    }
    return errno != EAGAIN && errno != EWOULDBLOCK;
}

void TCPSocket::shutdown()
{
    std::lock_guard lock(m_mutex);
    // Shuts the socket without closing the descriptor, so a receive waiting in another thread
    // wakes while the descriptor stays valid.
    if (m_fd) {
        ::shutdown(m_fd.get(), SHUT_RDWR);
    }
}

void TCPSocket::shutdownWrite()
{
    std::lock_guard lock(m_mutex);
    // Sends the end of this side's stream; reading goes on.
    if (m_fd) {
        ::shutdown(m_fd.get(), SHUT_WR);
    }
}

void TCPSocket::release()
{
    std::lock_guard lock(m_mutex);
    // After this, every locked call sees no descriptor and returns its empty answer.
    m_fd.reset();
}

std::optional<IPAddr> TCPSocket::localAddress() const
{
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    std::lock_guard lock(m_mutex);
    if (!m_fd || ::getsockname(m_fd.get(), reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
        return std::nullopt;
    }
    // For a connection accepted on a dual-stack listener, an IPv4 peer's local address can come
    // back IPv4-mapped.
    const auto endpoint = IPAddr::from(reinterpret_cast<const sockaddr*>(&storage), length);
    return endpoint ? std::optional(endpoint->address) : std::nullopt;
}

std::optional<IPEndpoint> TCPSocket::remoteEndpoint() const
{
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    std::lock_guard lock(m_mutex);
    if (!m_fd || ::getpeername(m_fd.get(), reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
        return std::nullopt;
    }
    // The peer's address together with its port, or nothing once released or when the call fails.
    return IPAddr::from(reinterpret_cast<const sockaddr*>(&storage), length);
}

}  // namespace kit
