#pragma once

#include <memory>

namespace app {

class KeyboardGrab;
class KeyboardLayout;
class ViewerInputFilter;

// The local keyboard as every viewer window shares it. The application's
// services make one and hand it to each window they open:
//   layout()  what Qt's key events do not say (KeyboardLayout): the X
//             connection's keyboard under X11, else Qt's events alone;
//   grab()    the one keyboard grab, held by at most one window at a time
//             for Send shortcuts (KeyboardGrab);
//   the application-wide key, pointer and menu filter of the viewer windows
//             (ViewerInputFilter), on the application while this lives.
//
// Made and destroyed on the main thread while the application object
// exists. Destroying it releases the grab and waits for the grab's
// watchdog thread.
class ViewerKeyboard final
{
public:
    ViewerKeyboard();
    ~ViewerKeyboard();
    ViewerKeyboard(const ViewerKeyboard&) = delete;
    ViewerKeyboard& operator=(const ViewerKeyboard&) = delete;

    KeyboardLayout& layout() const { return *m_layout; }
    KeyboardGrab& grab() const { return *m_grab; }

private:
    std::unique_ptr<KeyboardLayout> m_layout;
    std::unique_ptr<KeyboardGrab> m_grab;
    std::unique_ptr<ViewerInputFilter> m_filter;
};

}  // namespace app
