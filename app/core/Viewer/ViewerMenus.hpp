#pragma once

#include <memory>

#include "kit/Input/KeyCombo.hpp"

#include "app/core/Viewer/ViewerMenu.hpp"

namespace app {

class ViewerState;

// The menus of the viewer toolbar's Keys and Files buttons, built from the
// window's state as it is now for every opening, and the key combinations
// the Keys menu sends. Every entry holds the state weakly: chosen after its
// window closed, it does nothing. The hover hints are set only with `hints`
// on. Main thread only.
namespace viewerMenus {

// "Send characters as typed here", the key combinations, "Lock <host>".
ViewerMenu keys(const std::shared_ptr<ViewerState>& state, bool hints);
// Sending and getting files, the picture, the transfer, the Downloads folder.
ViewerMenu files(const std::shared_ptr<ViewerState>& state, bool hints);

// The combination's key-downs, then its key-ups, in one send to the state's
// session.
void send(ViewerState& state, kit::KeyCombo combo);

}  // namespace viewerMenus
}  // namespace app
