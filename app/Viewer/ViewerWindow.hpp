#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

#include "app/Viewer/ViewerInputTarget.hpp"
#include "app/core/Main/MainModel.hpp"
#include "app/core/Viewer/Window/ViewerWindowController.hpp"

class QLabel;
class QWindow;

namespace kit {
class MainExecutor;
class RemoteSession;
class SettingsStore;
}  // namespace kit

namespace app {

class KeyboardGrab;
class KeyboardLayout;
class RemoteView;
class ViewerActions;
class ViewerContent;
class ViewerKeyboard;
class ViewerDialogs;

// The top-level window of one viewer, driven by its ViewerWindowController:
// the Qt face of the controller. It builds the content (toolbar over the
// picture) over the controller's state, owns the window's commands as Qt
// actions (ViewerActions) and wires the view's callbacks to the controller;
// it implements the controller's Window (its
// geometry, presentation and input, each a short translation into Qt) and
// turns the window manager's events into the controller's (activation, full
// screen, minimising, closing, dialogs of the window coming and going, the
// keyboard's focus coming to the toolbar or leaving it).
// Those are one job, the window as the controller sees it; the parts with a
// job of their own are apart: the dialogs and message boxes
// (ViewerDialogs), the picture (RemoteView) and the content's layout
// (ViewerContent). Whether the window captures system shortcuts is decided
// in the core (ShortcutCapture); the window's keyboard grab
// (KeyboardGrab, the application's) follows that decision. Its file runs
// over 400 lines for that one job: the controller's Window interface alone
// is some twenty short translations.
//
// The controller owns the window; the window reaches the controller
// weakly. Main thread only.
class ViewerWindow final : public QWidget,
                           public ViewerWindowController::Window,
                           public ViewerInputTarget
{
    Q_OBJECT

public:
    // The viewer's composition root, as TollivaneServices is the program's:
    // makes the controller and its window for `session` (not started), puts
    // the controller in `list`, centres the window, shows it in front and
    // starts the session; on Wayland the window shows once the first picture
    // has sized it, or after a short wait. `keyboard` is the application's,
    // which must outlive the window's use of it. `statsRoom` replaces the
    // statistics text's room when sizing (the demo's), when given.
    static std::shared_ptr<ViewerWindowController> open(
        std::shared_ptr<kit::RemoteSession> session, std::shared_ptr<kit::SettingsStore> store,
        std::shared_ptr<kit::MainExecutor> executor, ViewerWindowController::List& list,
        ViewerKeyboard& keyboard, std::optional<double> statsRoom, bool activate = true,
        std::optional<ReconnectSource> reconnect = {});

    ViewerWindow(const std::shared_ptr<ViewerWindowController>& controller,
                 ViewerKeyboard& keyboard, QWidget* parent = nullptr);
    ~ViewerWindow() override;

    RemoteView& remoteView() const override { return *m_remoteView; }
    // The window's commands, shared by its toolbar and menus.
    ViewerActions& actions() const { return *m_actions; }
    ViewerContent& content() const { return *m_content; }
    QMessageBox* disconnectedMessage() const;
    QMessageBox* captureExplanation() const;
    // The last text announced, as assistive technology was told.
    QString announcement() const;
    // Whether the window holds the keyboard grab now.
    bool capturing() const;

    // ViewerInputTarget
    bool takesKeys() const override;
    void pointerMoved(QPointF global) override;
    void menuTracking(bool began) override;

    // WindowGeometry
    // In full screen as the window system has made it: on X11 Qt's
    // full-screen state with the window covering its screen, on Wayland the
    // state the compositor reported (isFullScreen() is Qt's requested state
    // alone, which the window system may not have carried out yet).
    bool inFullScreen() const override;
    bool windowMaximized() const override;
    bool windowVisible() const override;
    std::optional<viewerGeometry::Rect> visibleArea() const override;
    double windowDevicePixelRatio() const override;
    viewerGeometry::Rect frame() const override;
    double titleBarHeight() const override;
    double sideBorders() const override;
    // On Wayland, where the compositor places windows.
    bool systemPlaced() const override;
    // On Wayland, once shown, the size the compositor shows the window at.
    std::optional<viewerGeometry::Size> placedContent() const override;
    void sizedToPicture() override;
    void setContentSize(viewerGeometry::Size size) override;
    void moveFrame(viewerGeometry::Point corner) override;
    // WindowPresentation
    void setTitle(const std::string& title) override;
    void requestFullScreen(bool on) override;
    void pictureChanged() override;
    void showDisconnected(const std::string& title, const std::string& reason) override;
    void endDialogs() override;
    // Closes the window without logging that the user did (close() and the
    // close button are the user's).
    void closeByProgram() override;
    void announce(const std::string& text) override;
    void explainShortcutCapture() override;
    // WindowInput
    bool isActive() const override;
    std::vector<kit::KeyOutput> releaseAllKeys() override;
    bool capsLockOn() const override;
    void setSendsInput(bool on) override;
    void setShortcutCapture(bool on) override;
    bool dialogShown() const override;
    bool windowMinimized() const override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    // Tab and Shift+Tab: in full screen the toolbar shows for them first,
    // and the round goes through the picture.
    bool focusNextPrevChild(bool next) override;

private:
    class PictureViewAdapter;

    void reportFullScreen();
    // Tells full screen whether the window's focus is in the toolbar.
    void followFocus();
    // Holds the keyboard grab while the shared capture says this window
    // captures, and only then.
    void applyCapture();
    // The grab is this window's: held now, or let go by the watchdog and
    // waiting to be taken again.
    bool ownsGrab() const;
    void updateShortcutTarget();
    // The window covers its whole screen.
    bool coversScreen() const;
    // Shows the window, in front and active if it was opened so, else asking
    // for attention.
    void present();
    // Shows the window if it waits to be sized first (on Wayland).
    void showHeldBack();

    std::weak_ptr<ViewerWindowController> m_controller;
    KeyboardLayout& m_layout;
    // The application's keyboard grab, which may go first.
    QPointer<KeyboardGrab> m_grab;
    // The shared capture makes this window the one that captures.
    bool m_capture = false;
    // The platform window whose state changes are followed.
    QPointer<QWindow> m_stateWatched;
    // The states the Wayland compositor last reported for the window.
    Qt::WindowStates m_compositorStates;
    RemoteView* m_remoteView;
    ViewerActions* m_actions;
    ViewerContent* m_content;
    ViewerDialogs* m_dialogs;
    std::shared_ptr<PictureViewAdapter> m_adapter;
    QLabel* m_announcer;
    // Shown active when it shows (else it asks for attention).
    bool m_activate = true;
    // Not shown yet: it waits for its size (showHeldBack).
    bool m_heldBack = false;
    bool m_closingByProgram = false;
    bool m_closed = false;
};

}  // namespace app
