/*
 * Tests NetInterface on entries built by the netInterface helper and on the host's live list. The
 * cases cover whether isTailscale holds, which directed broadcast address an entry yields, which
 * entries broadcastAddresses and broadcast choose, and how often TailscaleAddressCache rescans on
 * a manual clock. An entry's broadcast address is its IPv4 address with every host bit set. The
 * cases give none for IPv6 addresses, for an IPv6 mask, or for a zero mask.
 */
#include <algorithm>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Net/NetInterface.hpp"
#include "kit/Net/TailscaleAddressCache.hpp"
#include "kit/Util/MonotonicClock.hpp"

#include "tests/support/Net/AddressText.hpp"

namespace kit {
namespace {

using test::addr;
using test::netInterface;

TEST(NetInterface, PerEntryTests)
{
    struct Case
    {
        NetInterface entry;
        bool tailscale;
        std::optional<IPAddr> broadcast;
    };
    const Case cases[] = {
        {netInterface("tailscale0", "100.101.1.2", "255.255.255.255"), true, addr("100.101.1.2")},
        {netInterface("utun3", "100.101.1.2", std::nullopt), true, std::nullopt},
        {netInterface("tailscale0", "::ffff:100.101.1.2", std::nullopt), true, std::nullopt},
        {netInterface("eth0", "100.101.1.2", "255.192.0.0"), false, addr("100.127.255.255")},
        {netInterface("tailscale0", "192.168.1.2", "255.255.255.0"), false, addr("192.168.1.255")},
        {netInterface("tailscale0", "fd7a:115c:a1e0::1", std::nullopt), false, std::nullopt},
        {netInterface("eth0", "10.1.2.3", "255.0.0.0"), false, addr("10.255.255.255")},
        {netInterface("eth0", "10.1.2.3", "0.0.0.0"), false, std::nullopt},
        {netInterface("eth0", "10.1.2.3", "ffff:ff00::"), false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry.name + " " + c.entry.address.description());
        EXPECT_EQ(c.entry.isTailscale(), c.tailscale);
        EXPECT_EQ(c.entry.broadcast(), c.broadcast);
    }

    // contains compares in IPv4 form, so a mapped ::ffff: address inside the subnet matches, while
    // an entry with no mask contains nothing.
    const NetInterface lan = netInterface("eth0", "192.168.1.20", "255.255.255.0");
    EXPECT_TRUE(lan.contains(addr("192.168.1.77")));
    EXPECT_TRUE(lan.contains(addr("::ffff:192.168.1.77")));
    EXPECT_FALSE(lan.contains(addr("192.168.2.77")));
    EXPECT_FALSE(lan.contains(addr("fe80::1")));
    EXPECT_FALSE(netInterface("eth0", "192.168.1.20", std::nullopt).contains(addr("192.168.1.77")));
}

TEST(NetInterface, BroadcastTargets)
{
    // The trailing flags mark lo as loopback and eth1 as down, as the case comments below show, so
    // neither yields a target.
    const std::vector<NetInterface> interfaces = {
        netInterface("lo", "127.0.0.1", "255.0.0.0", true, true),
        netInterface("eth0", "192.168.1.20", "255.255.255.0"),
        netInterface("eth0", "fe80::1%1", "ffff:ffff:ffff:ffff::"),
        netInterface("tailscale0", "100.101.1.2", "255.192.0.0"),
        netInterface("wlan0", "192.168.1.21", "255.255.255.0"),
        netInterface("eth1", "10.0.0.5", "255.255.0.0", false),
        netInterface("eth2", "172.16.4.4", "255.255.252.0"),
    };
    EXPECT_EQ(NetInterface::broadcastAddresses(interfaces),
              (std::vector<IPAddr>{addr("255.255.255.255"), addr("192.168.1.255"),
                                   addr("172.16.7.255")}));
    // With no interfaces at all, the limited broadcast is still returned on its own.
    EXPECT_EQ(NetInterface::broadcastAddresses({}), std::vector<IPAddr>{IPAddr::broadcast4()});

    struct Case
    {
        const char* address;
        std::optional<IPAddr> expected;
    };
    const Case cases[] = {
        {"192.168.1.77", addr("192.168.1.255")},
        {"::ffff:192.168.1.77", addr("192.168.1.255")},
        {"172.16.5.1", addr("172.16.7.255")},
        {"100.100.1.1", std::nullopt},  // Tailscale: never broadcast to
        {"127.0.0.2", std::nullopt},    // loopback entry is skipped
        {"10.0.1.1", std::nullopt},     // that interface is down
        {"8.8.8.8", std::nullopt},
        {"fe80::2", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(NetInterface::broadcast(addr(c.address), interfaces), c.expected);
    }

    EXPECT_EQ(NetInterface::tailscaleAddresses(interfaces),
              std::vector<IPAddr>{addr("100.101.1.2")});
}

TEST(NetInterface, ListsTheLoopbackInterface)
{
    // Reads the host's live interfaces, so the tailscaleAddresses check below holds only where no
    // such interface exists.
    const auto interfaces = NetInterface::current();
    const auto has = [&](const NetInterface& wanted) {
        return std::find(interfaces.begin(), interfaces.end(), wanted) != interfaces.end();
    };
    EXPECT_TRUE(has(netInterface("lo", "127.0.0.1", "255.0.0.0", true, true)));
    EXPECT_TRUE(
        has(netInterface("lo", "::1", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", true, true)));
    // A private network namespace has no Tailscale tunnel.
    EXPECT_TRUE(NetInterface::tailscaleAddresses().empty());
}

TEST(TailscaleAddressCache, ScansAtMostOncePerTenSeconds)
{
    // The clock starts at 1000 seconds, and each scan returns a new last octet, so a rescan can be
    // told apart from a cached answer.
    auto clock = std::make_shared<ManualClock>(1000);
    int scans = 0;
    TailscaleAddressCache cache(clock, [&] {
        ++scans;
        return std::vector<IPAddr>{IPAddr::v4(100, 64, 0, static_cast<std::uint8_t>(scans))};
    });
    const std::vector<IPAddr> first = {addr("100.64.0.1")};
    EXPECT_EQ(cache.addresses(), first);
    // After 9.9 seconds the cached list is still served; another 0.1 makes exactly ten and the
    // next call scans again, so ten seconds already counts as expired.
    clock->advance(9.9);
    EXPECT_EQ(cache.addresses(), first);
    EXPECT_EQ(scans, 1);
    clock->advance(0.1);
    EXPECT_EQ(cache.addresses(), std::vector<IPAddr>{addr("100.64.0.2")});
    EXPECT_EQ(scans, 2);
}

}  // namespace
}  // namespace kit
