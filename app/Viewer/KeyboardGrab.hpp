#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <stop_token>

#include "kit/Util/NamedThread.hpp"

namespace app {

// The keyboard grab that lets a viewer window with Send shortcuts on take
// system shortcuts (Alt+Tab, Super, Ctrl+Alt keys) for the remote computer.
// It works on X11 only; elsewhere grab() fails and the window explains why.
//
// While a grab is held no other program gets a key, and X11 lifts it only
// when the grabbing connection asks. A main thread that hangs while grabbing
// would freeze the whole desktop's keyboard, so a watchdog thread releases
// the grab once the main thread has not answered for kWatchdogSeconds. The
// main thread then learns of it and keeps the grab released.
//
// Why the watchdog may release the grab from its own thread:
// - It touches no Qt object. It sends one request, UngrabKeyboard, on Qt's
//   X connection through libxcb, which serialises every request on a
//   connection with the connection's own lock, so it cannot interleave with
//   a request Qt's threads are writing.
// - The request needs no state of Qt's: X11 has one keyboard grab per
//   client, so ungrabbing names no window, and a connection that holds no
//   grab ignores it.
// - It reads only the connection pointer, set before the thread starts and
//   never changed, and atomics. Qt's own idea of the grab (the window's
//   keyboard grab flag) is put right by the main thread in beat(), once it
//   answers again.
// - The thread ends before the connection can: the destructor stops and
//   joins it, and its owner (ViewerKeyboard, which the application's
//   services hold) goes before the application object closes the
//   connection.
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
    kit::NamedThread m_watchdog;  // Joined: destroying it stops and waits for it.
};

}  // namespace app
