#pragma once

#include <string_view>

namespace app {

// The process's one capture of system shortcuts (Alt+Tab, Super, Ctrl+Alt
// keys and the like) for the viewer windows with Send shortcuts on. On X11 it
// is a keyboard grab of the active viewer window; where the desktop offers no
// such grab, start() fails and the window explains why.
//
// At most one window, the target, receives captured keys; capturing is
// enabled only while there is a target. The windows decide the target with
// updateTarget(). Main thread only.
class ShortcutTap
{
public:
    // A viewer window's identity; never dereferenced.
    using Target = const void*;

    // What a window knows of itself when the target is chosen.
    struct WindowFacts
    {
        bool sendShortcuts = false;
        bool active = false;      // the window has the keyboard focus
        bool finished = false;    // tearing down or closed
        bool sendsInput = false;  // neither view-only nor reconnecting
        bool dialogShown = false;
        bool minimized = false;
    };

    // What a window must do after updateTarget().
    enum class Step
    {
        // Capturing no longer works here: turn Send shortcuts off in this
        // window (the stored choice stays), then stop the tap unless another
        // window still wants it.
        turnOff,
        took,      // this window is the target
        released,  // this window is not (or no longer) the target
    };

    // What a viewer window says when Send shortcuts cannot work here.
    static constexpr std::string_view kExplainTitle =
        "Tollivane can send shortcuts only in an X11 session";
    static constexpr std::string_view kExplainText =
        "To send Super+Tab, the Super key and other system shortcuts to the remote computer, "
        "sign in to an X11 session of your desktop (the sign-in screen offers the session "
        "types), then turn on Send shortcuts again.\n\n"
        "In a Wayland session the desktop keeps these shortcuts for itself; the viewer sends "
        "the other keys as usual.";

    // `available` says whether capturing can work here (X11).
    explicit ShortcutTap(bool available) : m_available(available) {}

    // Starts capturing; true when it runs afterwards (also when it already
    // ran). Fails, changing nothing, where capturing cannot work.
    bool start();
    // Stops capturing and forgets the target.
    void stop();
    bool running() const { return m_running; }
    bool available() const { return m_available; }
    // Capturing cannot work any more (the desktop took it away).
    void setAvailable(bool available);

    Target target() const { return m_target; }
    // Keys are captured: running, with a target, where it can work.
    bool enabled() const { return m_running && m_target != nullptr && m_available; }

    // Chooses whether `window` is the target, given its facts: the active
    // window with Send shortcuts on, not finished, sending input, with no
    // dialog and not minimised takes it; any other clears the target only
    // when it is itself the target (another window's stays).
    Step updateTarget(Target window, const WindowFacts& facts);

private:
    bool m_available;
    bool m_running = false;
    Target m_target = nullptr;
};

}  // namespace app
