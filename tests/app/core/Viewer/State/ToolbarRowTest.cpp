#include <vector>

#include <gtest/gtest.h>

#include "app/core/Viewer/State/ToolbarRow.hpp"

namespace app::toolbarRow {
namespace {

using Kind = Item::Kind;

TEST(ToolbarRowTest, TheStatisticsTextGivesUpItsWidthFirst)
{
    // Two fixed items of 100, the gap, a notice (priority -1) wanting 120 and
    // the statistics (priority -2) wanting 200. Padding 16, spacing 4 x 6,
    // of which the read-outs take theirs with their widths.
    const std::vector<Item> row = {
        {Kind::fixed, 100, 1},    {Kind::fixed, 100, 1},    {Kind::gap, 0, 0},
        {Kind::readOut, 120, -1}, {Kind::readOut, 200, -2},
    };
    EXPECT_EQ(minimumWidth(row), 16 + 12 + 200 + 8);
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
        {300, {100, 100, 8, 58, 0}},            // only then the notice, with
                                                // the statistics' spacing
        {100, {100, 100, 8, 0, 0}},             // fixed items stay whole
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(widths(row, c.width), c.widths);
    }
}

// The toolbar's shape: caption + picker, separator, caption + picker,
// separator, then buttons. The "»" button is 30 wide.
const std::vector<Fixed> kFixed = {
    {50, false, true},   {210, false, false}, {5, true, false},   {50, false, true},
    {150, false, false}, {5, true, false},    {90, false, false}, {90, false, false},
};

TEST(ToolbarRowTest, ANarrowRowMovesWholeGroupsIntoTheOverflowButton)
{
    const std::vector<Fixed>& fixed = kFixed;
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
        EXPECT_EQ(shownFixed(fixed, 30, {}, c.width), c.shown);
    }
}

// The transfer line and the notice are read whole: the row folds more items
// into "»", by the same rule, until they fit, or until none is left.
TEST(ToolbarRowTest, ATransferLineOrNoticeThatWouldBeCutFoldsMoreItems)
{
    const int all = 16 + 8 + 650 + 8 * 6;
    struct Case
    {
        const char* what;
        std::vector<int> whole;  // the read-outs' wanted widths
        int width;
        std::size_t shown;
        bool cut = false;  // the read-outs do not fit even so
    };
    // Each read-out takes its spacing and its width after the gap; with a
    // 120 notice: 126 more than the fixed items' thresholds (60 before the
    // first, then 116, 332, 343, 399, 555, 566, 662, 758).
    const Case cases[] = {
        {"no read-out", {}, all, 8},
        {"a notice beside every item", {120}, all + 126, 8},
        {"the last button goes", {120}, all + 125, 7},
        {"", {120}, 662 + 126, 7},
        {"whole groups go", {120}, 662 + 125, 5},
        {"", {120}, 555 + 126, 5},
        {"", {120}, 555 + 125, 2},
        {"", {120}, 332 + 126, 2},
        {"every item folded", {120}, 332 + 125, 0},
        {"a notice too long for any row", {1000}, all + 126, 0, true},
        {"a transfer line and a notice", {100, 120}, all + 232, 8},
        {"", {100, 120}, all + 231, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.what << " at " << c.width);
        const std::size_t shown = shownFixed(kFixed, 30, c.whole, c.width);
        EXPECT_EQ(shown, c.shown);

        // Laid out, the row then gives those read-outs their whole width
        // (the statistics text, 200 wanted, gets what is left) unless even
        // the "»" button alone leaves too little.
        std::vector<Item> row;
        for (std::size_t i = 0; i < shown; ++i) {
            row.push_back({Kind::fixed, kFixed[i].width, 1});
        }
        if (shown < kFixed.size()) {
            row.push_back({Kind::fixed, 30, 1});
        }
        row.push_back({Kind::gap, 0, 0});
        for (const int wanted : c.whole) {
            row.push_back({Kind::readOut, wanted, -1});
        }
        row.push_back({Kind::readOut, 200, -2});
        const auto laidOut = widths(row, c.width);
        const std::vector<int> readOuts(laidOut.end() - 1 - std::ssize(c.whole), laidOut.end() - 1);
        if (c.cut) {
            EXPECT_EQ(readOuts.front(), c.width - 16 - 30 - 8 - 2 * 6) << "all that is left";
        } else {
            EXPECT_EQ(readOuts, c.whole);
        }
    }
}

// While the pointer is over the toolbar or a menu of it is open, the row
// keeps its folding whatever the read-outs do, as long as the kept items
// still fit; the hold ends when the pointer has left and no menu is open, and
// the row folds afresh. Each step is an event and the count shown after it.
TEST(ToolbarRowTest, ThePointerOrAnOpenMenuHoldsTheFolding)
{
    const int all = 16 + 8 + 650 + 8 * 6;  // 722: every item, no read-out
    const int width = 662 + 125;           // a 120 notice: 5 shown, else all 8
    enum class Event
    {
        layOut,
        pointerOver,
        pointerLeft,
        menuOpened,
        menuClosed,
    };
    struct Step
    {
        const char* what;
        Event event;
        std::vector<int> whole;  // the read-outs shown whole, at this step
        int width;
        std::size_t shown;
        bool holdEnds = false;  // the event's answer
    };
    const std::vector<int> notice = {120};
    const std::vector<int> none;
    const Step steps[] = {
        {"a notice folds items", Event::layOut, notice, width, 5},
        {"the pointer comes over the row", Event::pointerOver, notice, width, 5},
        {"the notice ends under the pointer", Event::layOut, none, width, 5},
        {"another notice, longer", Event::layOut, {300}, width, 5},
        {"it ends too", Event::layOut, none, width, 5},
        {"the pointer leaves: all come back", Event::pointerLeft, none, width, 8, true},
        {"not held, the row follows", Event::layOut, notice, width, 5},
        {"", Event::layOut, none, width, 8},
        {"a menu opens", Event::menuOpened, none, width, 8},
        {"a notice comes while it is open", Event::layOut, notice, width, 8},
        {"the pointer comes and goes", Event::pointerOver, notice, width, 8},
        {"", Event::pointerLeft, notice, width, 8},
        {"the menu closes: items fold", Event::menuClosed, notice, width, 5, true},
        {"held again", Event::pointerOver, notice, width, 5},
        {"the row widens", Event::layOut, none, all + 100, 5},
        {"and narrows to where the kept items just fit", Event::layOut, notice, 555, 5},
        {"too narrow for them: folded afresh", Event::layOut, none, 554, 2},
        {"every item folded stays so", Event::layOut, none, 300, 0},
        {"", Event::layOut, none, all, 0},
        {"until the pointer leaves", Event::pointerLeft, none, all, 8, true},
    };
    Folding folding;
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << step.what << " at " << step.width);
        bool ended = false;
        switch (step.event) {
            case Event::layOut:
                break;
            case Event::pointerOver:
                ended = folding.setPointerOver(true);
                break;
            case Event::pointerLeft:
                ended = folding.setPointerOver(false);
                break;
            case Event::menuOpened:
                ended = folding.setMenuOpen(true);
                break;
            case Event::menuClosed:
                ended = folding.setMenuOpen(false);
                break;
        }
        EXPECT_EQ(ended, step.holdEnds);
        EXPECT_EQ(folding.shown(kFixed, 30, step.whole, step.width), step.shown);
    }
}

}  // namespace
}  // namespace app::toolbarRow
