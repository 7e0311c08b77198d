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

}  // namespace
}  // namespace app
