#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "kit/Discovery/Beacon.hpp"
#include "kit/Discovery/Discovery.hpp"
#include "kit/Net/NetInterface.hpp"
#include "kit/Util/ThreadExecutor.hpp"

#include "tests/kit/Discovery/DiscoveryTestSupport.hpp"
#include "tests/support/Net/TwoHostNetwork.hpp"
#include "tests/support/Net/UdpProbe.hpp"

namespace kit {
namespace {

using test::TwoHostNetwork;

constexpr std::uint16_t kPort = proto::kUdpPort;

// The options of a service on this computer of the two-host network: the
// machine's own interfaces and Tailscale addresses as its threads see them.
DiscoveryOptions localOptions()
{
    return {.port = kPort, .tailscaleAddresses = [] {
                return NetInterface::tailscaleAddresses(NetInterface::current());
            }};
}

Bytes beaconFrom(const std::string& id, std::string_view kind)
{
    Beacon beacon;
    beacon.kind = std::string(kind);
    beacon.id = id;
    beacon.name = "peer";
    beacon.port = 47811;
    beacon.acceptsIncoming = true;
    return beacon.json();
}

TEST(DiscoveryTwoHosts, FindsThePeerByDirectedBroadcast)
{
    TwoHostNetwork net;
    auto peer = net.inPeer([] { return test::UdpProbe(kPort); });
    test::WatchedDiscovery local(localOptions());
    const auto& discovery = local.discovery;
    const auto& seen = local.seen;
    discovery->start();

    // The query reaches the peer through the link's broadcast address.
    const auto query = peer.receive();
    ASSERT_TRUE(query);
    EXPECT_EQ(query->to, TwoHostNetwork::broadcastAddress());
    EXPECT_EQ(query->from, (IPEndpoint{TwoHostNetwork::localAddress(), kPort}));
    const auto asked = Beacon::parse(query->bytes);
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->kind, Beacon::kQuery);
    EXPECT_EQ(asked->id, local.computer.id());

    // The peer asks back: it is listed at its own address and answered there.
    const std::string peerId(32, 'b');
    peer.sendTo(beaconFrom(peerId, Beacon::kQuery), query->from.address, query->from.port);
    const auto found = seen.await(test::listing(peerId));
    ASSERT_TRUE(found);
    EXPECT_EQ(test::findPeer(found->second, peerId)->address, TwoHostNetwork::peerAddress());
    std::optional<test::UdpProbe::Datagram> answer;
    while ((answer = peer.receive()) && Beacon::parse(answer->bytes)->kind != Beacon::kAnswer) {
    }
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->to, TwoHostNetwork::peerAddress());
}

TEST(DiscoveryTwoHosts, ATailscaleSenderIsBelievedOnlyAtOurTailscaleAddress)
{
    TwoHostNetwork net;
    auto peer =
        net.inPeer([] { return test::UdpProbe(kPort, TwoHostNetwork::peerTailscaleAddress()); });
    test::WatchedDiscovery local(localOptions());
    const auto& discovery = local.discovery;
    const auto& seen = local.seen;
    discovery->start();

    // Both come from the peer's Tailscale address: the one sent to our LAN
    // address is dropped, the one sent to our Tailscale address believed.
    const std::string toLan(32, 'a');
    const std::string toTailscale(32, 'c');
    peer.sendTo(beaconFrom(toLan, Beacon::kAnswer), TwoHostNetwork::localAddress(), kPort);
    peer.sendTo(beaconFrom(toTailscale, Beacon::kAnswer), TwoHostNetwork::localTailscaleAddress(),
                kPort);
    const auto found = seen.await(test::listing(toTailscale));
    ASSERT_TRUE(found);
    EXPECT_EQ(test::findPeer(found->second, toTailscale)->address,
              TwoHostNetwork::peerTailscaleAddress());
    EXPECT_FALSE(test::findPeer(discovery->snapshot(), toLan));
}

}  // namespace
}  // namespace kit
