#pragma once

class QWidget;

namespace app {

// Where top-level windows first appear. Main thread only.
class WindowPlacement
{
public:
    // Moves the window so that its content area is in the middle of the
    // available area of its screen (the frame the window manager adds is not
    // known before the window shows).
    static void centreOnScreen(QWidget& window);
};

}  // namespace app
