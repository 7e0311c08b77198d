#pragma once

class QMenu;

namespace app {

struct ViewerMenu;

// The Qt form of a viewer menu (ViewerMenu, which says what the Keys and
// Files menus hold without Qt): one action per item, in order, with the
// item's title shown as it stands ("&" doubled, since the title may hold a
// host's name), its shortcut in the shortcut column, its check mark, its
// enabled state and its hint as the tool tip; an item's run() is called when
// its action is triggered. Main thread only.
struct ViewerQMenu
{
    // Appends the items of `menu` to `target`, whose tool tips it turns on.
    static void fill(QMenu& target, const ViewerMenu& menu);
};

}  // namespace app
