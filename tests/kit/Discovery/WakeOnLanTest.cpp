#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "kit/Discovery/WakeOnLan.hpp"

namespace kit {
namespace {

TEST(WakeOnLan, NormalizeTable)
{
    struct Case
    {
        const char* text;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"aa:bb:cc:dd:ee:01", "aa:bb:cc:dd:ee:01"},
        {"AA-BB-CC-DD-EE-01", "aa:bb:cc:dd:ee:01"},
        {"aA:Bb-cC:dD-Ee:F0", "aa:bb:cc:dd:ee:f0"},
        {"00:00:00:00:00:01", "00:00:00:00:00:01"},
        {"02:00:00:00:00:00", std::nullopt},  // last five bytes zero
        {"00:00:00:00:00:00", std::nullopt},
        {"ff:ff:ff:ff:ff:ff", std::nullopt},  // broadcast
        {"FF-FF-FF-FF-FF-FF", std::nullopt},
        {"01:00:5e:00:00:01", std::nullopt},  // group bit
        {"03:11:22:33:44:55", std::nullopt},
        {"fe:ff:ff:ff:ff:ff", "fe:ff:ff:ff:ff:ff"},
        {"", std::nullopt},
        {"aa:bb:cc:dd:ee:1", std::nullopt},    // 16 bytes
        {"aa:bb:cc:dd:ee:011", std::nullopt},  // 18 bytes
        {"aa:bb:cc:dd:ee:0g", std::nullopt},
        {"aa.bb.cc.dd.ee.01", std::nullopt},
        {"aa:bb:cc:dd:ee:01 ", std::nullopt},
        {" aa:bb:cc:dd:ee:0", std::nullopt},
        {"aabb:ccdd:ee01:::", std::nullopt},
        {"aabbccddee01aabbc", std::nullopt},
        {"+a:bb:cc:dd:ee:01", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(WakeOnLan::normalize(c.text), c.expected);
    }
}

TEST(WakeOnLan, NormalFormIsAFixedPoint)
{
    const auto once = WakeOnLan::normalize("0A-1b-2C-3d-4E-5f");
    ASSERT_TRUE(once.has_value());
    EXPECT_EQ(*once, "0a:1b:2c:3d:4e:5f");
    EXPECT_EQ(WakeOnLan::normalize(*once), once);
}

}  // namespace
}  // namespace kit
