#pragma once

namespace app {

// The viewer window's commands that have an effect in the core and that its
// controller carries out: what the toolbar's actions, the picture view's
// shortcuts and the reconnecting panel's Cancel ask of the window
// (ViewerActionStates reaches them through ViewerState::commands()). The
// commands that only open a dialog (Lock, Send files, Send a folder) go
// from their action to the window's dialogs instead.
//
// ViewerWindowController implements it, and is the one that does: the
// controller hands itself to its state as it is made, and the state holds it
// weakly, so the commands are live from the controller's making until it
// goes, after which asking does nothing. Main thread only.
class ViewerCommands
{
public:
    // Enters or leaves full screen.
    virtual void toggleFullScreen() = 0;
    // Send shortcuts on or off in this window; on needs the shared capture.
    virtual void toggleSendShortcuts() = 0;
    virtual void toggleViewOnly() = 0;
    // Cancel on the reconnecting panel.
    virtual void cancelReconnect() = 0;
    // Saves a picture of the remote screen; not while reconnecting.
    virtual void savePicture() = 0;

protected:
    ~ViewerCommands() = default;
};

}  // namespace app
