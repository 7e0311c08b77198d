#pragma once

// Header-only: test_support links only kit::util, and this probe needs
// kit::net.

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>

#include "kit/Net/DatagramReceive.hpp"
#include "kit/Net/IPAddr.hpp"
#include "kit/Util/Bytes.hpp"
#include "kit/Util/TollivaneError.hpp"
#include "kit/Util/UniqueFd.hpp"

namespace kit::test {

// One IPv4 UDP socket for a test to play another computer with: bound to
// `port` (0 for any free one) on `address` (any address by default), with
// broadcasting allowed, telling for every datagram received where it came
// from, which address it was sent to (a broadcast address included) and when
// the system received it. The socket belongs to the network namespace of the
// thread that makes the probe: make it inside TwoHostNetwork::inPeer to play
// the peer. Any thread may use it afterwards, one receiver at a time. Setting
// up throws TollivaneError::io.
class UdpProbe
{
public:
    struct Datagram
    {
        Bytes bytes;
        IPEndpoint from;
        IPAddr to;
        // The system's receive time (CLOCK_REALTIME), for measuring spacing:
        // it does not depend on when the test gets round to reading.
        std::chrono::nanoseconds at{0};
    };

    explicit UdpProbe(std::uint16_t port = 0, const IPAddr& address = IPAddr::any4())
        : m_fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0))
    {
        if (m_fd.get() < 0) {
            throw TollivaneError::io("socket", errno);
        }
        const int on = 1;
        for (const int option : {SO_BROADCAST, SO_REUSEADDR, SO_TIMESTAMPNS}) {
            if (::setsockopt(m_fd.get(), SOL_SOCKET, option, &on, sizeof on) != 0) {
                throw TollivaneError::io("setsockopt", errno);
            }
        }
        if (::setsockopt(m_fd.get(), IPPROTO_IP, IP_PKTINFO, &on, sizeof on) != 0) {
            throw TollivaneError::io("setsockopt", errno);
        }
        const SocketAddress local = address.socketAddress(port);
        if (::bind(m_fd.get(), local.get(), local.length) != 0) {
            throw TollivaneError::io("bind", errno);
        }
        sockaddr_storage bound{};
        socklen_t length = sizeof bound;
        if (::getsockname(m_fd.get(), reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
            throw TollivaneError::io("getsockname", errno);
        }
        m_port = IPAddr::from(bound)->port;
    }

    std::uint16_t port() const { return m_port; }

    // The next datagram, or nothing when none comes within `timeout`.
    std::optional<Datagram> receive(std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        pollfd ready{m_fd.get(), POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(timeout.count())) != 1) {
            return std::nullopt;
        }
        Datagram datagram;
        datagram.bytes.resize(65536);
        const auto received = receiveDatagram(m_fd.get(), datagram.bytes);
        if (!received) {
            return std::nullopt;
        }
        datagram.bytes.resize(received->size);
        datagram.from = received->source;
        datagram.to = received->destination.value_or(IPAddr());
        datagram.at = received->receivedAt.value_or(std::chrono::nanoseconds(0));
        return datagram;
    }

    // Sends `bytes` to `to` at `port`; throws TollivaneError::io when the
    // system refuses.
    void sendTo(ByteView bytes, const IPAddr& to, std::uint16_t port)
    {
        const SocketAddress target = to.socketAddress(port);
        if (::sendto(m_fd.get(), bytes.data(), bytes.size(), 0, target.get(), target.length) < 0) {
            throw TollivaneError::io("sendto", errno);
        }
    }

private:
    UniqueFd m_fd;
    std::uint16_t m_port = 0;
};

}  // namespace kit::test
