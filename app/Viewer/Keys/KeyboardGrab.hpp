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

class WaylandShortcutInhibitor;

// The capture that lets a viewer window with Send shortcuts on take system
// shortcuts (Alt+Tab, Super, Ctrl+Alt keys) for the remote computer. On X11
// it is a keyboard grab of the window; on native Wayland the compositor's
// shortcut inhibition for the window's surface (WaylandShortcutInhibitor),
// where the compositor offers it. Under XWayland inside a Wayland session
// an X grab would not take the compositor's own shortcuts, so there, and on
// any other platform, grab() fails and the window explains why.
//
// On X11 the grab is held at once. On Wayland the compositor decides, and
// answered() carries its decision: the window's Send shortcuts shows on
// only once it is active.
//
// While a capture is held no other program gets a key. X11 lifts a grab
// only when the grabbing connection asks; a Wayland compositor keeps its
// shortcuts away from the surface while it has the keyboard. A main thread
// that hangs while capturing would freeze the desktop's keyboard, so a
// watchdog thread releases the capture once the main thread's answer is
// kWatchdogSeconds overdue. As soon as the main thread answers again
// the capture is taken again for the same window, as long as that window
// still has the keyboard (on X11 the server's input focus lies in it), so
// what the window shows (Send shortcuts on) stays true without its doing
// anything: held() and window() report the capture once it holds again.
// Where the grab fails then (another program holds the keyboard), or the
// person went to another window during the hang, it is tried again at each
// heartbeat until it holds or the window releases it. A window releases it
// whenever it stops capturing, whether or not it holds now: window()
// names it until then.
//
// The main thread's heartbeat and the watchdog run only from a capture
// taken until it is released: a program that captures nothing (no viewer
// with Send shortcuts has the keyboard) is not woken by them. While they
// run they wake the program about 1.4 times a second.
//
// Why the watchdog may release the capture from its own thread:
// - It touches no Qt object. It sends one request on Qt's connection,
//   UngrabKeyboard through libxcb or the inhibitor's destroy through
//   libwayland, each of which serialises every request on a connection with
//   the connection's own lock, so it cannot interleave with a request Qt's
//   threads are writing.
// - The request needs no state of Qt's: X11 has one keyboard grab per
//   client, so ungrabbing names no window, and a connection that holds no
//   grab ignores it; the inhibitor is this program's own object, destroyed
//   once by whichever thread takes it first, and libwayland drops answers
//   queued for it.
// - It reads only the connection pointers, set before the thread starts or
//   before a capture is taken, and atomics. Qt's own idea of the grab (the
//   window's keyboard grab) is put right by the main thread in beat(),
//   once it answers again.
// - The thread ends before the connection can: the destructor stops and
//   joins it, and its owner (ViewerKeyboard, which the application's
//   services hold) goes before the application object closes the
//   connection.
//
// Made, used and destroyed on the main thread.
class KeyboardGrab final : public QObject
{
    Q_OBJECT

public:
    static constexpr double kWatchdogSeconds = 2.0;

    explicit KeyboardGrab(QObject* parent = nullptr);
    ~KeyboardGrab() override;
    KeyboardGrab(const KeyboardGrab&) = delete;
    KeyboardGrab& operator=(const KeyboardGrab&) = delete;

    // Whether a capture can work here: the program runs on X11 outside a
    // Wayland session, or on Wayland whose compositor offers the shortcut
    // inhibition.
    static bool available();
    // The compositor decides whether a capture is in effect (Wayland): the
    // capture counts only once answered() says so.
    static bool answeredByDesktop();

    // Captures the keyboard for `window`; true when it holds the grab (X11)
    // or asked the compositor (Wayland). Any earlier capture is released
    // first; asking again for the same window keeps the request out.
    bool grab(QWindow* window);
    void release();
    bool held() const;
    QWindow* window() const;
    // Whether the heartbeat runs or the watchdog thread is alive. For tests:
    // false again soon after the capture is released.
    bool watching() const;

signals:
    // The compositor's answer to the capture held now (Wayland only).
    void answered(bool active);

private:
    using Clock = std::chrono::steady_clock;

    // Lets go of the capture, leaving the heartbeat and the watchdog to
    // followCapture().
    void dropCapture();
    // Runs the heartbeat and the watchdog while a capture is wanted (a
    // window set, whether it holds now or waits to be taken again), and
    // stops them otherwise. False when the watchdog is needed and cannot be
    // started.
    bool followCapture();
    void beat();
    // Whether `window` has the keyboard as the window system sees it now.
    bool hasKeyboard(const QWindow& window) const;
    void watch(const std::stop_token& stop);

    QPointer<QWindow> m_window;
    QTimer m_heartbeat;
    void* m_connection = nullptr;  // xcb_connection_t*, owned by Qt
    // The Wayland form; null elsewhere.
    WaylandShortcutInhibitor* m_inhibitor = nullptr;
    std::atomic<bool> m_grabbed{false};
    std::atomic<bool> m_watchdogReleased{false};
    std::atomic<std::int64_t> m_lastBeat;
    // Joined: destroying it stops and waits for it. Asked to stop when the
    // capture goes, and joined, having ended by then, when the next capture
    // starts another.
    kit::NamedThread m_watchdog;
};

}  // namespace app
