#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/Util/MainExecutor.hpp"
#include "kit/Util/Subscription.hpp"

#include "app/core/Settings/SettingsDraft.hpp"
#include "app/core/Viewer/State/ViewerCommands.hpp"
#include "app/core/Viewer/State/ViewerState.hpp"
#include "app/core/Viewer/Window/FullScreenFlow.hpp"
#include "app/core/Viewer/Window/ReconnectFlow.hpp"
#include "app/core/Viewer/Window/SendChoice.hpp"
#include "app/core/Viewer/Window/SendShortcuts.hpp"
#include "app/core/Viewer/Window/ShortcutCapture.hpp"
#include "app/core/Viewer/Window/ViewerGeometry.hpp"
#include "app/core/Viewer/Window/ViewerPlacement.hpp"
#include "app/core/Viewer/Window/WindowGeometry.hpp"
#include "app/core/Viewer/Window/WindowInput.hpp"
#include "app/core/Viewer/Window/WindowPresentation.hpp"

namespace kit {
class RemoteSession;
class SettingsStore;
}  // namespace kit

namespace app {

// The controller of one viewer window: one session shown in one window, the
// entry point of the viewer. It builds the window's state and composes the
// pieces that do each step:
//   follows the session (track, sessionChanged): one main-thread task per
//     batch of changes; the picture view is told, the first suitable
//     picture sizes the window (ViewerPlacement), and an end closes the
//     window, shows the message or reconnects;
//   places the window: sized once, centred, cascaded off the other viewers
//     (ViewerPlacement, made when the window is attached);
//   full screen, its hint and toolbar reveal, and the disconnected message
//     that waits for full screen to end (FullScreenFlow, made when the
//     window is attached);
//   reconnects a lost session in the same window (ReconnectFlow, with a
//     source) and adopts the successor into the state (adopt);
//   keys: whether the window takes them (takesKeys), view-only, menus,
//     the lock state on activation;
//   Send shortcuts in this window (SendShortcuts), whose capture the
//     viewers share (ShortcutCapture chooses the window that captures);
//   the title, picture saving, the close log and the ordered tear-down.
// It is itself the window as the two flows drive it (their Window
// interfaces), in the controller's own terms.
//
// The window is behind the Window interface, split by client
// (WindowGeometry, WindowPresentation, WindowInput); the widgets implement
// it. The session it shows is the state's (state()->session()): a reconnect
// puts the successor there and the picture view follows it.
//
// It carries out the window's commands that have an effect in the core
// (ViewerCommands) and hands itself to its state for them as it is made;
// the commands that open a dialog are the widgets' (ViewerDialogs). The
// list of open controllers (ViewerWindowController::List) holds them; the
// state and every callback handed out hold the controller weakly. Main
// thread only.
class ViewerWindowController final : public std::enable_shared_from_this<ViewerWindowController>,
                                     public ViewerCommands,
                                     public SendChoice::Sender,
                                     private ReconnectFlow::Window,
                                     private FullScreenFlow::Window
{
public:
    // The window as the controller drives it, in three parts by client.
    class Window : public WindowGeometry, public WindowPresentation, public WindowInput
    {
    };

    // The open controllers, defined below.
    class List;

    static constexpr const char* kClosedByUser = "the user (close button or Ctrl+W)";
    static constexpr const char* kClosedBySessionEnd = "the end of its session, with no message";
    static constexpr const char* kClosedByOk = "OK on the disconnected message";

    // Not started: the window is attached, then shown.
    static std::shared_ptr<ViewerWindowController> create(
        std::shared_ptr<kit::RemoteSession> session, std::shared_ptr<kit::SettingsStore> store,
        std::shared_ptr<kit::MainExecutor> executor, List& list);
    ~ViewerWindowController();
    ViewerWindowController(const ViewerWindowController&) = delete;
    ViewerWindowController& operator=(const ViewerWindowController&) = delete;

    const std::shared_ptr<ViewerState>& state() const { return m_state; }
    // The session the window shows: the state's, which a reconnect replaces
    // with its successor (the picture view follows the state).
    const std::shared_ptr<kit::RemoteSession>& session() const { return m_state->currentSession(); }
    Window* window() const { return m_window.get(); }
    // The list the controller is in, which outlives it.
    List& list() const { return m_list; }
    bool isFinished() const { return m_finished; }
    // Sends a choice of the Files menu's choosers with the session the
    // window shows now; nothing once the window is closing.
    bool sendChosen(const std::vector<std::filesystem::path>& paths) override;
    bool isSized() const { return m_placement && m_placement->isSized(); }
    // Full screen of the window, once it is attached; the window's pointer
    // and the window manager's reports go to it.
    FullScreenFlow* fullScreen() const { return m_fullScreen.get(); }

    // Connects the window, whose content the widgets built over state(), and
    // the widths sizing needs; sets the title and starts following the
    // session. The controller keeps the window until it is released itself.
    // `statsRoom` is the width kept beside the toolbar's fixed items when the
    // window is sized (the statistics text's, or the demo's).
    void attach(std::shared_ptr<Window> window, double toolbarMinWidth, double statsRoom);
    // A session whose link broke is signed in again in this window, from
    // `source` (without one it ends like any other session). `runner`
    // replaces the real reconnect in tests.
    void setReconnectSource(ReconnectSource source, ReconnectFlow::Runner runner = {});
    // Once the window is centred and shown: moves it off other viewers and
    // starts the session.
    void shown();

    // The window's events.
    // The window became the active window (it has the keyboard), or
    // stopped being it.
    void activated();
    void deactivated();
    // The user asked to close the window (close button or Ctrl+W); closing()
    // follows.
    void closeRequested();
    // The window is closing, by the user or the program.
    void closing();
    void disconnectedMessageEnded(bool ok);

    // ViewerCommands, live from the controller's making (it is the state's).
    void toggleFullScreen() override;
    void toggleSendShortcuts() override;
    // View only: the keys held are released on the remote computer first,
    // then nothing is sent; leaving it sends the lock state when the window
    // is active.
    void toggleViewOnly() override;
    // Cancel on the reconnecting panel: ignored right after it appeared.
    void cancelReconnect() override;
    // Saves a picture of the remote screen; not while reconnecting.
    void savePicture() override;

    // A menu opened while the window is active (keys held are released on
    // the remote computer), or menus closed.
    void menuBegan();
    void menuEnded();
    // Follows a change of the viewer settings (the list's settingsChanged):
    // the state's, then Send shortcuts as stored (on where the capture
    // starts, off without storing it again); nothing once finished.
    void settingsChanged(SettingsChange change);
    // What a key event meets in this window when it arrives.
    struct KeyFacts
    {
        bool active = false;       // the window has the keyboard focus
        bool dialogShown = false;  // a dialog of the window is up
        bool popupOpen = false;    // a menu or a picker's list is open
    };
    // Whether keys typed in the window now go to the remote computer: the
    // window is open and active, its view sends input (neither view-only
    // nor reconnecting), and no dialog, menu or list is up. Keys it does not
    // take are the program's (Ctrl+W closes the window).
    bool takesKeys(const KeyFacts& key) const;
    // Tells the shared capture this window's facts (SendShortcuts::update):
    // the active window with Send shortcuts on that sends input, with no
    // dialog up and not minimised, captures.
    void updateShortcutTarget();
    // Send shortcuts in this window; the shared capture knows it by this.
    const SendShortcuts& sendShortcuts() const { return *m_sendShortcuts; }

    // The viewer log's line that `who` closed the window.
    void logClosed(std::string_view who) override;
    // Lets go of the keys the window holds on the remote computer (queued
    // only: the session's close still sends them before its end), ends the
    // session and leaves the list; the order matters (see the source).
    // Running it again changes nothing.
    void tearDown();

    struct PassKey
    {
    };
    ViewerWindowController(PassKey, std::shared_ptr<kit::RemoteSession> session,
                           std::shared_ptr<kit::SettingsStore> store,
                           std::shared_ptr<kit::MainExecutor> executor, List& list);

private:
    void track();
    // One task for the changes of `posted` that come together; `queued`
    // marks it queued, per session followed.
    void scheduleSessionChanged(const std::shared_ptr<bool>& queued,
                                const std::weak_ptr<kit::RemoteSession>& posted);
    void sessionChanged();
    void updateTitle();
    // The view sends input unless view-only or reconnecting; then the
    // shortcut target is chosen again.
    void applyInput();

    // ReconnectFlow::Window
    bool finished() const override { return m_finished; }
    void endDialogs() override;
    void setReconnecting(bool on) override;
    void announce(const std::string& text) override;
    // Continues in this window with a successor over `next`; the reason it
    // could not start, or nothing.
    std::optional<std::string> adopt(kit::ViewerSession next) override;
    void disconnected(const std::string& reason) override;
    void close() override;
    // FullScreenFlow::Window
    void requestFullScreen(bool on) override;
    bool isFullScreen() const override;
    void closeAtSessionEnd() override;
    void prepareDisconnected(const std::string& reason) override;
    void showDisconnected(const std::string& reason) override;

    const std::shared_ptr<kit::SettingsStore> m_store;
    const std::shared_ptr<kit::MainExecutor> m_executor;
    List& m_list;
    std::shared_ptr<ViewerState> m_state;
    // Joined to the list's capture by the list.
    const std::unique_ptr<SendShortcuts> m_sendShortcuts;
    std::shared_ptr<Window> m_window;
    bool m_finished = false;
    std::vector<kit::Subscription> m_subscriptions;
    std::unique_ptr<ReconnectFlow> m_reconnect;
    std::unique_ptr<FullScreenFlow> m_fullScreen;
    std::unique_ptr<ViewerPlacement> m_placement;
};

// The open viewer window controllers in the order they were made, the
// capture of system shortcuts they share, and the folders their choosers of
// files to send last opened in. A controller joins the capture as it enters
// the list and leaves it as it leaves the list. The list holds its
// controllers; they leave it at their tear-down. It is the controller's own
// (it joins each one's m_sendShortcuts to the capture), and the controller
// asks it for its neighbours' frames. Main thread only.
class ViewerWindowController::List final
{
public:
    void add(std::shared_ptr<ViewerWindowController> controller);
    void remove(const ViewerWindowController* controller);
    const std::vector<std::shared_ptr<ViewerWindowController>>& all() const
    {
        return m_controllers;
    }
    // The frames of the visible windows of the controllers other than
    // `controller`.
    std::vector<viewerGeometry::Rect> otherFrames(const ViewerWindowController* controller) const;
    // Applies a change of the viewer settings to every open viewer; a change
    // that turns Send shortcuts on turns it on in every viewer that can
    // capture.
    void settingsChanged(SettingsChange change);
    // The capture of system shortcuts the viewers share, which picks the
    // window that captures; it works only once the widgets say it can.
    ShortcutCapture& shortcutCapture() { return m_capture; }
    // Where each kind of chooser of what to send was last used, in any
    // viewer of this run (SendChoice).
    SendChoice::Folders& sendFolders() { return m_sendFolders; }

private:
    // Outlives the controllers it knows.
    ShortcutCapture m_capture{false};
    std::vector<std::shared_ptr<ViewerWindowController>> m_controllers;
    SendChoice::Folders m_sendFolders;
};

}  // namespace app
