#pragma once

// Header-only: test_support links only kit::util, and this harness needs
// kit::net.

#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "kit/Net/IPAddr.hpp"
#include "kit/Util/UniqueFd.hpp"

#include "tests/support/Net/TwoHostLink.hpp"

namespace kit::test {

// Two computers on one Ethernet link (TwoHostLink), for the tests that send
// broadcasts, wake packets or beacons. Every such test runs only inside this
// harness.
//
// So tests that run at the same time never see each other's links, and
// nothing a test sends can leave: neither namespace has a default route, and
// 255.255.255.255 is unreachable in both (sending there fails with
// ENETUNREACH).
//
//   this computer                               the peer
//   "eth0"       10.77.0.1/24   <-- veth -->    "eth0"  10.77.0.2/24
//   "tailscale0" 100.100.0.1/10 (TUN)                   100.100.0.2/32
//
// The peer's Tailscale address is routed over the link in both directions,
// with each side's Tailscale address as the source, so the peer can play a
// computer reached over Tailscale: its datagrams to 100.100.0.1 come from
// 100.100.0.2, and answers go back the same way. With Tunnel::absent there
// is no "tailscale0" and neither Tailscale address exists: this computer is
// then not on Tailscale.
//
// Use:
//   TwoHostNetwork net;                          // first in the test
//   auto peer = net.inPeer([] { return UdpProbe(9); });
//   ... code under test on this thread, or threads it starts, is "this computer"
//   auto datagram = peer.receive();
//
// Make it first in a test, on the thread that runs the test body, before
// that thread opens sockets or starts threads: those stay in the namespace
// they were made in. Threads started after it (by this thread) belong to
// this computer. Destroy it on the same thread. It needs the rights of
// root in its user namespace, as the suite has under `unshare -rn`; it
// throws std::runtime_error naming the failed step otherwise.
class TwoHostNetwork
{
public:
    enum class Tunnel
    {
        present,
        absent,
    };

    static constexpr std::string_view kLinkName = TwoHostLink::kLinkName;
    static constexpr std::string_view kTunnelName = "tailscale0";

    static IPAddr localAddress() { return TwoHostLink::localAddress(); }
    static IPAddr peerAddress() { return TwoHostLink::peerAddress(); }
    static IPAddr netmask() { return TwoHostLink::netmask(); }
    static IPAddr broadcastAddress() { return TwoHostLink::broadcastAddress(); }
    static IPAddr localTailscaleAddress() { return IPAddr::v4(100, 100, 0, 1); }
    static IPAddr peerTailscaleAddress() { return IPAddr::v4(100, 100, 0, 2); }

    explicit TwoHostNetwork(Tunnel tunnel = Tunnel::present) : m_owner(std::this_thread::get_id())
    {
        if (tunnel == Tunnel::present) {
            setUpLocalTunnel();
            m_link.inPeer(setUpPeerTunnel);
        }
    }

    ~TwoHostNetwork()
    {
        EXPECT_EQ(std::this_thread::get_id(), m_owner)
            << "a TwoHostNetwork must end on the thread that made it";
        if (!m_link.returnHome()) {
            ADD_FAILURE() << "cannot return to the test's own network namespace: "
                          << std::strerror(errno);
        }
    }

    TwoHostNetwork(const TwoHostNetwork&) = delete;
    TwoHostNetwork& operator=(const TwoHostNetwork&) = delete;

    // Runs `work` on a fresh thread inside the peer's namespace, waits for
    // it and returns its result (or rethrows its exception). Sockets that
    // `work` opens and threads it starts belong to the peer for good;
    // sockets can be used from any thread afterwards.
    template <class F>
    std::invoke_result_t<F> inPeer(F&& work) const
    {
        return m_link.inPeer(std::forward<F>(work));
    }

private:
    // A TUN device of this namespace that lives while `m_tunnel` is open.
    void openTunnel()
    {
        m_tunnel.reset(::open("/dev/net/tun", O_RDWR | O_CLOEXEC));
        if (m_tunnel.get() < 0) {
            throw TwoHostLink::failure("open /dev/net/tun", errno);
        }
        ifreq request{};
        request.ifr_flags = IFF_TUN | IFF_NO_PI;
        kTunnelName.copy(request.ifr_name, IFNAMSIZ - 1);
        if (::ioctl(m_tunnel.get(), TUNSETIFF, &request) != 0) {
            throw TwoHostLink::failure("TUNSETIFF", errno);
        }
    }

    void setUpLocalTunnel()
    {
        const std::string link(kLinkName);
        const std::string name(kTunnelName);
        openTunnel();
        TwoHostLink::runTool(
            "ip", {"address", "add", localTailscaleAddress().description() + "/10", "dev", name});
        TwoHostLink::runTool("ip", {"link", "set", name, "up"});
        TwoHostLink::runTool("ip", {"route", "add", peerTailscaleAddress().description() + "/32",
                                    "dev", link, "src", localTailscaleAddress().description()});
    }

    static void setUpPeerTunnel()
    {
        const std::string link(kLinkName);
        TwoHostLink::runTool(
            "ip", {"address", "add", peerTailscaleAddress().description() + "/32", "dev", link});
        TwoHostLink::runTool("ip", {"route", "add", localTailscaleAddress().description() + "/32",
                                    "dev", link, "src", peerTailscaleAddress().description()});
    }

    std::thread::id m_owner;
    TwoHostLink m_link;
    UniqueFd m_tunnel;
};

}  // namespace kit::test
