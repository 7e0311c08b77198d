/*
 * Tests SweepTargets::addresses, which turns a list of interfaces into the IPv4 hosts to probe,
 * and SweepSchedule::full, which says whether a sweep at a given time is a full one. The subnet
 * table pins down the rules. A mask wider than /24 is narrowed to the /24 that holds the
 * interface's own address. Network, broadcast and own addresses are skipped, and some interfaces
 * and address ranges are not swept at all. Results keep interface order, ascending within each
 * interface. range builds the expected host lists.
 */
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Discovery/SweepSchedule.hpp"
#include "kit/Discovery/SweepTargets.hpp"

#include "tests/support/Net/AddressText.hpp"

namespace kit {
namespace {

using test::addr;
using test::netInterface;

// Every host of a.b.c.first ... a.b.c.last but the ones listed in `without`.
std::vector<IPAddr> range(const char* prefix, int first, int last, std::vector<int> without = {})
{
    std::vector<IPAddr> out;
    for (int host = first; host <= last; ++host) {
        if (std::find(without.begin(), without.end(), host) == without.end()) {
            out.push_back(addr((std::string(prefix) + std::to_string(host)).c_str()));
        }
    }
    return out;
}

TEST(SweepTargets, SubnetTable)
{
    struct Case
    {
        const char* name;
        std::vector<NetInterface> interfaces;
        std::vector<IPAddr> expected;
    };
    const Case cases[] = {
        {"a /24 but the own address",
         {netInterface("eth0", "192.168.1.10", "255.255.255.0")},
         range("192.168.1.", 1, 254, {10})},
        {"a /16 narrowed to its /24",
         {netInterface("enp3s0", "10.1.2.3", "255.255.0.0")},
         range("10.1.2.", 1, 254, {3})},
        {"a /25 as it is",
         {netInterface("wlp2s0", "192.168.1.130", "255.255.255.128")},
         range("192.168.1.", 129, 254, {130})},
        {"/30", {netInterface("br0", "172.16.0.5", "255.255.255.252")}, {addr("172.16.0.6")}},
        {"/31", {netInterface("eth0", "192.168.1.10", "255.255.255.254")}, {}},
        {"/32", {netInterface("eth0", "192.168.1.10", "255.255.255.255")}, {}},
        {"no IPv4 mask",
         {netInterface("eth0", "192.168.1.10", std::nullopt),
          netInterface("eth1", "192.168.2.10", "0.0.0.0"),
          netInterface("eth2", "192.168.3.10", "ffff:ff00::")},
         {}},
        {"interfaces that are not swept",
         {netInterface("tailscale0", "100.101.2.3", "255.192.0.0"),
          netInterface("tailscale0", "10.5.0.1", "255.255.255.0"),
          netInterface("lo", "127.0.0.1", "255.0.0.0"),
          netInterface("eth9", "127.0.0.2", "255.255.255.0", true, true),
          netInterface("docker0", "172.17.0.1", "255.255.0.0"),
          netInterface("veth12ab", "10.6.0.1", "255.255.255.0"),
          netInterface("eth0", "10.7.0.1", "255.255.255.0", false),
          netInterface("eth1", "100.100.0.1", "255.255.255.0"),
          netInterface("eth2", "203.0.113.9", "255.255.255.0")},
         {}},
        {"two interfaces on one /24",
         {netInterface("eth0", "192.168.1.10", "255.255.255.0"),
          netInterface("br0", "192.168.1.20", "255.255.255.0")},
         range("192.168.1.", 1, 254, {10, 20})},
        {"interface order, then ascending",
         {netInterface("wlan0", "192.168.7.200", "255.255.255.252"),
          netInterface("eth0", "fe80::1%1", "ffff:ffff:ffff:ffff::"),
          netInterface("eno1", "10.0.0.1", "255.255.255.252"),
          netInterface("bridge0", "::ffff:192.168.9.1", "255.255.255.252")},
         {addr("192.168.7.201"), addr("192.168.7.202"), addr("10.0.0.2"), addr("192.168.9.2")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SweepTargets::addresses(c.interfaces), c.expected);
    }
}

TEST(SweepTargets, OwnAddressesOfLaterInterfacesAreNeverTargets)
{
    // The second interface's own address lies inside the first one's /24.
    const std::vector<NetInterface> interfaces = {
        netInterface("eth0", "192.168.1.10", "255.255.255.0"),
        netInterface("wlan0", "192.168.1.77", "255.255.255.252")};
    const auto targets = SweepTargets::addresses(interfaces);
    EXPECT_EQ(targets.size(), 252u);
    EXPECT_EQ(std::count(targets.begin(), targets.end(), addr("192.168.1.77")), 0);
    EXPECT_EQ(std::count(targets.begin(), targets.end(), addr("192.168.1.76")), 1);
}

// Without slow, every call is full, even twice at the same time. With slow, a call is full only
// when at least 30 s have passed since lastFull (29.9 no, 30 yes), and each full call moves
// lastFull to that time, so 59.9 is not full and 60 is.
TEST(SweepSchedule, SlowModeSpacesFullSweeps)
{
    SweepSchedule fast;
    for (const double now : {0.0, 0.1, 10.0, 10.0}) {
        EXPECT_TRUE(fast.full(now)) << now;
    }

    SweepSchedule slow;
    slow.slow = true;
    const std::pair<double, bool> steps[] = {{0, true},  {10, false},   {29.9, false},
                                             {30, true}, {59.9, false}, {60, true}};
    for (const auto& [now, full] : steps) {
        EXPECT_EQ(slow.full(now), full) << now;
    }
    EXPECT_EQ(slow.lastFull, 60);
}

}  // namespace
}  // namespace kit
