#pragma once

#include <memory>

#include "app/Viewer/Keys/KeyboardLayout.hpp"

namespace app::KeyboardFactory {

// The local keyboard for the window system Qt runs on: the X connection's
// (XkbKeyboard: xkbcommon, XInput2) on X11, else the stand-in that knows
// only what Qt's events say (KeyboardLayout::fromQtEvents()). Made once the
// application object exists; it must go before that does. Main thread only.
std::unique_ptr<KeyboardLayout> make();

}  // namespace app::KeyboardFactory
