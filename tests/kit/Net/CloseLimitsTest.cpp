#include <cstdint>
#include <optional>

#include <gtest/gtest.h>

#include "kit/Net/CloseLimits.hpp"

namespace kit {
namespace {

constexpr double kClosed = 100;
constexpr double kLook = CloseLimits::kLookSeconds;

// Looks every kLook from the close on, the peer taking `perLook` bytes each
// time and a copied text being written until `textEnds`, and gives the
// time of the first look at which a limit has passed (nothing within
// `seconds`).
std::optional<double> cutAt(std::uint64_t perLook, double textEnds, double seconds)
{
    CloseLimits limits(kClosed);
    std::uint64_t acked = 0;
    for (int i = 0; i * kLook <= seconds; ++i) {
        const double now = kClosed + i * kLook;
        acked += perLook;
        if (limits.passed(now, acked, now < kClosed + textEnds)) {
            return now - kClosed;
        }
    }
    return std::nullopt;
}

TEST(CloseLimits, CutsAStalledPeerOrALongCloseButLetsACopiedTextFinish)
{
    struct Case
    {
        const char* name;
        std::uint64_t perLook;
        // When the copied text being written at the close is whole.
        double textEnds;
        std::optional<double> cut;
    };
    const Case cases[] = {
        {"a peer that takes nothing", 0, 0, CloseLimits::kStallSeconds},
        {"a peer that takes nothing, a text on its way", 0, 60, CloseLimits::kStallSeconds},
        {"a live peer", 100, 0, CloseLimits::kMostSeconds},
        {"a live peer taking a text of 40 s", 100, 40, 40 + CloseLimits::kMostSeconds},
        {"a live peer taking a text of three minutes", 100, 180, CloseLimits::kTextMostSeconds},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto cut = cutAt(c.perLook, c.textEnds, 200);
        ASSERT_TRUE(cut);
        // Within a look of the limit.
        EXPECT_NEAR(*cut, *c.cut, kLook + 1e-9);
    }
}

TEST(CloseLimits, LooksAgainSoonOrAtTheLimit)
{
    CloseLimits limits(kClosed);
    EXPECT_FALSE(limits.passed(kClosed, 10, false));
    EXPECT_EQ(limits.nextLook(kClosed), kClosed + kLook);
    EXPECT_FALSE(limits.passed(kClosed + 0.45, 10, false));
    EXPECT_EQ(limits.nextLook(kClosed + 0.45), kClosed + CloseLimits::kStallSeconds);
    // The first count known only starts the watch.
    CloseLimits blind(kClosed);
    EXPECT_FALSE(blind.passed(kClosed + 0.4, std::nullopt, false));
    EXPECT_FALSE(blind.passed(kClosed + 0.45, 10, false));
    EXPECT_TRUE(blind.passed(kClosed + CloseLimits::kStallSeconds, 10, false));
}

}  // namespace
}  // namespace kit
