#pragma once

// Header-only: test_support links only kit::util, and this harness needs
// kit::net.

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "kit/Net/TCPSocket.hpp"
#include "kit/Util/UniqueFd.hpp"

#include "tests/support/Net/CrossFlow.hpp"
#include "tests/support/Net/TwoHostLink.hpp"

namespace kit::test {

// One TCP connection over a slow line: a TwoHostLink through a router whose
// two ports each send at most `bitsPerSecond` behind a queue
// (TwoHostLink::Queue: the shallow one by default), the viewer's end on this
// computer, the host's end on the peer. The queue builds up in the router,
// as on a person's line. The kernel's buffers are the ones a TCPSocket sets,
// as in the program; both ends run the congestion control `congestion`
// names ("reno" for a desktop's loss-based one, "bbr"), or the system's
// default. Supported(congestion) tells whether the kernel has it. The path
// has a one-way delay each way before the queue, none unless one is given
// (TwoHostLink::setDelay), and other traffic may share the line
// (startCrossFlow()).
//
// Make it first in a test, on the test's own thread (see TwoHostLink), and
// end it on that thread.
class SlowLink
{
public:
    using Queue = TwoHostLink::Queue;
    using Delay = TwoHostLink::Delay;
    using Way = TwoHostLink::Way;

    explicit SlowLink(std::int64_t bitsPerSecond, std::optional<Queue> queue = std::nullopt,
                      std::optional<std::string> congestion = std::nullopt, Delay delay = {})
        : m_queue(queue.value_or(Queue::shallow(bitsPerSecond))),
          m_queueSeconds(m_queue.seconds(bitsPerSecond)),
          m_congestion(std::move(congestion)),
          m_link(TwoHostLink::Wiring::router)
    {
        m_link.shape(bitsPerSecond, m_queue);
        m_link.setDelay(delay);
        auto [client, server] = m_link.connectTcp(m_congestion);
        m_viewer = std::make_shared<TCPSocket>(client.release());
        m_host = std::make_shared<TCPSocket>(server.release());
    }

    SlowLink(const SlowLink&) = delete;
    SlowLink& operator=(const SlowLink&) = delete;

    // Whether this kernel lets a socket run the congestion control `name`.
    static bool supported(std::string_view name)
    {
        const UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        return fd.get() >= 0 && ::setsockopt(fd.get(), IPPROTO_TCP, TCP_CONGESTION, name.data(),
                                             static_cast<socklen_t>(name.size())) == 0;
    }

    // Changes the line's rate and queue at once, as a line whose rate falls
    // or rises: what the router's queue holds stays in it, and goes on at
    // the new rate.
    void setRate(std::int64_t bitsPerSecond, std::optional<Queue> queue = std::nullopt)
    {
        m_queue = queue.value_or(Queue::shallow(bitsPerSecond));
        m_queueSeconds = m_queue.seconds(bitsPerSecond);
        m_link.shape(bitsPerSecond, m_queue);
    }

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

    // Changes the path's one-way delay, both ways or only `way`, from the
    // next frame on: as a path whose base round trip grows or shrinks while
    // the connection goes on.
    void setDelay(Delay delay) const { m_link.setDelay(delay); }
    void setDelay(Way way, Delay delay) const { m_link.setDelay(way, delay); }

    // Starts another bulk TCP flow over the same line, `way`, on the
    // congestion control `congestion`, or on this link's own when none is
    // named, sending all it can or in `bursts` (CrossFlow). Make it and end
    // it on the link's thread.
    std::unique_ptr<CrossFlow> startCrossFlow(
        Way way, const std::optional<std::string>& congestion = std::nullopt,
        std::optional<CrossFlow::Bursts> bursts = std::nullopt) const
    {
        return std::make_unique<CrossFlow>(m_link, way, congestion ? congestion : m_congestion,
                                           bursts);
    }

    // Stops the line for `span`, both ways, and then lets it deliver what
    // it kept meanwhile, as a Wi-Fi link's hiccup (TwoHostLink::hold).
    void hold(std::chrono::microseconds span) const { m_link.hold(span); }

    // The frames the path's wire relayed late so far (DelayWire::Lateness):
    // a measure taken while many were late says more of a busy machine than
    // of the connection.
    DelayWire::Lateness wireLateness() const
    {
        return m_link.wireLateness().value_or(DelayWire::Lateness{});
    }

    // Opens another TCP connection over the same line, on this link's
    // congestion control, with the kernel's own buffer sizes: a plain copy
    // to measure the connection against. Call it on the link's thread.
    std::pair<UniqueFd, UniqueFd> connectPlain() const { return m_link.connectTcp(m_congestion); }

    // The line's queue, and how long it holds in seconds at the line's rate.
    const Queue& queue() const { return m_queue; }
    double queueSeconds() const { return m_queueSeconds; }

    // The two ends, each to be taken once.
    std::shared_ptr<TCPSocket> takeViewer() { return std::exchange(m_viewer, nullptr); }
    std::shared_ptr<TCPSocket> takeHost() { return std::exchange(m_host, nullptr); }

private:
    Queue m_queue;
    double m_queueSeconds;
    std::optional<std::string> m_congestion;
    TwoHostLink m_link;
    std::shared_ptr<TCPSocket> m_viewer;
    std::shared_ptr<TCPSocket> m_host;
};

}  // namespace kit::test
