#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Discovery/Discovery.hpp"
#include "kit/Discovery/TailscalePeer.hpp"
#include "kit/Discovery/TailscalePeers.hpp"
#include "kit/Net/IPAddr.hpp"
#include "kit/Net/NetInterface.hpp"
#include "kit/Util/MonotonicClock.hpp"
#include "kit/Util/ProcessRunner.hpp"

#include "tests/kit/Discovery/DiscoveryTestSupport.hpp"
#include "tests/support/Net/TwoHostNetwork.hpp"
#include "tests/support/Util/TempDir.hpp"

namespace kit {
namespace {

namespace fs = std::filesystem;
using test::TwoHostNetwork;

constexpr std::uint16_t kPort = proto::kUdpPort;

// What `tailscale status --json` prints on this computer of the two-host
// network: itself, the peer online at its Tailscale address, and a computer
// that is offline.
std::string statusOfTheNetwork()
{
    const std::string self = TwoHostNetwork::localTailscaleAddress().description();
    const std::string peer = TwoHostNetwork::peerTailscaleAddress().description();
    return R"({"BackendState":"Running","TailscaleIPs":[")" + self +
           R"("],"Self":{"HostName":"studio","TailscaleIPs":[")" + self +
           R"("],"Online":true},"Peer":{"nodekey:a1":{"HostName":"desk","DNSName":"desk.example-net.ts.net.","TailscaleIPs":["fd7a:115c:a1e0::2",")" +
           peer +
           R"("],"Online":true},"nodekey:b2":{"HostName":"away","TailscaleIPs":["100.64.0.9"],"Online":false}}})";
}

TEST(TailscaleTwoHosts, APeerTheCommandReportsIsQueriedAtItsTailscaleAddressAndListed)
{
    TwoHostNetwork net;

    // The peer runs discovery as a computer on Tailscale: it believes
    // queries sent to its Tailscale address and answers them there. Neither
    // side broadcasts, so only a direct query can find the peer.
    test::WatchedDiscovery peer(
        {.port = kPort,
         .canHost = true,
         .interfaces = test::noInterfaces,
         .tailscaleAddresses =
             [] { return std::vector<IPAddr>{TwoHostNetwork::peerTailscaleAddress()}; }},
        "desk");
    net.inPeer([&] { peer.discovery->start(); });

    const auto ownTailscale = [] {
        return NetInterface::tailscaleAddresses(NetInterface::current());
    };
    test::WatchedDiscovery local(
        {.port = kPort, .interfaces = test::noInterfaces, .tailscaleAddresses = ownTailscale});
    local.discovery->start();

    // A fake `tailscale` in an absolute folder of the search path; only
    // programs in the temporary folder may run, so a real one never does.
    const test::TempDir dir;
    const fs::path program = dir / "bin" / "tailscale";
    fs::create_directories(program.parent_path());
    std::ofstream(program) << "#!/bin/sh\ncat <<'EOF'\n" << statusOfTheNetwork() << "\nEOF\n";
    fs::permissions(program, fs::perms::owner_all);
    TailscalePeers tailscale(
        std::make_shared<ProcessRunner>(), std::make_shared<ManualClock>(), ownTailscale,
        [&](const std::string& path) {
            return path.rfind(dir.path().string() + "/", 0) == 0 &&
                   TailscalePeers::isExecutableFile(path);
        },
        (dir / "bin").string());

    // What the main window does with the peers the command reports.
    const std::vector<TailscalePeer> online = tailscale.refresh();
    ASSERT_EQ(online.size(), 1U);
    EXPECT_EQ(online[0].hostName, "desk");
    EXPECT_EQ(online[0].address, TwoHostNetwork::peerTailscaleAddress());
    local.executor->call([&] {
        local.discovery->setExtraTargets({online[0].address});
        local.discovery->refresh();
    });

    const auto found = local.seen.await(test::listing(peer.computer.id()));
    ASSERT_TRUE(found);
    const Peer* listed = test::findPeer(found->second, peer.computer.id());
    EXPECT_EQ(listed->name, "desk");
    EXPECT_EQ(listed->address, TwoHostNetwork::peerTailscaleAddress());
    EXPECT_EQ(found->second.size(), 1U);
}

}  // namespace
}  // namespace kit
