#pragma once

#include <string_view>
#include <vector>

namespace app {

// The process's one capture of system shortcuts (Alt+Tab, Super, Ctrl+Alt
// keys and the like) for the viewer windows with Send shortcuts on. On X11 it
// is a keyboard grab of the active viewer window, in effect at once; on
// native Wayland the compositor's shortcut inhibition for the window, in
// effect once the compositor answers so (answeredByDesktop(), answered()).
// Where the desktop offers neither, start() fails and the window explains
// why.
//
// At most one window, the target, receives captured keys; capturing is
// enabled only while there is a target. The capture arbitrates between the
// windows that joined it: a window states its facts with updateTarget(), and
// the capture tells the windows concerned to capture or give the keys back,
// so a window never reaches another one for it. updateTarget() holds the one
// rule of who captures (Send shortcuts on, the active window, sending input,
// no dialog up, not minimised): a window keeps no rule of its own and its
// keyboard grab follows what it is told. It stops once no window wants it.
// Main thread only; a window leaves before it goes.
class ShortcutCapture
{
public:
    // A viewer window as the capture arbitrates between them.
    class Window
    {
    public:
        // Takes system shortcuts for the remote computer (the keyboard
        // grab) or gives them back.
        virtual void setShortcutCapture(bool on) = 0;
        // Send shortcuts is on in the window (or asked for), which is not
        // finished.
        virtual bool wantsShortcuts() const = 0;
        // The desktop's answer to the window's capture: in effect, or not
        // (refused, or taken back).
        virtual void captureAnswered(bool active) = 0;

    protected:
        ~Window() = default;
    };
    using Target = const Window*;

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

    // What updateTarget() did.
    enum class Step
    {
        // Capturing no longer works here: the window gave the keys back and
        // must turn Send shortcuts off (the stored choice stays), then call
        // stopUnlessWanted().
        turnOff,
        took,      // the window is the target
        released,  // the window is not (or no longer) the target
    };

    // What a viewer window says when Send shortcuts cannot work here.
    static constexpr std::string_view kExplainTitle =
        "Tollivane can't send shortcuts in this session";
    static constexpr std::string_view kExplainText =
        "To send Super+Tab, the Super key and other system shortcuts to the remote computer, "
        "Tollivane needs an X11 session, or a Wayland desktop that lets programs take its "
        "shortcuts with Tollivane running on Wayland itself rather than through XWayland. "
        "Then turn on Send shortcuts again.\n\n"
        "Here the desktop keeps these shortcuts for itself; the viewer sends the other keys as "
        "usual.";

    // `available` says whether capturing can work here (X11, or a native
    // Wayland compositor that lets a surface inhibit its shortcuts).
    explicit ShortcutCapture(bool available) : m_available(available) {}

    // Starts capturing; true when it runs afterwards (also when it already
    // ran). Fails, changing nothing, where capturing cannot work.
    bool start();
    // Stops capturing and forgets the target.
    void stop();
    // Stops unless a window that joined still wants it.
    void stopUnlessWanted();
    bool wanted() const;
    bool running() const { return m_running; }
    bool available() const { return m_available; }
    // Capturing cannot work any more (the desktop took it away).
    void setAvailable(bool available);
    // The desktop decides whether a capture is in effect and answers
    // (Wayland); a window's Send shortcuts turns on only on that answer.
    void setAnsweredByDesktop(bool answered) { m_answeredByDesktop = answered; }
    bool answeredByDesktop() const { return m_answeredByDesktop; }
    // The desktop's answer to the capture of the target (none: dropped).
    void answered(bool active);

    Target target() const { return m_target; }
    // Keys are captured: running, with a target, where it can work.
    bool enabled() const { return m_running && m_target != nullptr && m_available; }

    // A viewer window opened, or left (closed): one that leaves is no
    // target any more, and capturing stops unless another window wants it.
    void join(Window& window);
    void leave(const Window& window);

    // Chooses whether `window` is the target, given its facts: the active
    // window with Send shortcuts on, not finished, sending input, with no
    // dialog and not minimised takes it, and the target before it (another
    // window that joined) gives the keys back whatever it knows yet; any
    // other gives them back when it is itself the target (another window's
    // stay). The window that takes it captures while enabled().
    Step updateTarget(Window& window, const WindowFacts& facts);

private:
    bool m_available;
    bool m_answeredByDesktop = false;
    bool m_running = false;
    Window* m_target = nullptr;
    std::vector<Window*> m_windows;
};

}  // namespace app
