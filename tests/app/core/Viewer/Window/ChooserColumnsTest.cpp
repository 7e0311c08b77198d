#include <vector>

#include <gtest/gtest.h>

#include "app/core/Viewer/Window/ChooserColumns.hpp"

namespace app {
namespace {

// Name, Size, Type and Date: the size has its room first, then the name up
// to half the list, then the date and the type; the name takes what they
// leave. (The name had its room first: a long one left Size, Type and Date
// nothing on a small screen.)
TEST(ChooserColumns, TheSizeFirstThenHalfTheListForTheNames)
{
    const struct
    {
        const char* what;
        std::vector<int> wanted;
        int room;
        std::vector<int> widths;
    } cases[] = {
        {"room for all: the name takes the rest", {500, 60, 120, 110}, 1000, {710, 60, 120, 110}},
        {"room for all and half the list of names", {500, 60, 120, 110}, 790, {500, 60, 120, 110}},
        {"a long name is cut for the others", {500, 60, 120, 110}, 600, {310, 60, 120, 110}},
        {"the type gives way first", {500, 60, 120, 110}, 400, {200, 60, 30, 110}},
        {"then the date", {500, 60, 120, 110}, 300, {150, 60, 0, 90}},
        {"the size before the name", {500, 60, 120, 110}, 100, {40, 60, 0, 0}},
        {"a short name leaves the rest to the others",
         {150, 60, 120, 110},
         440,
         {150, 60, 120, 110}},
        {"no room", {500, 60, 120, 110}, 0, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(chooserColumns::widths(c.wanted, c.room), c.widths);
    }
    EXPECT_EQ(chooserColumns::widths({}, 300), std::vector<int>{});
    EXPECT_EQ(chooserColumns::widths({500, 60}, 300), (std::vector<int>{240, 60}));
}

// Each shown column keeps the list's least column width, so that none lies
// behind a scroll bar. (At scale 1.5 a long name took the whole list, and
// Size, Type and Date, held at Qt's least by the list, lay past its edge.)
TEST(ChooserColumns, EveryColumnKeepsItsLeast)
{
    const struct
    {
        const char* what;
        std::vector<int> wanted;
        int room;
        std::vector<int> widths;
    } cases[] = {
        {"a long name", {900, 60, 120, 110}, 500, {250, 60, 80, 110}},
        {"a column narrower than the least", {150, 20, 120, 110}, 200, {100, 20, 30, 50}},
        {"a column not shown takes nothing", {900, 60, 0, 110}, 500, {330, 60, 0, 110}},
        {"a list narrower than all the least", {150, 60, 120, 110}, 100, {30, 30, 30, 30}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(chooserColumns::widths(c.wanted, c.room, 30), c.widths);
    }
}

}  // namespace
}  // namespace app
