/*
 * Checks that qualityFrom clamps any integer onto the four Quality values, with zero and below
 * giving speed and three and above giving slowConnection, and that numberOf turns qualityFrom's
 * result back into the same number for 0 to 3.
 */
#include <climits>

#include <gtest/gtest.h>

#include "kit/Store/Quality.hpp"

namespace kit {
namespace {

TEST(Quality, NumbersOutsideTheRangeTakeTheNearestEnd)
{
    struct Case
    {
        int number;
        Quality quality;
    };
    const Case cases[] = {
        {INT_MIN, Quality::speed},
        {-1, Quality::speed},
        {0, Quality::speed},
        {1, Quality::balanced},
        {2, Quality::best},
        {3, Quality::slowConnection},
        {4, Quality::slowConnection},
        {9, Quality::slowConnection},
        {INT_MAX, Quality::slowConnection},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(qualityFrom(c.number), c.quality);
    }
    // Only 0 to 3 can round-trip, because clamped inputs such as -1 or 9 come back as 0 or 3.
    for (const int number : {0, 1, 2, 3}) {
        EXPECT_EQ(numberOf(qualityFrom(number)), number) << "the stored number round-trips";
    }
}

}  // namespace
}  // namespace kit
