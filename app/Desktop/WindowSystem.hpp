#pragma once

namespace app {

// Which window system Qt's platform plugin speaks to. Read from the running
// QGuiApplication; only after it exists.
struct WindowSystem
{
    // Native Wayland ("wayland", "wayland-egl", …), not XWayland.
    static bool wayland();
    // X11 through the xcb plugin (XWayland included).
    static bool x11();
};

}  // namespace app
