#pragma once

#include <string>

#include "app/core/Viewer/Window/SendChoice.hpp"

namespace app {

// What a viewer window shows as its controller, full screen and the
// reconnect drive it: the title, full screen, the picture, messages and
// dialogs (the commands' too), announcements, and closing. Main thread only.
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
    // Closes the window; it calls the controller's closing.
    virtual void close() = 0;
    // An accessibility announcement of `text`.
    virtual void announce(const std::string& /*text*/) {}
    // Says why Send shortcuts cannot work here.
    virtual void explainShortcutCapture() {}
    // The question before the remote computer is locked; the answer goes to
    // the controller's session (LockConfirmation).
    virtual void confirmLock() {}
    // The chooser of files or a folder to send (SendChoice).
    virtual void chooseAndSend(SendChoice::Kind /*kind*/) {}
};

}  // namespace app
