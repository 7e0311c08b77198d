#pragma once

#include <string>

namespace app {

// What a viewer window shows as its controller, full screen and the
// reconnect drive it: the title, full screen, the picture, the controller's
// messages, announcements, and closing. Main thread only.
class WindowPresentation
{
public:
    virtual ~WindowPresentation() = default;
    virtual void setTitle(const std::string& title) = 0;
    // Asks the window manager to enter or leave full screen.
    virtual void requestFullScreen(bool on) = 0;
    // The picture's size or cursor may have changed.
    virtual void pictureChanged() = 0;
    // The message "<title>" with `reason` and OK, as a window-modal dialog;
    // its ending calls the controller's disconnectedMessageEnded.
    virtual void showDisconnected(const std::string& title, const std::string& reason) = 0;
    // Ends whatever dialog the window shows.
    virtual void endDialogs() = 0;
    // Closes the window for the program (the session's end, a reconnect
    // given up, OK on the message), which logs its own reason; it calls the
    // controller's closing.
    virtual void closeByProgram() = 0;
    // An accessibility announcement of `text`.
    virtual void announce(const std::string& /*text*/) {}
    // Says why Send shortcuts cannot work here.
    virtual void explainShortcutCapture() {}
};

}  // namespace app
