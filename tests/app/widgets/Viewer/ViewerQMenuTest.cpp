// The Qt form of a viewer menu, on Qt's offscreen platform.

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

#include "app/Viewer/ViewerQMenu.hpp"
#include "app/core/Viewer/ViewerMenu.hpp"

namespace app {
namespace {

// Fills a QMenu from the model and checks that each of the three items becomes one action, in
// model order.
TEST(ViewerQMenuTest, MenuTitlesShowAnAmpersandAsItIs)
{
    ViewerMenu model;
    bool ran = false;
    // The callback captures `ran` by reference, so the trigger below must flip it.
    model.items.push_back(
        ViewerMenuItem{.title = "Lock R&D (Win+L)", .hint = "A hint.", .run = [&] { ran = true; }});
    model.items.push_back(ViewerMenuItem::separatorItem());
    // A disabled item with no callback still yields an action, keeping the count at 3.
    model.items.push_back(ViewerMenuItem{.title = "Off", .enabled = false});
    QMenu menu;
    ViewerQMenu::fill(menu, model);
    ASSERT_EQ(menu.actions().size(), 3);
    // Qt reads a single & as a shortcut marker, so "R&D" must arrive doubled as "R&&D" to show
    // literally.
    EXPECT_EQ(menu.actions()[0]->text(), "Lock R&&D (Win+L)");
    EXPECT_EQ(menu.actions()[0]->toolTip(), "A hint.");
    EXPECT_TRUE(menu.actions()[1]->isSeparator());
    EXPECT_FALSE(menu.actions()[2]->isEnabled());
    menu.actions()[0]->trigger();
    EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace app
