#pragma once

#include <functional>
#include <string>
#include <vector>

namespace app {

// One entry of a viewer toolbar menu: a separator, or a titled item that
// runs `run` when chosen. `shortcut` is shown beside the title as the user
// reads key names ("Ctrl+Super+S", kit::viewerShortcutKeys); choosing
// through it is the window's business. `hint` is empty when hover hints are
// off.
struct ViewerMenuItem
{
    bool separator = false;
    std::string title{};
    std::string shortcut{};
    bool checkable = false;
    bool checked = false;
    bool enabled = true;
    std::string hint{};
    std::function<void()> run{};

    static ViewerMenuItem separatorItem() { return ViewerMenuItem{.separator = true}; }
};

// A menu built for one opening; nothing in it changes while it shows.
struct ViewerMenu
{
    std::vector<ViewerMenuItem> items;
};

}  // namespace app
