#include "app/Viewer/Keys/KeyboardGrab.hpp"

#include <QApplication>
#include <QGuiApplication>
#include <QWidget>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>

#include <xcb/xcb.h>

#include <QtGui/qguiapplication_platform.h>

#include "kit/Util/TollivaneError.hpp"

#include "app/Desktop/WindowSystem.hpp"
#include "app/Viewer/Keys/WaylandShortcutInhibitor.hpp"

namespace app {
namespace {

std::int64_t ticks(std::chrono::steady_clock::time_point at)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
}

// The main thread beats once a second while a capture is wanted, and the
// watchdog lets go of the capture once a beat is kWatchdogSeconds overdue,
// so a main thread that is only busy or late keeps the capture as long as
// one beating every 200 ms did (a hang is met 2 to 3 s after it began).
// The watchdog sleeps until that moment; a beat meanwhile moves it on,
// which the watchdog finds when it wakes. About 1.4 wake-ups a second in
// all, where a beat every 200 ms and a look every 100 ms woke the program
// 15 times a second.
constexpr auto kBeat = std::chrono::milliseconds(1000);

// A grab refused while the window has the focus is tried again this soon:
// another client holds the keyboard for a moment (i3 while its own focus
// key is down), and the person's next key is meant for the window. A client
// that holds it longer (a screen locker) is left to the heartbeat after
// kQuickRetries, so a locked screen does not wake the program ten times a
// second.
constexpr auto kRetry = std::chrono::milliseconds(100);
constexpr int kQuickRetries = 20;

// How many windows up from a window its top-level frame is looked for:
// Qt nests few, and a window manager puts one or two frames around it.
constexpr int kFrameDepth = 8;

// An X server inside a Wayland session is the compositor's XWayland: it
// never sees the compositor's shortcuts, so a grab there would claim keys
// that never come.
bool insideWaylandSession()
{
    return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           qgetenv("XDG_SESSION_TYPE") == QByteArrayLiteral("wayland");
}

}  // namespace

KeyboardGrab::KeyboardGrab(QObject* parent) : QObject(parent), m_lastBeat(ticks(Clock::now()))
{
    if (!available()) {
        return;
    }
    if (answeredByDesktop()) {
        m_inhibitor = new WaylandShortcutInhibitor(this);
        connect(m_inhibitor, &WaylandShortcutInhibitor::answered, this, &KeyboardGrab::answered);
    } else if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
        m_connection = x11->connection();
    }
    m_heartbeat.setInterval(kBeat);
    connect(&m_heartbeat, &QTimer::timeout, this, &KeyboardGrab::beat);
    m_retry.setSingleShot(true);
    m_retry.setInterval(kRetry);
    connect(&m_retry, &QTimer::timeout, this, [this] {
        if (!m_grabbed.load()) {
            (void)take();
        }
    });
}

KeyboardGrab::~KeyboardGrab()
{
    m_watchdog = {};  // stops and joins
    release();
}

bool KeyboardGrab::available()
{
    if (WindowSystem::x11()) {
        return !insideWaylandSession();
    }
    return WindowSystem::wayland() && WaylandShortcutInhibitor::offered();
}

bool KeyboardGrab::answeredByDesktop() { return WindowSystem::wayland(); }

bool KeyboardGrab::held() const
{
    return m_window != nullptr && m_grabbed.load() &&
           (m_inhibitor == nullptr || m_inhibitor->held());
}

QWindow* KeyboardGrab::window() const { return m_window; }

bool KeyboardGrab::watching() const { return m_heartbeat.isActive() || !m_watchdog.isFinished(); }

bool KeyboardGrab::grab(QWindow* window)
{
    if (window == nullptr || !available()) {
        return false;
    }
    if (m_window != window) {
        dropCapture();
    }
    m_window = window;
    m_retries = 0;
    const bool held = take();
    // Never a capture without the watchdog that can lift it.
    if (!followCapture()) {
        release();
        return false;
    }
    return held;
}

void KeyboardGrab::release()
{
    dropCapture();
    (void)followCapture();
}

void KeyboardGrab::popupsOpen(bool open)
{
    // A Wayland compositor keeps its own shortcuts from a pop-up's grab.
    if (m_connection == nullptr || m_popupsOpen.load() == open) {
        return;
    }
    if (open) {
        m_lastBeat = ticks(Clock::now());
    }
    m_popupsOpen = open;
    (void)followCapture();
}

bool KeyboardGrab::take()
{
    QWindow* const window = m_window;
    if (window == nullptr) {
        return false;
    }
    m_lastBeat = ticks(Clock::now());
    bool held = false;
    if (m_inhibitor != nullptr) {
        held = m_inhibitor->inhibit(window);
    } else if (focusOf(*window) != Focus::elsewhere) {
        held = window->setKeyboardGrabEnabled(true);
        if (!held && m_retries++ < kQuickRetries) {
            m_retry.start();
        }
    }
    m_grabbed = held;
    if (held) {
        m_retry.stop();
    }
    return held;
}

void KeyboardGrab::dropCapture()
{
    m_retry.stop();
    const bool grabbed = m_grabbed.exchange(false);
    if (m_inhibitor != nullptr) {
        m_inhibitor->release();
    } else if (m_window != nullptr && grabbed) {
        // Only a grab of ours: the client's one grab may be an open
        // pop-up's now.
        m_window->setKeyboardGrabEnabled(false);
    }
    m_window = nullptr;
}

bool KeyboardGrab::followCapture()
{
    if (m_window == nullptr && !m_popupsOpen.load()) {
        m_heartbeat.stop();
        // Its wait ends at the request; it is joined when the next capture
        // starts another, or with this object.
        m_watchdog.requestStop();
        return true;
    }
    if (!m_heartbeat.isActive()) {
        m_heartbeat.start();
    }
    // A watchdog asked to stop (or none yet) gives way to a new one.
    if (m_watchdog.stopRequested() && (m_connection != nullptr || m_inhibitor != nullptr)) {
        try {
            // Replacing the handle joins the watchdog of an earlier capture,
            // which was asked to stop when that capture went and has nothing
            // left to do: the main thread does not wait on its work.
            m_watchdog =
                kit::NamedThread::start("Tollivane grab", kit::NamedThread::Ending::joined,
                                        [this](const std::stop_token& stop) { watch(stop); });
        } catch (const kit::TollivaneError&) {
            return false;
        }
    }
    return true;
}

// The main thread answers: the watchdog sees it alive. Pop-ups whose grabs
// the watchdog lifted close: their keys went elsewhere meanwhile, and one
// left open would take the pointer's next click anywhere on the desktop. A
// capture not held now is taken where the rule allows (the window still
// wants it: it gives it back through release() when it no longer does); a
// window that went without giving it back ends the heartbeat and the
// watchdog.
void KeyboardGrab::beat()
{
    m_lastBeat = ticks(Clock::now());
    if (m_watchdogReleased.exchange(false) && m_popupsOpen.load()) {
        // Each close hands Qt's pop-up mode to the one beneath.
        for (QWidget* popup = QApplication::activePopupWidget(); popup != nullptr;) {
            popup->close();
            QWidget* const next = QApplication::activePopupWidget();
            popup = next != popup ? next : nullptr;
        }
    }
    if (m_window == nullptr) {
        release();
        return;
    }
    if (!m_grabbed.load()) {
        (void)take();
    }
}

// The X server's input focus says where the person is; Qt's active window
// may still be one the person left, its report of that yet unread. The
// window managers put the focus in the client window or in the frame they
// put around it: both lie under the frame, the window's top-level ancestor.
// A Wayland compositor applies a window's shortcut inhibition only while the
// window has the keyboard.
KeyboardGrab::Focus KeyboardGrab::focusOf(const QWindow& window) const
{
    if (m_connection == nullptr) {
        return Focus::unknown;
    }
    auto* connection = static_cast<xcb_connection_t*>(m_connection);
    const std::unique_ptr<xcb_get_input_focus_reply_t, decltype(&std::free)> focus(
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr),
        &std::free);
    // None and PointerRoot are no window: the keys follow the pointer, or
    // go nowhere.
    if (!focus || focus->focus == XCB_NONE || focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT) {
        return Focus::unknown;
    }
    // The child of the root that holds `at`; none when the tree is deeper
    // than any window manager's or the window went.
    const auto topLevel = [connection](xcb_window_t at) -> xcb_window_t {
        for (int depth = 0; depth < kFrameDepth; ++depth) {
            const std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
                xcb_query_tree_reply(connection, xcb_query_tree(connection, at), nullptr),
                &std::free);
            if (!tree || tree->parent == XCB_NONE) {
                return XCB_NONE;
            }
            if (tree->parent == tree->root) {
                return at;
            }
            at = tree->parent;
        }
        return XCB_NONE;
    };
    const xcb_window_t own = topLevel(static_cast<xcb_window_t>(window.winId()));
    if (own == XCB_NONE) {
        return Focus::unknown;
    }
    return topLevel(focus->focus) == own ? Focus::inWindow : Focus::elsewhere;
}

// Sleeps until the next beat is kWatchdogSeconds overdue. Once it is, the
// capture is released, and the watchdog looks again every kWatchdogSeconds
// until the main thread, answering, takes the capture again.
void KeyboardGrab::watch(const std::stop_token& stop)
{
    std::mutex mutex;
    std::condition_variable_any wake;
    const auto limit = std::chrono::milliseconds(static_cast<int>(kWatchdogSeconds * 1000));
    std::unique_lock lock(mutex);
    while (!stop.stop_requested()) {
        const Clock::time_point deadline =
            Clock::time_point(std::chrono::milliseconds(m_lastBeat.load())) + kBeat + limit;
        if (Clock::now() < deadline) {
            (void)wake.wait_until(lock, stop, deadline, [] { return false; });
            continue;
        }
        const bool popups = m_popupsOpen.load();
        if (m_grabbed.load() || popups) {
            if (m_inhibitor != nullptr) {
                m_inhibitor->releaseFromAnyThread();
            } else {
                auto* connection = static_cast<xcb_connection_t*>(m_connection);
                xcb_ungrab_keyboard(connection, XCB_CURRENT_TIME);
                // A pop-up holds the pointer too: a click elsewhere would
                // reach no other window.
                if (popups) {
                    xcb_ungrab_pointer(connection, XCB_CURRENT_TIME);
                }
                xcb_flush(connection);
            }
            m_grabbed = false;
            m_watchdogReleased = true;
        }
        (void)wake.wait_for(lock, stop, limit, [] { return false; });
    }
}

}  // namespace app
