#include <vector>

#include <gtest/gtest.h>

#include "app/core/Viewer/Window/ChooserColumns.hpp"

namespace app {
namespace {

// Name, Size, Type and Date: the name has its room first, the others what
// is left in order, and the name takes what they leave.
TEST(ChooserColumns, TheNameHasItsRoomFirst)
{
    const std::vector<int> wanted = {150, 60, 120, 110};
    const struct
    {
        const char* what;
        int room;
        std::vector<int> widths;
    } cases[] = {
        {"room for all: the name takes the rest", 600, {310, 60, 120, 110}},
        {"exactly room for all", 440, {150, 60, 120, 110}},
        {"the last columns give way first", 300, {150, 60, 90, 0}},
        {"room for the name alone", 150, {150, 0, 0, 0}},
        {"a list narrower than a name", 100, {100, 0, 0, 0}},
        {"no room", 0, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(chooserColumns::widths(wanted, c.room), c.widths);
    }
    EXPECT_EQ(chooserColumns::widths({}, 300), std::vector<int>{});
}

// Each shown column keeps the list's least column width, so that none lies
// behind a scroll bar: a long name takes the room the others leave at their
// least. (At scale 1.5 a long name took the whole list, and Size, Type and
// Date, held at Qt's least by the list, lay past its edge.)
TEST(ChooserColumns, EveryColumnKeepsItsLeast)
{
    const struct
    {
        const char* what;
        std::vector<int> wanted;
        int room;
        std::vector<int> widths;
    } cases[] = {
        {"a long name", {900, 60, 120, 110}, 500, {410, 30, 30, 30}},
        {"room for some of the others", {300, 60, 120, 110}, 500, {300, 60, 110, 30}},
        {"room for all", {150, 60, 120, 110}, 600, {310, 60, 120, 110}},
        {"a column narrower than the least", {150, 20, 120, 110}, 200, {120, 20, 30, 30}},
        {"a column not shown takes nothing", {900, 60, 0, 110}, 500, {440, 30, 0, 30}},
        {"a list narrower than all the least", {150, 60, 120, 110}, 100, {30, 30, 30, 30}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(chooserColumns::widths(c.wanted, c.room, 30), c.widths);
    }
}

}  // namespace
}  // namespace app
