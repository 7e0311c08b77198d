/*
 * Runs one viewer window through its session. create builds the controller and its state, then
 * hands the state its commands. attach connects the window, placement and full screen, and starts
 * following the session. shown cascades the window and starts the session. Session property
 * changes are merged into one queued task, which updates the picture and placement and decides
 * between disconnecting and reconnecting. tearDown stops every part in a fixed order and leaves
 * the list, which may drop the last reference.
 */
#include "app/core/Viewer/Window/ViewerWindowController.hpp"

#include <exception>
#include <utility>

#include "kit/Input/KeyMapper.hpp"
#include "kit/Store/SettingsStore.hpp"
#include "kit/Viewer/RemoteSession.hpp"

#include "app/core/Viewer/ViewerLog.hpp"
#include "app/core/Viewer/ViewerTexts.hpp"

namespace app {

std::shared_ptr<ViewerWindowController> ViewerWindowController::create(
    std::shared_ptr<kit::RemoteSession> session, std::shared_ptr<kit::SettingsStore> store,
    std::shared_ptr<kit::MainExecutor> executor, List& list)
{
    auto controller = std::make_shared<ViewerWindowController>(
        PassKey{}, std::move(session), std::move(store), std::move(executor), list);
    // Done after make_shared: weak_from_this is empty inside the constructor, and the state holds
    // its commands only weakly.
    controller->m_state->setCommands(std::weak_ptr<ViewerCommands>(controller));
    return controller;
}

// Members initialise in declaration order, and this order is relied on: m_state uses m_store, and
// m_sendShortcuts uses m_state and m_list.
ViewerWindowController::ViewerWindowController(PassKey, std::shared_ptr<kit::RemoteSession> session,
                                               std::shared_ptr<kit::SettingsStore> store,
                                               std::shared_ptr<kit::MainExecutor> executor,
                                               List& list)
    : m_store(std::move(store)),
      m_executor(std::move(executor)),
      m_list(list),
      m_state(ViewerState::create(std::move(session), m_store)),
      m_sendShortcuts(std::make_unique<SendShortcuts>(*m_state, m_store, m_list.shortcutCapture()))
{}

ViewerWindowController::~ViewerWindowController()
{
    // The two flows are destroyed explicitly, full screen first, before implicit member
    // destruction begins with m_placement.
    m_fullScreen.reset();
    m_reconnect.reset();
}

void ViewerWindowController::setReconnectSource(ReconnectSource source,
                                                ReconnectFlow::Runner runner)
{
    // The flow drives this controller through its private ReconnectFlow::Window base. A second
    // call replaces any earlier flow.
    m_reconnect = std::make_unique<ReconnectFlow>(static_cast<ReconnectFlow::Window&>(*this),
                                                  std::move(source), m_executor,
                                                  kit::SystemClock::shared(), std::move(runner));
}

void ViewerWindowController::cancelReconnect()
{
    // Without a source, or once finished, the click does nothing.
    if (m_reconnect && !m_finished) {
        m_reconnect->cancelClicked();
    }
}

// Continues the lost session over the new connection in this window: view,
// choices, view-only state, transfer line and clipboard carry on. The picture
// view follows the state's session, so it shows and drives the successor
// before the successor starts: its first picture and the input typed from
// then on are the successor's.
std::optional<std::string> ViewerWindowController::adopt(kit::ViewerSession next)
{
    const auto lost = session();
    // The successor keeps the lost session's quality.
    auto successor = lost->successor(std::move(next), lost->quality().get());
    // The state holds the successor before it starts, so the view shows its first picture.
    m_state->adopt(successor);
    updateTitle();
    if (!m_finished) {
        // Re-subscribes to the successor's properties; track also drops the lost session's
        // subscriptions.
        track();
    }
    try {
        // A failed start is returned as the reason; the state still holds the successor.
        successor->start();
    } catch (const std::exception& error) {
        return std::string(error.what());
    }
    // As in activated: only the active window reports the lock state.
    if (m_window != nullptr && m_window->isActive()) {
        successor->sendLockState(kit::KeyMapper::lockState(m_window->capsLockOn()));
    }
    return std::nullopt;
}

void ViewerWindowController::attach(std::shared_ptr<Window> window, double toolbarMinWidth,
                                    double statsRoom)
{
    m_window = std::move(window);
    m_sendShortcuts->attach(*m_window, *m_window);
    // The callback captures a raw this; m_placement is owned by the controller, so it never
    // outlives it.
    m_placement = std::make_unique<ViewerPlacement>(
        *m_window, [this] { return m_list.otherFrames(this); }, toolbarMinWidth, statsRoom);
    // The flow's time-outs hold the controller weakly, as its window.
    m_fullScreen = std::make_unique<FullScreenFlow>(
        std::shared_ptr<FullScreenFlow::Window>(shared_from_this(),
                                                static_cast<FullScreenFlow::Window*>(this)),
        FullScreenFlow::flagsOf(*m_state), m_executor);
    updateTitle();
    if (!m_finished) {
        track();
    }
    // Applied once the window is attached to SendShortcuts.
    m_sendShortcuts->takeStored();
}

void ViewerWindowController::settingsChanged(SettingsChange change)
{
    if (m_finished) {
        return;
    }
    // The state applies the change first; Send shortcuts then follows what is stored.
    m_state->applySettings(change);
    // The settings window stored the choice: it is followed, not stored again.
    if (change.has(SettingsChange::kSendShortcuts)) {
        m_sendShortcuts->takeStored();
    }
}

void ViewerWindowController::shown()
{
    // Null before attach, so no cascade happens then.
    if (m_placement) {
        m_placement->cascade();
    }
    try {
        // A failed start ends like a disconnection, with the exception's text as the reason.
        session()->start();
    } catch (const std::exception& error) {
        disconnected(error.what());
    }
}

// Every change of what the window shows of its session is handled in one
// main-thread task, however many properties changed together. Each session
// followed has its own mark of a task queued: one still queued for a lost
// session must not hold back the successor's first changes.
void ViewerWindowController::track()
{
    m_subscriptions.clear();
    // A fresh flag for each tracked session, so a task still queued for a lost session does not
    // block the successor.
    const auto queued = std::make_shared<bool>(false);
    auto& remote = *session();
    const auto changed = [weak = weak_from_this(), queued,
                          posted = std::weak_ptr(session())](const auto& /*value*/) {
        if (const auto self = weak.lock()) {
            self->scheduleSessionChanged(queued, posted);
        }
    };
    m_subscriptions.push_back(remote.pictureWidth().subscribe(changed));
    m_subscriptions.push_back(remote.pictureHeight().subscribe(changed));
    m_subscriptions.push_back(remote.displayPending().subscribe(changed));
    m_subscriptions.push_back(remote.screen().subscribe(changed));
    m_subscriptions.push_back(remote.cursor().subscribe(changed));
    m_subscriptions.push_back(remote.state().subscribe(changed));
}

void ViewerWindowController::scheduleSessionChanged(const std::shared_ptr<bool>& queued,
                                                    const std::weak_ptr<kit::RemoteSession>& posted)
{
    // exchange returns the old value. Example: width, height and screen change together, the first
    // queues the task and the other two return here, and the single task reads all three current
    // values.
    if (std::exchange(*queued, true)) {
        return;
    }
    m_executor->post([weak = weak_from_this(), queued, posted] {
        *queued = false;
        const auto self = weak.lock();
        // Drops a task whose controller is gone or whose session is no longer the state's.
        if (self && posted.lock() == self->session()) {
            self->sessionChanged();
        }
    });
}

void ViewerWindowController::sessionChanged()
{
    if (m_finished || m_window == nullptr) {
        return;
    }
    m_window->pictureChanged();
    auto& remote = *session();
    m_placement->pictureChanged(remote.pictureWidth().get(), remote.pictureHeight().get(),
                                remote.displayPending().get(), remote.screen().get());
    const auto& state = remote.state().get();
    // A connected session needs nothing beyond the picture and placement updates.
    if (state.connected) {
        return;
    }
    // The window ends as a disconnection when there is no reconnect flow, the session ended
    // without being lost, or the flow gave up. Otherwise a reconnect starts, unless one is already
    // running.
    if (!m_reconnect || !remote.wasLost().get() || m_reconnect->gaveUp()) {
        disconnected(state.reason);
    } else if (!m_reconnect->running()) {
        m_reconnect->start(ReconnectFlow::Lost{remote.hostName(), remote.hostId(),
                                               remote.byApproval(), remote.remote()});
    }
}

void ViewerWindowController::updateTitle()
{
    if (m_window != nullptr) {
        m_window->setTitle(viewerTexts::title(session()->hostName(), m_state->viewOnly().get()));
    }
}

void ViewerWindowController::activated()
{
    session()->checkClipboard();
    // Without a window, the lock state is sent with Caps Lock reported off.
    const bool caps = m_window != nullptr && m_window->capsLockOn();
    // Sent on each activation, because the lock keys may have changed while another window had the
    // keyboard.
    session()->sendLockState(kit::KeyMapper::lockState(caps));
    updateShortcutTarget();
}

void ViewerWindowController::deactivated()
{
    if (m_window != nullptr) {
        session()->send(m_window->releaseAllKeys());
    }
    updateShortcutTarget();
}

void ViewerWindowController::toggleViewOnly()
{
    const bool on = !m_state->viewOnly().get();
    // Sent before the session turns view-only, which sends nothing.
    if (on && m_window != nullptr) {
        session()->send(m_window->releaseAllKeys());
    }
    // The session turns view-only first, then the state changes, which the view and title follow.
    session()->setViewOnly(on);
    m_state->viewOnly().set(on);
    applyInput();
    updateTitle();
    // Leaving view-only while active re-sends the lock state, since nothing was sent meanwhile.
    if (!on && m_window != nullptr && m_window->isActive()) {
        session()->sendLockState(kit::KeyMapper::lockState(m_window->capsLockOn()));
    }
}

void ViewerWindowController::menuBegan()
{
    // Only an active window marks a menu open and releases its keys; otherwise menuOpen is left as
    // it was.
    if (m_window != nullptr && m_window->isActive()) {
        m_state->menuOpen().set(true);
        session()->send(m_window->releaseAllKeys());
    }
}

void ViewerWindowController::menuEnded() { m_state->menuOpen().set(false); }

void ViewerWindowController::applyInput()
{
    if (m_window != nullptr) {
        // Example: with view-only off but reconnecting on, the view sends nothing.
        m_window->setSendsInput(!m_state->viewOnly().get() && !m_state->reconnecting().get());
    }
    updateShortcutTarget();
}

bool ViewerWindowController::takesKeys(const KeyFacts& key) const
{
    // Every listed condition must hold. Any single one, such as an open popup, leaves the key to
    // the program.
    return !m_finished && key.active && !m_state->viewOnly().get() &&
           !m_state->reconnecting().get() && !key.dialogShown && !m_state->menuOpen().get() &&
           !key.popupOpen;
}

void ViewerWindowController::updateShortcutTarget() { m_sendShortcuts->update(); }

void ViewerWindowController::toggleSendShortcuts() { m_sendShortcuts->toggle(); }

void ViewerWindowController::toggleFullScreen()
{
    if (m_fullScreen) {
        m_fullScreen->toggle();
    }
}

void ViewerWindowController::disconnected(const std::string& reason)
{
    if (m_fullScreen) {
        m_fullScreen->disconnected(reason);
    }
}

void ViewerWindowController::disconnectedMessageEnded(bool ok)
{
    if (ok) {
        logClosed(kClosedByOk);
    }
    // closeByProgram leads to closing(), which tears down; a finished controller is already torn
    // down.
    if (!m_finished) {
        close();
    }
}

void ViewerWindowController::savePicture()
{
    // No picture is saved while reconnecting, when the state's session may be the lost one.
    if (!m_finished && !m_state->reconnecting().get()) {
        session()->savePicture();
    }
}

// The flows run once the window is attached.
void ViewerWindowController::endDialogs() { m_window->endDialogs(); }

void ViewerWindowController::setReconnecting(bool on)
{
    m_state->reconnecting().set(on);
    applyInput();
}

void ViewerWindowController::announce(const std::string& text) { m_window->announce(text); }

// Requires an attached window, as do the other flow callbacks that follow.
void ViewerWindowController::close() { m_window->closeByProgram(); }

void ViewerWindowController::requestFullScreen(bool on) { m_window->requestFullScreen(on); }

bool ViewerWindowController::sendChosen(const std::vector<std::filesystem::path>& paths)
{
    // Returns false once finished, without calling the session.
    return !m_finished && session()->sendFiles(paths);
}

bool ViewerWindowController::isFullScreen() const { return m_window->inFullScreen(); }

void ViewerWindowController::closeAtSessionEnd()
{
    // Logged before close, while the session still gives the host name.
    logClosed(kClosedBySessionEnd);
    close();
}

void ViewerWindowController::prepareDisconnected(const std::string& reason)
{
    // Logged before the dialogs are ended.
    ViewerLog::disconnected(session()->hostName(), reason);
    endDialogs();
}

void ViewerWindowController::showDisconnected(const std::string& reason)
{
    // Once finished, no message is shown.
    if (!m_finished) {
        m_window->showDisconnected(viewerTexts::disconnectedTitle(session()->hostName()), reason);
    }
}

void ViewerWindowController::closeRequested() { logClosed(kClosedByUser); }

void ViewerWindowController::closing() { tearDown(); }

void ViewerWindowController::logClosed(std::string_view who)
{
    ViewerLog::closed(session()->hostName(), who);
}

// The order: nothing reacts any more (finished, timers, observers), the keys
// are let go while the session carries them (at a quit, or Alt+F4, no
// deactivation comes first), the session stops handing pictures to the view
// and closes, and only then does the controller leave the list, which may
// release it.
void ViewerWindowController::tearDown()
{
    // A second call returns here, so tear-down runs once.
    if (m_finished) {
        return;
    }
    // Holds the controller alive until the end of this function, because m_list.remove may drop
    // the last other reference.
    const auto keep = shared_from_this();
    // Set first, so callbacks and flows that check finished stop acting.
    m_finished = true;
    m_sendShortcuts->finish();
    if (m_fullScreen) {
        m_fullScreen->stop();
    }
    m_subscriptions.clear();
    // Runs after SendShortcuts has finished, so the shared capture can move away from this window.
    updateShortcutTarget();
    if (m_reconnect) {
        m_reconnect->stop();
    }
    if (m_window != nullptr) {
        // Keys are released while the session can still send them.
        session()->send(m_window->releaseAllKeys());
    }
    // An empty callback stops pictures reaching the view before the session closes.
    session()->setOnPicture({});
    session()->close();
    // Leaving the list leaves the shared capture, which stops unless
    // another viewer wants it.
    m_list.remove(this);
}

void ViewerWindowController::List::add(std::shared_ptr<ViewerWindowController> controller)
{
    // The controller joins the shared capture before the list holds it.
    m_capture.join(*controller->m_sendShortcuts);
    m_controllers.push_back(std::move(controller));
}

// The capture is left first: the list may hold the controller's last
// reference.
void ViewerWindowController::List::remove(const ViewerWindowController* controller)
{
    m_capture.leave(*controller->m_sendShortcuts);
    // Matched by address; erasing may destroy the controller.
    std::erase_if(m_controllers,
                  [controller](const auto& open) { return open.get() == controller; });
}

std::vector<viewerGeometry::Rect> ViewerWindowController::List::otherFrames(
    const ViewerWindowController* controller) const
{
    std::vector<viewerGeometry::Rect> others;
    for (const auto& open : m_controllers) {
        // Only the visible windows of attached controllers count.
        if (open.get() != controller && open->window() != nullptr &&
            open->window()->windowVisible()) {
            others.push_back(open->window()->frame());
        }
    }
    return others;
}

void ViewerWindowController::List::settingsChanged(SettingsChange change)
{
    // Copied so that iteration runs over a fixed set that holds each controller, even if the list
    // changes during a call.
    const auto open = m_controllers;
    for (const auto& controller : open) {
        controller->settingsChanged(change);
    }
}

}  // namespace app
