#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

namespace app {

// The keyboard grab that lets a viewer window with Send shortcuts on take
// system shortcuts (Alt+Tab, Super, Ctrl+Alt keys) for the remote computer.
// It works on X11 only; elsewhere grab() fails and the window explains why.
//
// While a grab is held no other program gets a key, and X11 lifts it only
// when the grabbing connection asks. A main thread that hangs while grabbing
// would freeze the whole desktop's keyboard, so a watchdog thread releases
// the grab on the program's own X connection (thread-safe, unlike the
// widgets) once the main thread has not answered for kWatchdogSeconds. The
// main thread then learns of it and keeps the grab released.
//
// Made, used and destroyed on the main thread; the watchdog runs while the
// object lives.
class KeyboardGrab final : public QObject
{
    Q_OBJECT

public:
    static constexpr double kWatchdogSeconds = 2.0;

    explicit KeyboardGrab(QObject* parent = nullptr);
    ~KeyboardGrab() override;
    KeyboardGrab(const KeyboardGrab&) = delete;
    KeyboardGrab& operator=(const KeyboardGrab&) = delete;

    // Whether a grab can work here: the program runs on X11.
    static bool available();

    // Grabs the keyboard for `window`; true when it holds the grab. Any
    // earlier grab is released first.
    bool grab(QWindow* window);
    void release();
    bool held() const { return m_window != nullptr && m_grabbed.load(); }
    QWindow* window() const { return m_window; }

signals:
    // The watchdog released the grab while the main thread did not answer.
    void releasedByWatchdog();

private:
    using Clock = std::chrono::steady_clock;

    void beat();
    void watch(const std::stop_token& stop);

    QPointer<QWindow> m_window;
    QTimer m_heartbeat;
    void* m_connection = nullptr;  // xcb_connection_t*, owned by Qt
    std::atomic<bool> m_grabbed{false};
    std::atomic<bool> m_watchdogReleased{false};
    std::atomic<std::int64_t> m_lastBeat;
    std::jthread m_watchdog;
};

}  // namespace app
