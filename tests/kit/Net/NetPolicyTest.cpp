#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Net/NetPolicy.hpp"

#include "tests/support/Net/AddressText.hpp"

namespace kit {
namespace {

using test::addr;

TEST(NetPolicy, LanAndTailscaleRanges)
{
    struct Case
    {
        const char* address;
        bool lan;
        bool tailscale;
    };
    const Case cases[] = {
        {"10.1.2.3", true, false},
        {"10.255.255.255", true, false},
        {"9.255.255.255", false, false},
        {"11.0.0.0", false, false},
        {"127.0.0.1", true, false},
        {"169.254.7.7", true, false},
        {"169.253.1.1", false, false},
        {"169.255.0.1", false, false},
        {"172.16.0.0", true, false},
        {"172.31.255.255", true, false},
        {"172.15.255.255", false, false},
        {"172.32.0.1", false, false},
        {"192.168.0.1", true, false},
        {"192.169.0.1", false, false},
        {"0.0.0.0", false, false},
        {"8.8.8.8", false, false},
        {"100.64.0.0", false, true},
        {"100.64.0.1", false, true},
        {"100.127.255.255", false, true},
        {"100.63.255.255", false, false},
        {"100.128.0.0", false, false},
        {"::ffff:100.100.1.1", false, true},
        {"::1", true, false},
        {"::2", false, false},
        {"::", false, false},
        {"fe80::1", true, false},
        {"febf::1", true, false},
        {"fec0::1", false, false},
        {"fe7f::1", false, false},
        {"fc00::1", true, false},
        {"fd12::1", true, false},
        {"fe00::1", false, false},
        {"fbff::1", false, false},
        {"2001:db8::1", false, false},
        {"::ffff:10.1.2.3", true, false},
        {"::ffff:8.8.8.8", false, false},
        {"::10.1.2.3", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(NetPolicy::isLan(addr(c.address)), c.lan);
        EXPECT_EQ(NetPolicy::isTailscaleRange(addr(c.address)), c.tailscale);
    }
}

TEST(NetPolicy, AllowedPeersAndSources)
{
    const std::vector<IPAddr> mine = {addr("100.101.2.2")};
    const std::vector<IPAddr> none;
    const IPAddr tsPeer = addr("100.100.1.1");

    // A peer in the 100.64 range is admitted only when it arrived on one of our own addresses in
    // that range; an unknown local address, another local address or an empty own list refuse it.
    EXPECT_TRUE(NetPolicy::isAllowedPeer(tsPeer, addr("100.101.2.2"), mine));
    EXPECT_TRUE(
        NetPolicy::isAllowedPeer(addr("::ffff:100.100.1.1"), addr("::ffff:100.101.2.2"), mine));
    EXPECT_FALSE(NetPolicy::isAllowedPeer(tsPeer, addr("100.101.2.2"), none));
    EXPECT_FALSE(NetPolicy::isAllowedPeer(tsPeer, addr("100.101.2.3"), mine));
    EXPECT_FALSE(NetPolicy::isAllowedPeer(tsPeer, addr("192.168.1.5"), mine));
    EXPECT_FALSE(NetPolicy::isAllowedPeer(tsPeer, std::nullopt, mine));
    // Arriving on our Tailscale address does not admit a public peer.
    EXPECT_FALSE(NetPolicy::isAllowedPeer(addr("8.8.8.8"), addr("100.101.2.2"), mine));
    // LAN peers, IPv4 or link-local IPv6, are admitted whatever the local address, even none, and
    // with an empty own list.
    for (const auto& local : {std::optional<IPAddr>(), std::optional(addr("192.168.1.5")),
                              std::optional(addr("100.101.2.2"))}) {
        EXPECT_TRUE(NetPolicy::isAllowedPeer(addr("192.168.1.9"), local, none));
        EXPECT_TRUE(NetPolicy::isAllowedPeer(addr("fe80::9%1"), local, none));
    }

    // isAllowedSource has no local address to check: a 100.64 source passes only while we hold an
    // address in that range, a LAN source passes with an empty list, and a public one is refused.
    EXPECT_FALSE(NetPolicy::isAllowedSource(tsPeer, none));
    EXPECT_TRUE(NetPolicy::isAllowedSource(tsPeer, mine));
    EXPECT_TRUE(NetPolicy::isAllowedSource(addr("10.0.0.8"), none));
    EXPECT_FALSE(NetPolicy::isAllowedSource(addr("8.8.8.8"), mine));
}

TEST(NetPolicy, CleanName)
{
    struct Case
    {
        const char* name;
        std::string text;
        std::size_t max;
        std::string expected;
    };
    // Cleaning drops controls, zero-width, direction and separator characters, cuts to max UTF-16
    // units, trims surrounding spaces, and falls back when nothing is left; "  name  " with max 4
    // keeps "  na" before the trim, giving "na", and an emoji of two units does not fit a max of 3
    // after "ab".
    const Case cases[] = {
        {"controls and zero-width go, spaces stay", "Alice\n\t\u200B Mac  Book", 64,
         "Alice Mac  Book"},
        {"only controls gives the fallback", "\r\n\t\x01\x7F", 64, "Fallback"},
        {"only spaces gives the fallback", " \u00A0\u3000 ", 64, "Fallback"},
        {"empty gives the fallback", "", 64, "Fallback"},
        {"emoji cut in half disappears", "ab\U0001F600", 3, "ab"},
        {"emoji that fits stays", "ab\U0001F600", 4, "ab\U0001F600"},
        {"limit counts UTF-16 units", "\u00E9\u00E9\u00E9\u00E9", 2, "\u00E9\u00E9"},
        {"dropped characters do not count", "\u200E\u200F\u202Eabc", 2, "ab"},
        {"line and paragraph separators go", "a\u2028b\u2029c\u0085d", 64, "abcd"},
        {"spaces count toward the limit before the trim", "  name  ", 4, "na"},
        {"ill-formed UTF-8 is repaired",
         "a\xFF"
         "b",
         64, "a\uFFFDb"},
        {"NUL is a control", std::string("a\0b", 3), 64, "ab"},
        {"max 0 gives the fallback", "abc", 0, "Fallback"},
        // Only the first 4 x max units are looked at, even when most are dropped.
        {"window of four times max", std::string(8, '\n') + "abc", 2, "Fallback"},
        {"window just reaches", std::string(7, '\n') + "abc", 2, "a"},
    };
    // With max 2 the window is eight units: eight newlines fill it and leave nothing, while seven
    // leave room for 'a'.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NetPolicy::cleanName(c.text, c.max, "Fallback"), c.expected);
    }
}

TEST(NetPolicy, ParseEndpoint)
{
    struct Case
    {
        const char* text;
        std::optional<NetPolicy::Endpoint> expected;
    };
    using E = NetPolicy::Endpoint;
    // The port must be 1 to 65535, allowing a plus sign and leading zeros but no minus, space or
    // trailing text. A single colon splits host and port only when the host part is not empty.
    // Text with several colons, like fe80::1:5900, is taken whole as the host with the default
    // port, so an IPv6 host needs brackets to carry a port. Surrounding whitespace is trimmed, so
    // whitespace-only text is refused.
    const Case cases[] = {
        {"host", E{"host", 47811}},
        {"  host \n", E{"host", 47811}},
        {"host:5900", E{"host", 5900}},
        {"host:+5900", E{"host", 5900}},
        {"host:05900", E{"host", 5900}},
        {"10.0.0.2:1", E{"10.0.0.2", 1}},
        {"host:65535", E{"host", 65535}},
        {"host:0", std::nullopt},
        {"host:-0", std::nullopt},
        {"host:-1", std::nullopt},
        {"host:65536", std::nullopt},
        {"host:99999999999999999999", std::nullopt},
        {"host:x", std::nullopt},
        {"host:5900x", std::nullopt},
        {"host: 5900", std::nullopt},
        {"host:", std::nullopt},
        {":5900", E{":5900", 47811}},
        {"[fe80::1%en0]:5900", E{"fe80::1%en0", 5900}},
        {"[fe80::1]", E{"fe80::1", 47811}},
        {"[fe80::1]:", std::nullopt},
        {"[fe80::1]5900", std::nullopt},
        {"[fe80::1", std::nullopt},
        {"[]:5900", std::nullopt},
        {"[]", std::nullopt},
        {"fe80::1", E{"fe80::1", 47811}},
        {"fe80::1:5900", E{"fe80::1:5900", 47811}},
        {"", std::nullopt},
        {" \t\n", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // 47811 is the port filled in when the text gives none.
        const auto got = NetPolicy::parseEndpoint(c.text, 47811);
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            EXPECT_EQ(got->host, c.expected->host);
            EXPECT_EQ(got->port, c.expected->port);
        }
    }
}

}  // namespace
}  // namespace kit
