/*
 * Checks how Resolver turns text into addresses. Literals, scoped IPv6 ones included, come back
 * unchanged, and firstIPv4 refuses IPv6 text even when it is IPv4-mapped. Names are answered from
 * the hosts file, and choose picks one address from a resolved list.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Net/Resolver.hpp"

#include "tests/support/Net/AddressText.hpp"

namespace kit {
namespace {

using test::addr;

TEST(Resolver, LiteralsAreTakenAsTheyAre)
{
    EXPECT_EQ(Resolver::forConnecting("10.0.0.1"), addr("10.0.0.1"));
    EXPECT_EQ(Resolver::forConnecting("2001:db8::1"), addr("2001:db8::1"));
    EXPECT_EQ(Resolver::forConnecting("fe80::1%lo")->description(), "fe80::1%lo");
    EXPECT_EQ(Resolver::firstIPv4("10.0.0.1"), addr("10.0.0.1"));
    EXPECT_EQ(Resolver::firstIPv4("::1"), std::nullopt);
    // An IPv4-mapped IPv6 literal still counts as IPv6 here, though choose below treats a mapped
    // address as IPv4.
    EXPECT_EQ(Resolver::firstIPv4("::ffff:10.0.0.1"), std::nullopt);
}

// Only names the hosts file answers, so no query leaves the machine.
TEST(Resolver, ResolvesNamesFromTheHostsFile)
{
    EXPECT_EQ(Resolver::forConnecting("localhost"), addr("127.0.0.1"));
    EXPECT_EQ(Resolver::firstIPv4("localhost"), addr("127.0.0.1"));
    // The length is given so the string keeps its embedded NUL byte; such a name must be refused
    // whole, not resolved as the text before the NUL.
    EXPECT_TRUE(Resolver::resolve(std::string("localhost\0.example.com", 21)).empty());
    EXPECT_EQ(Resolver::forConnecting(std::string("localhost\0x", 11)), std::nullopt);
}

TEST(Resolver, PrefersIPv4ThenALocalIPv6Address)
{
    struct Case
    {
        std::vector<const char*> resolved;
        std::optional<const char*> chosen;
    };
    // Order matters: the first IPv4 or mapped address wins over any IPv6. A link-local or loopback
    // IPv6 address is the fallback, and a global IPv6 address alone, or an empty list, gives
    // nothing.
    const Case cases[] = {
        {{"2001:db8::1", "fe80::2%4"}, "fe80::2%4"},
        {{"2001:db8::1"}, std::nullopt},
        {{"fd00::5", "2001:db8::1", "192.0.2.7", "10.0.0.1"}, "192.0.2.7"},
        {{"2001:db8::1", "::ffff:192.168.1.4"}, "::ffff:192.168.1.4"},
        {{"::1"}, "::1"},
        {{}, std::nullopt},
    };
    for (const Case& c : cases) {
        std::vector<IPAddr> resolved;
        for (const char* text : c.resolved) {
            resolved.push_back(addr(text));
        }
        SCOPED_TRACE(c.resolved.empty() ? "none" : c.resolved.front());
        const auto chosen = Resolver::choose(resolved);
        // Presence is compared first so that a nullopt expectation is never dereferenced.
        ASSERT_EQ(chosen.has_value(), c.chosen.has_value());
        if (chosen) {
            EXPECT_EQ(*chosen, addr(*c.chosen));
        }
    }
}

}  // namespace
}  // namespace kit
