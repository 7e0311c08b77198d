#include "app/Viewer/Keys/KeyboardGrab.hpp"

#include <QGuiApplication>
#include <condition_variable>
#include <mutex>

#include <xcb/xcb.h>

#include <QtGui/qguiapplication_platform.h>

#include "app/Desktop/WindowSystem.hpp"
#include "app/Viewer/Keys/WaylandShortcutInhibitor.hpp"

namespace app {
namespace {

std::int64_t ticks(std::chrono::steady_clock::time_point at)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
}

constexpr int kBeatMilliseconds = 200;
constexpr auto kLookEvery = std::chrono::milliseconds(100);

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
    m_heartbeat.setInterval(kBeatMilliseconds);
    connect(&m_heartbeat, &QTimer::timeout, this, &KeyboardGrab::beat);
    m_heartbeat.start();
    if (m_connection != nullptr || m_inhibitor != nullptr) {
        m_watchdog = kit::NamedThread::start("Tollivane grab", kit::NamedThread::Ending::joined,
                                             [this](const std::stop_token& stop) { watch(stop); });
    }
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

bool KeyboardGrab::grab(QWindow* window)
{
    if (window == nullptr || !available()) {
        return false;
    }
    if (m_window != window) {
        release();
    }
    m_lastBeat = ticks(Clock::now());
    m_watchdogReleased = false;
    if (m_inhibitor != nullptr ? !m_inhibitor->inhibit(window)
                               : !window->setKeyboardGrabEnabled(true)) {
        return false;
    }
    m_window = window;
    m_grabbed = true;
    return true;
}

void KeyboardGrab::release()
{
    m_grabbed = false;
    if (m_inhibitor != nullptr) {
        m_inhibitor->release();
    } else if (m_window != nullptr) {
        m_window->setKeyboardGrabEnabled(false);
    }
    m_window = nullptr;
}

// The main thread answers: the watchdog sees it alive. A capture the
// watchdog released is taken again for the same window, which still wants
// it (the window gives it back through release() when it no longer does);
// while another program holds the keyboard the grab fails, and each beat
// tries again.
void KeyboardGrab::beat()
{
    m_lastBeat = ticks(Clock::now());
    if (!m_watchdogReleased.load() || m_window == nullptr) {
        return;
    }
    if (!grab(m_window)) {
        m_watchdogReleased = true;
    }
}

void KeyboardGrab::watch(const std::stop_token& stop)
{
    std::mutex mutex;
    std::condition_variable_any wake;
    const auto limit = std::chrono::milliseconds(static_cast<int>(kWatchdogSeconds * 1000));
    std::unique_lock lock(mutex);
    while (!wake.wait_for(lock, stop, kLookEvery, [] { return false; })) {
        if (stop.stop_requested()) {
            return;
        }
        const auto silent = std::chrono::milliseconds(ticks(Clock::now()) - m_lastBeat.load());
        if (silent < limit || !m_grabbed.load()) {
            continue;
        }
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
}

}  // namespace app
