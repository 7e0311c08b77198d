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
// One window at a time wants the capture: window() names it from grab()
// until release(), whether or not it holds now. On X11 the grab is taken
// only while the X server's input focus lies in that window's frame: the
// focus Qt reports may be old (after a stall the event queue still holds
// the person's moves between windows), and a grab taken for a window
// without the focus makes the server report the focus moving to it and,
// when it ends, back, which Qt reads as the person's own moves. Two viewers
// each taking the grab on such a report took it from each other for good.
// So a window takes the grab on its own behalf only, when the person is in
// it; a grab that fails there (another client holds the keyboard a moment,
// as i3 does while its own focus key is down) is tried again soon, then
// at each heartbeat, until it holds or the window releases it, and a window
// whose focus is elsewhere looks again at each heartbeat. On Wayland the
// compositor decides, and answered() carries its decision: the window's
// Send shortcuts shows on only once it is active.
//
// While a capture is held no other program gets a key. X11 lifts a grab
// only when the grabbing connection asks; a Wayland compositor keeps its
// shortcuts away from the surface while it has the keyboard. A main thread
// that hangs while capturing would freeze the desktop's keyboard, so a
// watchdog thread releases the capture once the main thread's answer is
// kWatchdogSeconds overdue. A pop-up open meanwhile (a menu, a picker's
// list) holds the keyboard and the pointer for Qt on X11, on the same
// connection: the watchdog lifts both grabs then, whoever took them, and the
// main thread, answering again, closes the pop-ups, which no longer have
// the keys they were opened with. As soon as the main thread answers the
// capture is taken again for the same window, under the rule above: held()
// and window() report the capture once it holds again.
//
// The main thread's heartbeat and the watchdog run only from a capture
// wanted, or a pop-up opened, until it is released or closed: a program
// that captures nothing is not woken by them. While they run they wake the
// program about 1.4 times a second.
//
// Why the watchdog may release the capture from its own thread:
// - It touches no Qt object. It sends requests on Qt's connection,
//   UngrabKeyboard (and UngrabPointer while a pop-up is open) through libxcb
//   or the inhibitor's destroy through libwayland, each of which serialises every request on a
//   connection with the connection's own lock, so it cannot interleave with a request Qt's threads
//   are writing.
// - The request needs no state of Qt's: X11 has one keyboard grab and one
//   pointer grab per client, so ungrabbing names no window, and a
//   connection that holds no grab ignores it; the inhibitor is this program's own object, destroyed
//   once by whichever thread takes it first, and libwayland drops answers
//   queued for it.
// - It reads only the connection pointers, set before the thread starts or
//   before a capture is taken, and atomics. Qt's own idea of the grab (the
//   window's keyboard grab, its pop-up's) is put right by the main thread
//   in beat(), once it answers again.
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

    // `window` wants the capture; true when it holds the grab now (X11) or
    // asked the compositor (Wayland). Any other window's capture is released
    // first; asking again for the same window keeps the request out, or
    // tries the grab again. A grab not taken now is taken later, as above,
    // until release().
    bool grab(QWindow* window);
    void release();
    bool held() const;
    // The window that wants the capture, whether it holds it now or not.
    QWindow* window() const;
    // A pop-up opened, or the last one closed (ViewerInputFilter tells).
    void popupsOpen(bool open);
    // Whether the heartbeat runs or the watchdog thread is alive. For tests:
    // false again soon after the capture is released.
    bool watching() const;

signals:
    // The compositor's answer to the capture held now (Wayland only).
    void answered(bool active);

private:
    using Clock = std::chrono::steady_clock;

    // Where the X server's input focus is, as against a window of ours.
    enum class Focus
    {
        inWindow,   // in the window's frame
        elsewhere,  // in another top-level window
        unknown,    // not on a window (None, PointerRoot), or not on X11
    };

    // Takes the capture for window() where the rule above allows it.
    bool take();
    // Lets go of the capture, leaving the heartbeat and the watchdog to
    // followCapture().
    void dropCapture();
    // Runs the heartbeat and the watchdog while a capture is wanted (a
    // window set, whether it holds now or waits to be taken) or a pop-up is
    // open, and stops them otherwise. False when the watchdog is needed and
    // cannot be started.
    bool followCapture();
    void beat();
    Focus focusOf(const QWindow& window) const;
    void watch(const std::stop_token& stop);

    QPointer<QWindow> m_window;
    QTimer m_heartbeat;
    // A grab refused while the window has the focus: tried again soon, a
    // few times since the window asked.
    QTimer m_retry;
    int m_retries = 0;
    void* m_connection = nullptr;  // xcb_connection_t*, owned by Qt
    // The Wayland form; null elsewhere.
    WaylandShortcutInhibitor* m_inhibitor = nullptr;
    std::atomic<bool> m_grabbed{false};
    std::atomic<bool> m_popupsOpen{false};
    std::atomic<bool> m_watchdogReleased{false};
    std::atomic<std::int64_t> m_lastBeat;
    // Joined: destroying it stops and waits for it. Asked to stop when the
    // capture goes, and joined, having ended by then, when the next capture
    // starts another.
    kit::NamedThread m_watchdog;
};

}  // namespace app
