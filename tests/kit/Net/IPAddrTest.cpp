/*
 * Exercises IPAddr from text to sockets. parse and description must round-trip over IPv4, IPv6,
 * mapped forms and scope suffixes. unmapped strips only the ::ffff: prefix, and equality and
 * hashing tell apart family, bytes and scope. socketAddress and from convert to and from sockaddr
 * structures with exact lengths. Scope names go through if_nametoindex, so the cases need an
 * interface named lo.
 */
#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstring>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Net/IPAddr.hpp"

#include "tests/support/Net/AddressText.hpp"

namespace kit {
namespace {

using test::addr;

TEST(IPAddr, ParsesAndPrints)
{
    // The index of lo varies between hosts, so it is read at run time and used as the expected
    // scope of "fe80::1%lo".
    const unsigned lo = if_nametoindex("lo");
    ASSERT_NE(lo, 0u);
    struct Case
    {
        const char* text;
        std::optional<std::string> printed;  // nothing: not an address
        bool isV4;
        std::uint32_t scope;
    };
    // A bad scope suffix (negative, unknown name, too large, empty, or followed by a second %) is
    // dropped rather than failing the parse, and a suffix on IPv4 is ignored; only a malformed
    // address part, such as a leading-zero octet or "zz", makes parse fail.
    const Case cases[] = {
        {"192.168.1.20", "192.168.1.20", true, 0},
        {"0.0.0.0", "0.0.0.0", true, 0},
        {"255.255.255.255", "255.255.255.255", true, 0},
        {"192.168.1", std::nullopt, false, 0},
        {"192.168.1.256", std::nullopt, false, 0},
        {"01.2.3.4", std::nullopt, false, 0},
        {"localhost", std::nullopt, false, 0},
        {"", std::nullopt, false, 0},
        {"::ffff:192.168.1.20", "::ffff:192.168.1.20", false, 0},
        {"2001:DB8::1", "2001:db8::1", false, 0},
        {"fe80::1%lo", "fe80::1%lo", false, lo},
        {"fe80::1%4000", "fe80::1%4000", false, 4000},
        {"fe80::1%+4000", "fe80::1%4000", false, 4000},
        {"fe80::1%-0", "fe80::1", false, 0},
        {"fe80::1%-5", "fe80::1", false, 0},
        {"fe80::1%nosuch", "fe80::1", false, 0},
        {"fe80::1%99999999999", "fe80::1", false, 0},
        {"fe80::1%", "fe80::1", false, 0},
        {"10.0.0.1%lo", "10.0.0.1", true, 0},
        {"fe80::1%lo%x", "fe80::1", false, 0},
        {"fe80::zz", std::nullopt, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto a = IPAddr::parse(c.text);
        ASSERT_EQ(a.has_value(), c.printed.has_value());
        if (!a) {
            continue;
        }
        EXPECT_EQ(a->description(), *c.printed);
        EXPECT_EQ(a->isV4(), c.isV4);
        EXPECT_EQ(a->scope(), c.scope);
        // The text form reads back as the same address.
        EXPECT_EQ(IPAddr::parse(a->description()), a);
    }
}

TEST(IPAddr, TextWithNulIsNotAnAddress)
{
    // The length constructor keeps the embedded NUL, so parse sees all 13 bytes and must refuse
    // them rather than stop at the NUL as C-string handling would.
    EXPECT_FALSE(IPAddr::parse(std::string("10.0.0.1\0junk", 13)));
    EXPECT_FALSE(IPAddr::parse(std::string("fe80::1%lo\0x", 12)));
}

TEST(IPAddr, UnmapsOnlyMappedAddresses)
{
    const IPAddr mapped = addr("::ffff:192.168.1.20");
    EXPECT_NE(mapped, IPAddr::v4(192, 168, 1, 20));
    EXPECT_EQ(mapped.unmapped(), IPAddr::v4(192, 168, 1, 20));
    EXPECT_EQ(addr("::ffff:10.0.0.1%lo").unmapped(), IPAddr::v4(10, 0, 0, 1));
    for (const char* same : {"::1", "::10.0.0.1", "::fffe:10.0.0.1", "fe80::1%lo", "10.0.0.1"}) {
        SCOPED_TRACE(same);
        EXPECT_EQ(addr(same).unmapped(), addr(same));
    }
}

TEST(IPAddr, EqualityAndHashCoverFamilyBytesAndScope)
{
    EXPECT_EQ(IPAddr::v4(0xC0A80114), IPAddr::v4(192, 168, 1, 20));
    EXPECT_EQ(IPAddr::v4(192, 168, 1, 20).v4Value(), 0xC0A80114u);
    EXPECT_EQ(IPAddr::any4(), addr("0.0.0.0"));
    EXPECT_EQ(IPAddr::broadcast4(), addr("255.255.255.255"));
    // IPv4 bytes padded with zeros are not the IPv6 address ::a.b.c.d's twin.
    EXPECT_NE(IPAddr::v4(0, 0, 0, 1), addr("::1"));
    EXPECT_NE(addr("fe80::1%1"), addr("fe80::1%2"));
    EXPECT_NE(addr("fe80::1%1"), addr("fe80::1"));

    const std::unordered_set<IPAddr> set = {addr("10.0.0.1"), addr("10.0.0.1"), addr("fe80::1%1"),
                                            addr("fe80::1%2"), addr("::ffff:10.0.0.1")};
    EXPECT_EQ(set.size(), 4u);
    EXPECT_EQ(std::hash<IPAddr>()(addr("fe80::1%7")), std::hash<IPAddr>()(addr("fe80::1%7")));
}

TEST(IPAddr, SocketAddressBytes)
{
    const SocketAddress s4 = IPAddr::v4(10, 0, 0, 1).socketAddress(47811);
    EXPECT_EQ(s4.length, 16u);
    EXPECT_EQ(s4.storage.ss_family, AF_INET);
    const auto* raw4 = reinterpret_cast<const std::uint8_t*>(&s4.storage);
    // Bytes 2 to 7 of a sockaddr_in hold the port and then the address, both in network order:
    // 47811 is 0xBAC3, hence BA C3 followed by 10 0 0 1.
    EXPECT_EQ(std::vector<std::uint8_t>(raw4 + 2, raw4 + 8),
              (std::vector<std::uint8_t>{0xBA, 0xC3, 10, 0, 0, 1}));

    const SocketAddress s6 = addr("fe80::1%9").socketAddress(47811);
    EXPECT_EQ(s6.length, 28u);
    sockaddr_in6 in6{};
    std::memcpy(&in6, &s6.storage, sizeof in6);
    EXPECT_EQ(in6.sin6_family, AF_INET6);
    EXPECT_EQ(ntohs(in6.sin6_port), 47811);
    EXPECT_EQ(in6.sin6_flowinfo, 0u);
    EXPECT_EQ(in6.sin6_scope_id, 9u);
    EXPECT_EQ(in6.sin6_addr.s6_addr[0], 0xFE);
    EXPECT_EQ(in6.sin6_addr.s6_addr[15], 0x01);

    // The rest of the storage stays zero.
    const auto* raw6 = reinterpret_cast<const std::uint8_t*>(&s6.storage);
    // Every byte from the used length up to the end of sockaddr_storage is checked, so no leftover
    // data follows the structure.
    for (std::size_t i = s6.length; i < sizeof s6.storage; ++i) {
        ASSERT_EQ(raw6[i], 0) << i;
    }
}

TEST(IPAddr, ReadsSocketAddressesBack)
{
    for (const char* text : {"192.168.1.20", "fe80::1%9", "::ffff:1.2.3.4", "2001:db8::7"}) {
        SCOPED_TRACE(text);
        const SocketAddress s = addr(text).socketAddress(5900);
        EXPECT_EQ(IPAddr::from(s.storage), (IPEndpoint{addr(text), 5900}));
        EXPECT_EQ(IPAddr::from(s.get(), s.length), (IPEndpoint{addr(text), 5900}));
        // A length short of the family's structure is not read.
        EXPECT_FALSE(IPAddr::from(s.get(), s.length - 1));
    }
    sockaddr_storage unix{};
    unix.ss_family = AF_UNIX;
    EXPECT_FALSE(IPAddr::from(unix));
    EXPECT_FALSE(IPAddr::from(nullptr, 0));
}

}  // namespace
}  // namespace kit
