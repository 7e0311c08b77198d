#include "app/Viewer/Keys/KeyboardGrab.hpp"

#include <QGuiApplication>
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

// How many windows up from the X server's input focus a window of the
// viewer's is looked for.
constexpr int kFocusDepth = 4;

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
    m_lastBeat = ticks(Clock::now());
    m_watchdogReleased = false;
    if (m_inhibitor != nullptr ? !m_inhibitor->inhibit(window)
                               : !window->setKeyboardGrabEnabled(true)) {
        // A window that waits to be captured again keeps its heartbeat.
        (void)followCapture();
        return false;
    }
    m_window = window;
    m_grabbed = true;
    // Never a capture without the watchdog that can lift it.
    if (!followCapture()) {
        release();
        return false;
    }
    return true;
}

void KeyboardGrab::release()
{
    dropCapture();
    (void)followCapture();
}

void KeyboardGrab::dropCapture()
{
    m_grabbed = false;
    if (m_inhibitor != nullptr) {
        m_inhibitor->release();
    } else if (m_window != nullptr) {
        m_window->setKeyboardGrabEnabled(false);
    }
    m_window = nullptr;
}

bool KeyboardGrab::followCapture()
{
    if (m_window == nullptr) {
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

// The main thread answers: the watchdog sees it alive. A capture the
// watchdog released is taken again for the same window, which still wants
// it (the window gives it back through release() when it no longer does),
// once it has the keyboard; while another program holds the keyboard the
// grab fails, and each beat tries again. A window that went without giving
// the capture back ends the heartbeat and the watchdog.
void KeyboardGrab::beat()
{
    m_lastBeat = ticks(Clock::now());
    if (m_window == nullptr) {
        release();
        return;
    }
    if (!m_watchdogReleased.load() || !hasKeyboard(*m_window)) {
        return;
    }
    if (!grab(m_window)) {
        m_watchdogReleased = true;
    }
}

// The first beat after a hang comes before Qt has read what the window
// system said meanwhile: a window the person left during the hang is still
// the active one to Qt. A grab taken for it then took the keys typed into
// the other program, and Qt, reading the focus the grab itself gives the
// window as the window's return, never learnt that it was left. The X
// server's own input focus says where the person is. A Wayland compositor
// applies a window's shortcut inhibition only while the window has the
// keyboard.
bool KeyboardGrab::hasKeyboard(const QWindow& window) const
{
    if (m_connection == nullptr) {
        return true;
    }
    auto* connection = static_cast<xcb_connection_t*>(m_connection);
    const auto own = static_cast<xcb_window_t>(window.winId());
    const std::unique_ptr<xcb_get_input_focus_reply_t, decltype(&std::free)> focus(
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr),
        &std::free);
    if (!focus) {
        return false;
    }
    // The focus may lie on a window inside the viewer's; Qt nests few.
    xcb_window_t at = focus->focus;
    for (int depth = 0; depth < kFocusDepth; ++depth) {
        if (at == own) {
            return true;
        }
        // None and PointerRoot are no window of ours.
        if (at == XCB_NONE || at == XCB_INPUT_FOCUS_POINTER_ROOT) {
            return false;
        }
        const std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
            xcb_query_tree_reply(connection, xcb_query_tree(connection, at), nullptr), &std::free);
        if (!tree || tree->parent == tree->root) {
            return false;
        }
        at = tree->parent;
    }
    return false;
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
        if (m_grabbed.load()) {
            if (m_inhibitor != nullptr) {
                m_inhibitor->releaseFromAnyThread();
            } else {
                auto* connection = static_cast<xcb_connection_t*>(m_connection);
                xcb_ungrab_keyboard(connection, XCB_CURRENT_TIME);
                xcb_flush(connection);
            }
            m_grabbed = false;
            m_watchdogReleased = true;
        }
        (void)wake.wait_for(lock, stop, limit, [] { return false; });
    }
}

}  // namespace app
