#pragma once

namespace app {

// The viewer window's commands that its controller carries out: what the
// toolbar's actions, the Keys and Files menus and the reconnecting panel's
// Cancel ask of the window (ViewerActionStates reaches them through
// ViewerState::commands()).
//
// ViewerWindowController implements it, and is the one that does: the
// controller hands itself to its state as it is made, and the state holds it
// weakly, so the commands are live from the controller's making until it
// goes, after which asking does nothing. The commands that open a dialog
// (lock, choosing files) need the window: until it is attached, and after
// the controller has finished, they do nothing. Main thread only.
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
    // Asks before locking the remote computer.
    virtual void confirmLock() = 0;
    // Lets the person choose files, or one folder, to send.
    virtual void chooseFiles() = 0;
    virtual void chooseFolder() = 0;
    // Saves a picture of the remote screen; not while reconnecting.
    virtual void savePicture() = 0;

protected:
    ~ViewerCommands() = default;
};

}  // namespace app
