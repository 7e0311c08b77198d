#pragma once

// Header-only: test_support links only kit::util, and this harness needs
// kit::net.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "kit/Net/IPAddr.hpp"
#include "kit/Net/TCPSocket.hpp"
#include "kit/Util/UniqueFd.hpp"

#include "tests/support/Net/TwoHostLink.hpp"

namespace kit::test {

// One TCP connection over a slow line: a TwoHostLink whose two ends each send
// at most `bitsPerSecond` behind a queue (TwoHostLink::Queue: the shallow
// one by default), the viewer's end on this computer, the host's end on the
// peer. The kernel's buffers are the ones a TCPSocket sets, as in the
// program.
//
// Make it first in a test, on the test's own thread (see TwoHostLink), and
// end it on that thread.
class SlowLink
{
public:
    using Queue = TwoHostLink::Queue;

    explicit SlowLink(std::int64_t bitsPerSecond, std::optional<Queue> queue = std::nullopt)
        : m_queue(queue.value_or(Queue::shallow(bitsPerSecond))),
          m_queueSeconds(m_queue.seconds(bitsPerSecond))
    {
        m_link.shape(bitsPerSecond, m_queue);
        UniqueFd listener = m_link.inPeer([] {
            UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
            const SocketAddress address = TwoHostLink::peerAddress().socketAddress(0);
            if (fd.get() < 0 || ::bind(fd.get(), address.get(), address.length) != 0 ||
                ::listen(fd.get(), 1) != 0) {
                throw TwoHostLink::failure("listen on the peer", errno);
            }
            return fd;
        });
        sockaddr_in bound{};
        socklen_t length = sizeof bound;
        if (::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
            throw TwoHostLink::failure("getsockname", errno);
        }
        UniqueFd client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        const SocketAddress target =
            TwoHostLink::peerAddress().socketAddress(ntohs(bound.sin_port));
        // Completes from the listen backlog; no accepting thread needed.
        if (client.get() < 0 || ::connect(client.get(), target.get(), target.length) != 0) {
            throw TwoHostLink::failure("connect over the link", errno);
        }
        UniqueFd server(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (server.get() < 0) {
            throw TwoHostLink::failure("accept", errno);
        }
        m_viewer = std::make_shared<TCPSocket>(client.release());
        m_host = std::make_shared<TCPSocket>(server.release());
    }

    SlowLink(const SlowLink&) = delete;
    SlowLink& operator=(const SlowLink&) = delete;

    // Takes the line down, as an outage would, or brings it back: the
    // peer's end of the link goes down or up. What was on the line is lost;
    // TCP sends it again once the line is back.
    void setDown(bool down) const
    {
        m_link.inPeer([down] {
            TwoHostLink::runTool(
                "ip", {"link", "set", std::string(TwoHostLink::kLinkName), down ? "down" : "up"});
        });
    }

    // The line's queue, and how long it holds in seconds at the line's rate.
    const Queue& queue() const { return m_queue; }
    double queueSeconds() const { return m_queueSeconds; }

    // The two ends, each to be taken once.
    std::shared_ptr<TCPSocket> takeViewer() { return std::exchange(m_viewer, nullptr); }
    std::shared_ptr<TCPSocket> takeHost() { return std::exchange(m_host, nullptr); }

private:
    const Queue m_queue;
    const double m_queueSeconds;
    TwoHostLink m_link;
    std::shared_ptr<TCPSocket> m_viewer;
    std::shared_ptr<TCPSocket> m_host;
};

}  // namespace kit::test
