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

    // Sets up what the program's windows take from the window system: on X11
    // with MIT-SHM, the shared memory new pictures live in, so that the
    // server reads them itself (X11ShmMemory). Once, on the main thread,
    // after the QApplication and before the first session.
    static void setUp();
};

}  // namespace app
