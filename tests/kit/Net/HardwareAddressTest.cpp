/*
 * Table tests for HardwareAddress. normalize turns a 17-byte, six-octet text into lowercase colon
 * form, or gives nothing. parse must accept exactly the texts normalize accepts, and it yields the
 * six bytes in order. isUsable and format take byte strings of any length. The refused addresses
 * include the all-zero one, broadcast, and any address whose first byte has the group bit set.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "kit/Net/HardwareAddress.hpp"

namespace kit {
namespace {

// Every text through parse and normalize: the accepted forms, the lengths,
// the separators and the addresses no magic packet can wake.
TEST(HardwareAddress, ParseAndNormalizeTable)
{
    struct Case
    {
        const char* text;
        std::optional<std::string> normal;
    };
    // Colons and dashes may be mixed within one text, as the third case shows; an address whose
    // last five bytes are zero is refused even when its first byte is not.
    const Case cases[] = {
        {"aa:bb:cc:dd:ee:01", "aa:bb:cc:dd:ee:01"},
        {"AA-BB-CC-DD-EE-01", "aa:bb:cc:dd:ee:01"},
        {"aA:Bb-cC:dD-Ee:F0", "aa:bb:cc:dd:ee:f0"},
        {"00:00:00:00:00:01", "00:00:00:00:00:01"},
        {"fe:ff:ff:ff:ff:ff", "fe:ff:ff:ff:ff:ff"},
        {"02:00:00:00:00:00", std::nullopt},  // last five bytes zero
        {"00:00:00:00:00:00", std::nullopt},
        {"ff:ff:ff:ff:ff:ff", std::nullopt},  // broadcast
        {"FF-FF-FF-FF-FF-FF", std::nullopt},
        {"01:00:5e:00:00:01", std::nullopt},  // group bit
        {"03:11:22:33:44:55", std::nullopt},
        {"", std::nullopt},
        {"aa:bb:cc:dd:ee:1", std::nullopt},    // 16 bytes
        {"aa:bb:cc:dd:ee:011", std::nullopt},  // 18 bytes
        {"aa:bb:cc:dd:ee:0g", std::nullopt},
        {"aa.bb.cc.dd.ee.01", std::nullopt},
        {"aa:bb:cc:dd:ee_01", std::nullopt},
        {"aa:bb:cc:dd:ee:01 ", std::nullopt},
        {" aa:bb:cc:dd:ee:0", std::nullopt},
        {"aabb:ccdd:ee01:::", std::nullopt},
        {"aabbccddee01aabbc", std::nullopt},
        {"+a:bb:cc:dd:ee:01", std::nullopt},
        {"\xc3\xa4:bb:cc:dd:ee:01", std::nullopt},  // 17 bytes, not 17 characters
    };
    // Both calls run on each text, so parse and normalize cannot drift apart on what they accept.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(HardwareAddress::normalize(c.text), c.normal);
        EXPECT_EQ(HardwareAddress::parse(c.text).has_value(), c.normal.has_value());
    }
}

TEST(HardwareAddress, ParseGivesTheBytesInOrder)
{
    const HardwareAddress::Bytes expected = {0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F};
    EXPECT_EQ(HardwareAddress::parse("0A-1b:2C-3d:4E-5f"), expected);
    const auto normal = HardwareAddress::normalize("0A-1b:2C-3d:4E-5f");
    ASSERT_TRUE(normal.has_value());
    // Normalizing an already normal text gives the same text back.
    EXPECT_EQ(HardwareAddress::normalize(*normal), normal);
}

TEST(HardwareAddress, UsableAndFormatTakeAnyLength)
{
    const Bytes five = {0x02, 0x11, 0x22, 0x33, 0x44};
    const Bytes six = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    const Bytes seven = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    EXPECT_FALSE(HardwareAddress::isUsable(five));
    EXPECT_TRUE(HardwareAddress::isUsable(six));
    EXPECT_FALSE(HardwareAddress::isUsable(seven));
    // 0x06 has its lowest bit, the group bit, clear, so only the all-zero tail makes this address
    // unusable.
    EXPECT_FALSE(HardwareAddress::isUsable(Bytes{0x06, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(HardwareAddress::isUsable(Bytes{0x06, 0, 0, 0, 0, 1}));

    EXPECT_EQ(HardwareAddress::format(Bytes{}), "");
    EXPECT_EQ(HardwareAddress::format(Bytes{0xAB}), "ab");
    EXPECT_EQ(HardwareAddress::format(seven), "02:11:22:33:44:55:66");
}

}  // namespace
}  // namespace kit
