#include <vector>

#include <gtest/gtest.h>

#include "app/core/Viewer/ToolbarRow.hpp"

namespace app::toolbarRow {
namespace {

using Kind = Item::Kind;

TEST(ToolbarRowTest, TheStatisticsTextGivesUpItsWidthFirst)
{
    // Two fixed items of 100, the gap, a notice (priority -1) wanting 120 and
    // the statistics (priority -2) wanting 200. Padding 16, spacing 4 x 6.
    const std::vector<Item> row = {
        {Kind::fixed, 100, 1},    {Kind::fixed, 100, 1},    {Kind::gap, 0, 0},
        {Kind::readOut, 120, -1}, {Kind::readOut, 200, -2},
    };
    EXPECT_EQ(minimumWidth(row), 16 + 24 + 200 + 8);
    struct Case
    {
        int width;
        std::vector<int> widths;
    };
    const Case cases[] = {
        {1000, {100, 100, 8 + 432, 120, 200}},  // room to spare widens the gap
        {568, {100, 100, 8, 120, 200}},         // exactly enough
        {468, {100, 100, 8, 120, 100}},         // the statistics are cut
        {368, {100, 100, 8, 120, 0}},           // down to nothing
        {300, {100, 100, 8, 52, 0}},            // only then the notice
        {100, {100, 100, 8, 0, 0}},             // fixed items stay whole
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(widths(row, c.width), c.widths);
    }
}

}  // namespace
}  // namespace app::toolbarRow
