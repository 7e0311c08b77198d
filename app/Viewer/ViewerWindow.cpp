#include "app/Viewer/ViewerWindow.hpp"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QChildEvent>
#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cmath>

#include "kit/Input/KeyMapper.hpp"
#include "kit/Store/Settings.hpp"
#include "kit/Store/SettingsStore.hpp"
#include "kit/Viewer/RemoteSession.hpp"

#include "app/Desktop/WindowPlacement.hpp"
#include "app/Desktop/WindowSystem.hpp"
#include "app/Theme/PeerText.hpp"
#include "app/Theme/QtText.hpp"
#include "app/Viewer/Dialogs/ViewerDialogs.hpp"
#include "app/Viewer/FolderOpening.hpp"
#include "app/Viewer/Keys/KeyboardGrab.hpp"
#include "app/Viewer/Keys/KeyboardLayout.hpp"
#include "app/Viewer/Picture/RemoteView.hpp"
#include "app/Viewer/Toolbar/ViewerActions.hpp"
#include "app/Viewer/Toolbar/ViewerToolbar.hpp"
#include "app/Viewer/ViewerContent.hpp"
#include "app/Viewer/ViewerKeyboard.hpp"
#include "app/core/Viewer/Window/FullScreenFlow.hpp"
#include "app/core/Viewer/Window/ViewerGeometry.hpp"

namespace app {

namespace geo = viewerGeometry;

namespace {

// How long a viewer on Wayland waits for its first picture before it shows
// at its first size, in ms. A host's first picture comes within a fraction
// of a second on a local network, but a large screen's took over a second on
// a busy machine, and a window shown before it stays at its first size.
constexpr int kShowWait = 3000;

}  // namespace

// The picture view as the state adjusts it from the settings.
class ViewerWindow::PictureViewAdapter final : public ViewerState::PictureView
{
public:
    explicit PictureViewAdapter(RemoteView* view) : m_view(view) {}

    kit::KeyMapper& mapper() override { return m_view->mapper(); }
    void setSmooth(bool smooth) override { m_view->setSmooth(smooth); }
    void updateFilters() override { m_view->updateFilters(); }

private:
    RemoteView* m_view;
};

std::shared_ptr<ViewerWindowController> ViewerWindow::open(
    std::shared_ptr<kit::RemoteSession> session, std::shared_ptr<kit::SettingsStore> store,
    std::shared_ptr<kit::MainExecutor> executor, ViewerWindowController::List& list,
    ViewerKeyboard& keyboard, std::optional<double> statsRoom, bool activate,
    std::optional<ReconnectSource> reconnect)
{
    auto controller = ViewerWindowController::create(std::move(session), std::move(store),
                                                     std::move(executor), list);
    if (reconnect) {
        controller->setReconnectSource(std::move(*reconnect));
    }
    auto* window = new ViewerWindow(controller, keyboard);
    // The controller owns the window; it goes once Qt is done with it.
    std::shared_ptr<Window> owned(window, [](Window* w) {
        auto* widget = static_cast<ViewerWindow*>(w);
        widget->hide();
        widget->deleteLater();
    });
    const int toolbarWidth = window->m_content->toolbar().minContentWidth();
    list.add(controller);
    controller->attach(std::move(owned), toolbarWidth,
                       statsRoom.value_or(ViewerToolbar::statsRoom()));

    // Until the picture sizes it, the window has its first size, as far as
    // the screen has room for it.
    window->resize(WindowPlacement::limitedSize(*window, window->size(), geo::kScreenShare));
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect placed = window->frameGeometry();
        placed.moveCenter(screen->availableGeometry().center());
        window->move(placed.topLeft());
    }
    WindowPlacement::keepOnScreenWhenFramed(*window);
    WindowPlacement::followWindowManager(*window);
    window->m_remoteView->setFocus(Qt::OtherFocusReason);
    window->m_activate = activate;
    if (window->systemPlaced()) {
        // A Wayland compositor places a window where it maps it, at the
        // size it has then, and the window cannot move later: it shows once
        // the first picture has sized it, or after a short wait for a host
        // that is slow to send one.
        window->m_heldBack = true;
        QTimer::singleShot(kShowWait, window, [window] { window->showHeldBack(); });
    } else {
        window->present();
    }
    controller->shown();
    return controller;
}

void ViewerWindow::present()
{
    show();
    if (m_activate) {
        raise();
        activateWindow();
    } else {
        QApplication::alert(this);
    }
}

void ViewerWindow::showHeldBack()
{
    if (m_heldBack) {
        m_heldBack = false;
        present();
    }
}

ViewerWindow::ViewerWindow(const std::shared_ptr<ViewerWindowController>& controller,
                           ViewerKeyboard& keyboard, QWidget* parent)
    : QWidget(parent),
      m_controller(controller),
      m_layout(keyboard.layout()),
      m_grab(&keyboard.grab())
{
    setAttribute(Qt::WA_DeleteOnClose, false);
    const auto& state = controller->state();
    const kit::Settings settings = state->store()->settings();

    // The view follows the state's session: a successor after a reconnect
    // is shown and driven from the moment the state holds it.
    m_remoteView = new RemoteView(state->session(), m_layout);
    m_adapter = std::make_shared<PictureViewAdapter>(m_remoteView);
    state->setPictureView(m_adapter);
    m_remoteView->setFit(state->fit().get());
    m_remoteView->setSmooth(settings.smoothScaling);
    m_remoteView->updateFilters();
    m_remoteView->mapper().setCommandSendsControl(settings.commandSendsControl);
    m_remoteView->mapper().setTypeCharacters(state->typeCharacters().get());

    const std::weak_ptr<ViewerWindowController> weak = controller;
    const auto withController = [weak](auto action) {
        return [weak, action](auto&&... args) {
            if (const auto self = weak.lock()) {
                action(*self, args...);
            }
        };
    };
    m_remoteView->setCallbacks(RemoteView::Callbacks{
        .toggleFullScreen = withController([](ViewerWindowController& c) { c.toggleFullScreen(); }),
        .toggleViewOnly = withController([](ViewerWindowController& c) { c.toggleViewOnly(); }),
        .savePicture = withController([](ViewerWindowController& c) { c.savePicture(); }),
        .dropFiles =
            withController([](ViewerWindowController& c, std::vector<std::filesystem::path> files) {
                c.session()->sendFiles(files);
            }),
    });
    m_dialogs = new ViewerDialogs(*this, controller, m_remoteView);
    state->setFolderOpener([window = QPointer<QWidget>(this)](const std::filesystem::path& folder) {
        if (window) {
            FolderOpening::open(folder, *window);
        }
    });

    m_actions = new ViewerActions(state, *m_dialogs, this);
    // Close's Ctrl+W reaches the window only while its keys are not sent to
    // the remote computer: the input filter answers the shortcut check for
    // the window otherwise, and Ctrl+W goes on as a key.
    addAction(&m_actions->close());
    connect(&m_actions->close(), &QAction::triggered, this, &QWidget::close);

    m_content = new ViewerContent(state, *m_actions, m_remoteView, this);
    // Spoken, never seen: no size, under the content.
    m_announcer = new QLabel(this);
    m_announcer->setGeometry(0, 0, 0, 0);
    m_announcer->lower();
    m_announcer->setAttribute(Qt::WA_TransparentForMouseEvents);
    setMinimumSize(geo::kMinWidth, geo::kMinHeight);
    resize(geo::kFirstWidth, geo::kFirstHeight);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        if ((old != nullptr && old->window() == this) ||
            (now != nullptr && now->window() == this)) {
            followFocus();
        }
    });
}

ViewerWindow::~ViewerWindow()
{
    // The content's widgets go with their focus.
    disconnect(qApp, nullptr, this, nullptr);
    if (ownsGrab()) {
        m_grab->release();
    }
    // The content's toolbar shows the actions: it goes before them (the
    // children would go in the order they were made, the actions first),
    // and the state stops reaching its picture view first.
    m_adapter.reset();
    delete m_content;
}

void ViewerWindow::setTitle(const std::string& title) { setWindowTitle(toQString(title)); }

void ViewerWindow::requestFullScreen(bool on)
{
    if (on) {
        showFullScreen();
    } else {
        showNormal();
    }
}

bool ViewerWindow::coversScreen() const
{
    const QScreen* shown = screen();
    return shown != nullptr && geometry() == shown->geometry();
}

// Qt takes a requested state as the window's at once. On X11 the window
// manager's answer shows in the window's place and size; a Wayland client
// never learns its place, and only the compositor's own report of the
// window's states says whether the request took effect.
bool ViewerWindow::inFullScreen() const
{
    if (WindowSystem::wayland()) {
        return m_compositorStates.testFlag(Qt::WindowFullScreen);
    }
    return isFullScreen() && coversScreen();
}

bool ViewerWindow::windowMaximized() const { return isMaximized(); }

bool ViewerWindow::windowVisible() const { return isVisible(); }

bool ViewerWindow::isActive() const { return isActiveWindow(); }

std::optional<geo::Rect> ViewerWindow::visibleArea() const
{
    const QScreen* shown = screen() ? screen() : QGuiApplication::primaryScreen();
    if (shown == nullptr) {
        return std::nullopt;
    }
    const QRect area = shown->availableGeometry();
    return geo::Rect{double(area.x()), double(area.y()), double(area.width()),
                     double(area.height())};
}

double ViewerWindow::windowDevicePixelRatio() const
{
    return m_remoteView->windowDevicePixelRatio();
}

geo::Rect ViewerWindow::frame() const
{
    const QRect outer = frameGeometry();
    return geo::Rect{double(outer.x()), double(outer.y()), double(outer.width()),
                     double(outer.height())};
}

double ViewerWindow::titleBarHeight() const
{
    const QMargins frame = WindowPlacement::frameMargins(*this);
    return std::max(0, frame.top() + frame.bottom());
}

double ViewerWindow::sideBorders() const
{
    const QMargins frame = WindowPlacement::frameMargins(*this);
    return std::max(0, frame.left() + frame.right());
}

// A Wayland client can neither place its window nor learn where the
// compositor put it, and a compositor such as sway keeps the top left corner
// of a floating window where it centred it as the window grows: a window
// larger than the one it placed passes the screen's edges.
bool ViewerWindow::systemPlaced() const { return WindowSystem::wayland(); }

std::optional<geo::Size> ViewerWindow::placedContent() const
{
    if (!systemPlaced() || !isVisible()) {
        return std::nullopt;
    }
    return geo::Size{width(), height()};
}

void ViewerWindow::sizedToPicture() { showHeldBack(); }

void ViewerWindow::setContentSize(geo::Size size) { resize(size.width, size.height); }

void ViewerWindow::moveFrame(geo::Point corner)
{
    move(static_cast<int>(std::lround(corner.x)), static_cast<int>(std::lround(corner.y)));
}

void ViewerWindow::pictureChanged() { m_remoteView->pictureChanged(); }

std::vector<kit::KeyOutput> ViewerWindow::releaseAllKeys()
{
    return m_remoteView->mapper().releaseAll(true);
}

bool ViewerWindow::capsLockOn() const { return m_layout.capsLock(); }

void ViewerWindow::showDisconnected(const std::string& title, const std::string& reason)
{
    // A host that ends the session before its first picture: the window
    // shows with the reason.
    showHeldBack();
    m_dialogs->showDisconnected(title, reason);
}

QMessageBox* ViewerWindow::disconnectedMessage() const { return m_dialogs->disconnectedMessage(); }

QMessageBox* ViewerWindow::captureExplanation() const { return m_dialogs->captureExplanation(); }

void ViewerWindow::endDialogs() { m_dialogs->endAll(); }

void ViewerWindow::announce(const std::string& text)
{
    const QString said = toQString(text);
    PeerText::setLabel(*m_announcer, text);
    m_announcer->setAccessibleName(said);
    QAccessibleEvent alert(m_announcer, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

QString ViewerWindow::announcement() const { return m_announcer->text(); }

void ViewerWindow::setShortcutCapture(bool on)
{
    m_capture = on;
    applyCapture();
}

// The grab follows the shared capture's decision alone. It is taken again
// each time: a menu's own grab ends it without a word. It is given back
// also while the watchdog has let it go, which the grab would otherwise
// take again for this window.
void ViewerWindow::applyCapture()
{
    if (m_grab == nullptr) {
        return;
    }
    QWindow* handle = windowHandle();
    if (m_capture && handle != nullptr) {
        m_grab->grab(handle);
    } else if (!m_capture && ownsGrab()) {
        m_grab->release();
    }
}

bool ViewerWindow::capturing() const { return ownsGrab() && m_grab->held(); }

bool ViewerWindow::ownsGrab() const
{
    return m_grab != nullptr && windowHandle() != nullptr && m_grab->window() == windowHandle();
}

void ViewerWindow::explainShortcutCapture() { m_dialogs->explainShortcutCapture(); }

void ViewerWindow::setSendsInput(bool on)
{
    m_remoteView->setSendsInput(on);
    // While keys stay here, Tab reaches the toolbar; once they go to the
    // remote computer again, so does the focus a toolbar control had.
    ViewerToolbar& toolbar = m_content->toolbar();
    toolbar.setTabReachable(!on);
    if (on && toolbar.isAncestorOf(focusWidget())) {
        m_remoteView->setFocus(Qt::OtherFocusReason);
    }
}

bool ViewerWindow::dialogShown() const
{
    if (m_dialogs->dialogUp()) {
        return true;
    }
    const QWidget* modal = QApplication::activeModalWidget();
    return modal != nullptr && modal != this;
}

bool ViewerWindow::windowMinimized() const { return isMinimized(); }

bool ViewerWindow::takesKeys() const
{
    const auto controller = m_controller.lock();
    return controller &&
           controller->takesKeys(ViewerWindowController::KeyFacts{
               isActiveWindow(), dialogShown(), QApplication::activePopupWidget() != nullptr});
}

void ViewerWindow::menuTracking(bool began)
{
    const auto controller = m_controller.lock();
    if (!controller || controller->isFinished()) {
        return;
    }
    if (began) {
        controller->menuBegan();
    } else {
        controller->menuEnded();
        // The menu's own grab ended ours.
        applyCapture();
    }
}

void ViewerWindow::pointerMoved(QPointF global)
{
    if (const auto controller = m_controller.lock(); controller && controller->fullScreen()) {
        controller->fullScreen()->pointerMoved(mapFromGlobal(global).y());
    }
}

void ViewerWindow::updateShortcutTarget()
{
    if (const auto controller = m_controller.lock(); controller && !controller->isFinished()) {
        controller->updateShortcutTarget();
    }
}

bool ViewerWindow::event(QEvent* event)
{
    // The platform window's state changes are followed as the window system
    // reports them, once there is one.
    if (event->type() == QEvent::Show && windowHandle() != m_stateWatched) {
        m_stateWatched = windowHandle();
        m_stateWatched->installEventFilter(this);
    }
    // The pointer left the window; across its top edge, in full screen, it
    // reveals the toolbar.
    if (event->type() == QEvent::Leave) {
        if (const auto controller = m_controller.lock(); controller && controller->fullScreen()) {
            controller->fullScreen()->pointerExited(mapFromGlobal(QCursor::pos()).y() < 1);
        }
    }
    // Dialogs are the window's own top-level children: their showing and
    // hiding is watched.
    if (event->type() == QEvent::ChildAdded) {
        if (QObject* child = static_cast<QChildEvent*>(event)->child(); child->isWidgetType()) {
            child->installEventFilter(this);
        }
    }
    return QWidget::event(event);
}

bool ViewerWindow::eventFilter(QObject* watched, QEvent* event)
{
    // The window system's report of the platform window's states, sent
    // whether or not they differ from the ones requested.
    if (watched == windowHandle() && event->type() == QEvent::WindowStateChange &&
        event->spontaneous()) {
        m_compositorStates = windowHandle()->windowStates();
        reportFullScreen();
    }
    if ((event->type() == QEvent::Show || event->type() == QEvent::Hide) &&
        watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow()) {
        updateShortcutTarget();
    }
    return QWidget::eventFilter(watched, event);
}

void ViewerWindow::closeByProgram()
{
    m_closingByProgram = true;
    close();
}

void ViewerWindow::closeEvent(QCloseEvent* event)
{
    event->accept();
    if (m_closed) {
        return;
    }
    m_closed = true;
    const auto controller = m_controller.lock();
    if (!controller) {
        return;
    }
    if (!m_closingByProgram) {
        controller->closeRequested();
    }
    controller->closing();
}

void ViewerWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    const auto controller = m_controller.lock();
    if (!controller) {
        return;
    }
    if (event->type() == QEvent::ActivationChange) {
        if (isActiveWindow()) {
            controller->activated();
        } else {
            controller->deactivated();
        }
    } else if (event->type() == QEvent::WindowStateChange) {
        reportFullScreen();
        updateShortcutTarget();
    }
}

void ViewerWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_content->setGeometry(rect());
    reportFullScreen();
}

// A window may take its full-screen size before its full-screen place.
void ViewerWindow::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    reportFullScreen();
}

bool ViewerWindow::focusNextPrevChild(bool next)
{
    // Qt passes over hidden controls: in full screen the toolbar shows
    // before Tab looks for the next one, as it does for the pointer at the
    // top edge, and stays only if the focus lands there.
    const auto controller = m_controller.lock();
    FullScreenFlow* fullScreen = controller ? controller->fullScreen() : nullptr;
    if (fullScreen != nullptr) {
        fullScreen->toolbarFocus(true);
    }
    // In full screen the round takes in the picture (RemoteView::setTabStop),
    // where the toolbar hides again.
    const bool moved = QWidget::focusNextPrevChild(next);
    followFocus();
    return moved;
}

void ViewerWindow::followFocus()
{
    if (const auto controller = m_controller.lock(); controller && controller->fullScreen()) {
        const QWidget* focus = focusWidget();
        controller->fullScreen()->toolbarFocus(focus != nullptr &&
                                               m_content->toolbar().isAncestorOf(focus));
    }
}

// The window manager has done a full-screen change once the window covers
// its screen (or no longer does), and on Wayland once the compositor
// reports it; the controller ignores reports that do not end the change it
// waits for.
void ViewerWindow::reportFullScreen()
{
    if (const auto controller = m_controller.lock(); controller && controller->fullScreen()) {
        const bool full = inFullScreen();
        if (full || WindowSystem::wayland() || (!isFullScreen() && !coversScreen())) {
            controller->fullScreen()->reported(full);
        }
    }
}

}  // namespace app
