/*
 * Tests a two-host test network. Building a TwoHostNetwork moves the calling thread into a network
 * namespace of its own, where this computer has eth0 and, unless the tunnel is absent, tailscale0.
 * `inPeer` runs a callable on the peer's side and hands back its result. The tests check each
 * side's interface list, UDP delivery across the link, ENETUNREACH for anything off the link, the
 * tunnel path both ways, and that the thread returns to its own namespace when the network ends.
 */
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Net/NetInterface.hpp"
#include "kit/Util/TollivaneError.hpp"

#include "tests/support/Net/TwoHostNetwork.hpp"
#include "tests/support/Net/UdpProbe.hpp"

namespace kit {
namespace {

using test::TwoHostNetwork;
using test::UdpProbe;

const Bytes kHello = {'h', 'i'};

// An entry counts only if all four hold: the name, the address, up, and not loopback.
bool hasEntry(const std::vector<NetInterface>& interfaces, std::string_view name,
              const IPAddr& address)
{
    return std::any_of(interfaces.begin(), interfaces.end(), [&](const NetInterface& e) {
        return e.name == name && e.address == address && e.isUp && !e.isLoopback;
    });
}

// The inode of the calling thread's network namespace.
ino_t namespaceOfThisThread()
{
    // Value-initialised, so a failed `stat` returns inode 0 rather than garbage; the EXPECT still
    // records the failure.
    struct stat info
    {
    };
    EXPECT_EQ(::stat("/proc/thread-self/ns/net", &info), 0);
    return info.st_ino;
}

TEST(TwoHostNetwork, EachSideSeesItsOwnInterfaces)
{
    TwoHostNetwork net;
    const auto local = NetInterface::current();
    EXPECT_TRUE(hasEntry(local, "eth0", TwoHostNetwork::localAddress()));
    EXPECT_TRUE(hasEntry(local, "tailscale0", TwoHostNetwork::localTailscaleAddress()));
    EXPECT_EQ(NetInterface::tailscaleAddresses(local),
              std::vector<IPAddr>{TwoHostNetwork::localTailscaleAddress()});
    // Given the peer's address and this side's interfaces, `broadcast` must give the link's
    // directed broadcast address.
    EXPECT_EQ(NetInterface::broadcast(TwoHostNetwork::peerAddress(), local),
              TwoHostNetwork::broadcastAddress());

    // Passing the function itself makes the listing run inside the peer's namespace, not this
    // thread's.
    const auto peer = net.inPeer(NetInterface::current);
    EXPECT_TRUE(hasEntry(peer, "eth0", TwoHostNetwork::peerAddress()));
    // The peer's Tailscale-side address sits on eth0, and the next line shows that it is not
    // reported as a Tailscale address there.
    EXPECT_TRUE(hasEntry(peer, "eth0", TwoHostNetwork::peerTailscaleAddress()));
    EXPECT_TRUE(NetInterface::tailscaleAddresses(peer).empty());
}

TEST(TwoHostNetwork, WithoutTheTunnelThisComputerIsNotOnTailscale)
{
    TwoHostNetwork net(TwoHostNetwork::Tunnel::absent);
    const auto local = NetInterface::current();
    EXPECT_TRUE(hasEntry(local, "eth0", TwoHostNetwork::localAddress()));
    EXPECT_TRUE(NetInterface::tailscaleAddresses(local).empty());
    // Without the tunnel the peer lacks that address too.
    EXPECT_FALSE(hasEntry(net.inPeer(NetInterface::current), "eth0",
                          TwoHostNetwork::peerTailscaleAddress()));
}

TEST(TwoHostNetwork, DatagramsCrossTheLinkAndNothingLeavesIt)
{
    TwoHostNetwork net;
    // The probe is built on the peer's side so that its socket lives in the peer's namespace; both
    // probes use port 4000.
    auto peer = net.inPeer([] { return UdpProbe(4000); });
    UdpProbe local(4000);

    // This computer to the peer, directly and by the directed broadcast.
    for (const IPAddr& to : {TwoHostNetwork::peerAddress(), TwoHostNetwork::broadcastAddress()}) {
        SCOPED_TRACE(to.description());
        local.sendTo(kHello, to, peer.port());
        const auto got = peer.receive();
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(got->bytes, kHello);
        // `to` is the destination the datagram was addressed to, so a broadcast delivery is told
        // apart from a direct one.
        EXPECT_EQ(got->to, to);
        EXPECT_EQ(got->from, (IPEndpoint{TwoHostNetwork::localAddress(), local.port()}));
    }

    // No default route on either side: the limited broadcast and any address
    // off the link are unreachable.
    for (const IPAddr& to : {IPAddr::broadcast4(), IPAddr::v4(192, 0, 2, 1)}) {
        SCOPED_TRACE(to.description());
        for (UdpProbe* side : {&local, &peer}) {
            try {
                side->sendTo(kHello, to, 4000);
                // Reaching this line means `sendTo` returned without throwing.
                ADD_FAILURE() << "sent";
            } catch (const TollivaneError& e) {
                // Send failures arrive as TollivaneError carrying the errno.
                EXPECT_EQ(e.errorNumber(), ENETUNREACH);
            }
        }
    }
}

TEST(TwoHostNetwork, ThePeerCanPlayAComputerOnTailscale)
{
    TwoHostNetwork net;
    auto peer = net.inPeer([] { return UdpProbe(4000); });
    UdpProbe local(4000);

    peer.sendTo(kHello, TwoHostNetwork::localTailscaleAddress(), local.port());
    const auto query = local.receive();
    ASSERT_TRUE(query.has_value());
    // The source is the peer's Tailscale-side address, so this side sees a computer on Tailscale.
    EXPECT_EQ(query->from, (IPEndpoint{TwoHostNetwork::peerTailscaleAddress(), peer.port()}));
    EXPECT_EQ(query->to, TwoHostNetwork::localTailscaleAddress());

    // The answer goes back to the query's source endpoint, as a server would reply.
    local.sendTo(kHello, query->from.address, query->from.port);
    const auto answer = peer.receive();
    ASSERT_TRUE(answer.has_value());
    // The answer leaves from the address the query was sent to, not from eth0's address.
    EXPECT_EQ(answer->from, (IPEndpoint{TwoHostNetwork::localTailscaleAddress(), local.port()}));
}

TEST(TwoHostNetwork, TheThreadReturnsHomeAndTheNextNetworkStartsAfresh)
{
    const ino_t home = namespaceOfThisThread();
    ino_t first = 0;
    {
        TwoHostNetwork net;
        first = namespaceOfThisThread();
        // While a network exists, the thread sits in a namespace of its own.
        EXPECT_NE(first, home);
    }
    EXPECT_EQ(namespaceOfThisThread(), home);
    TwoHostNetwork again;
    // A second network made after the first one ended is set up in full again.
    EXPECT_TRUE(hasEntry(NetInterface::current(), "eth0", TwoHostNetwork::localAddress()));
}

}  // namespace
}  // namespace kit
