#include <vector>

#include <gtest/gtest.h>

#include "app/core/Viewer/State/ToolbarRow.hpp"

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

// The toolbar's shape: caption + picker, separator, caption + picker,
// separator, then buttons. The "»" button is 30 wide.
TEST(ToolbarRowTest, ANarrowRowMovesWholeGroupsIntoTheOverflowButton)
{
    const std::vector<Fixed> fixed = {
        {50, false, true},   {210, false, false}, {5, true, false},   {50, false, true},
        {150, false, false}, {5, true, false},    {90, false, false}, {90, false, false},
    };
    // Padding 16, the minimum gap 8, a spacing after each item.
    const int all = 16 + 8 + 650 + 8 * 6;
    std::vector<Item> items;
    for (const auto& item : fixed) {
        items.push_back({Kind::fixed, item.width, 1});
    }
    items.push_back({Kind::gap, 0, 0});
    EXPECT_EQ(minimumWidth(items), all);
    struct Case
    {
        int width;
        std::size_t shown;
    };
    // Before the overflow: 16 + 30 + 6 + 8 = 60, then each item and its
    // spacing: 116, 332, 343, 399, 555, 566, 662, 758.
    const Case cases[] = {
        {all, 8},                // everything fits: no overflow button
        {all - 1, 7},            // the last button goes
        {662, 7},     {661, 5},  // the separator never ends the row
        {555, 5},     {554, 2},  // nor a caption without its picker
        {332, 2},     {331, 0}, {40, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(shownFixed(fixed, 30, c.width), c.shown);
    }
}

}  // namespace
}  // namespace app::toolbarRow
