#pragma once

#include <memory>
#include <optional>
#include <string>

#include "kit/Util/MainExecutor.hpp"
#include "kit/Util/Observable.hpp"

namespace app {

class ViewerState;

// Full screen of one viewer window, and the disconnected message that waits
// for it.
//
// The window is in one mode at a time (Mode: windowed, entering, full
// screen, leaving) with one time-out: the window manager may confirm a
// change late or never, and a change not confirmed within kTimeout is judged
// by the window's state then, as done or failed. In every mode but windowed
// the content is laid out for full screen (Flags::fullScreen), from the
// request until a change ends windowed. Entering shows the hint for
// kHintSeconds and hides the toolbar, which the pointer then reveals at the
// top edge. The keyboard shows it too: in full screen it shows while one of
// its controls has the window's focus (Tab reaches them while the keys stay
// here), whatever the pointer does, and hides when the focus leaves it,
// unless the pointer or an open menu keeps it.
//
// A disconnect (disconnected()) waits for a change under way to end. With a
// reason it is a message: shown at once when windowed, else after the window
// left full screen (or failed to). Without one the window just closes. The
// Ending says where that is.
//
// The flow drives its window through Window (the window controller) and
// sets the state's flags. Main thread only. A time-out holds the window
// weakly: it acts only while the window's owner lives. stop() and the
// destructor cancel both timers.
class FullScreenFlow final
{
public:
    enum class Mode
    {
        windowed,
        entering,
        fullScreen,
        leaving
    };

    // The window as the flow drives it.
    class Window
    {
    public:
        virtual ~Window() = default;
        // Asks the window manager to enter or leave full screen.
        virtual void requestFullScreen(bool on) = 0;
        // Whether the window is in full screen as far as it knows now.
        virtual bool isFullScreen() const = 0;
        // The session ended with no message: the window closes, logged.
        virtual void closeAtSessionEnd() = 0;
        // The session ended with `reason`, whose message follows: logged,
        // and the window's dialogs end.
        virtual void prepareDisconnected(const std::string& reason) = 0;
        // The disconnected message with `reason`.
        virtual void showDisconnected(const std::string& reason) = 0;
    };

    // What the window's content shows of full screen (ViewerState's flags).
    struct Flags
    {
        kit::Observable<bool>& fullScreen;
        kit::Observable<bool>& toolbarShown;
        kit::Observable<bool>& hintShown;
        kit::Observable<bool>& menuOpen;
    };
    static Flags flagsOf(ViewerState& state);

    // How long a change may wait for the window manager, and how long the
    // hint shows.
    static constexpr double kTimeout = 2.0;
    static constexpr double kHintSeconds = 3.5;

    FullScreenFlow(const std::shared_ptr<Window>& window, Flags flags,
                   std::shared_ptr<kit::MainExecutor> executor);
    ~FullScreenFlow();
    FullScreenFlow(const FullScreenFlow&) = delete;
    FullScreenFlow& operator=(const FullScreenFlow&) = delete;

    Mode mode() const { return m_mode; }
    bool inTransition() const { return m_mode == Mode::entering || m_mode == Mode::leaving; }

    // Enters or leaves; nothing during a change or once stopped.
    void toggle();
    // The window manager's report that the window is (or is not) in full
    // screen now. Only the state the change heads for ends it early;
    // anything else waits for the time-out.
    void reported(bool on);
    // The pointer in full screen: near the top edge, or leaving across it,
    // it reveals the toolbar (viewerGeometry::revealToolbar).
    void pointerMoved(double distanceBelowTop);
    void pointerExited(bool acrossTopEdge);
    // Whether the window's keyboard focus is at one of the toolbar's
    // controls, told at each change, in full screen or not; also just
    // before Tab moves it there from the picture, so that the controls
    // show for it.
    void toolbarFocus(bool focused);
    // The session ended with `reason` (empty: no message). Only the first
    // end counts.
    void disconnected(const std::string& reason);
    // The window tears down: the timers stop and no change starts. A late
    // report still ends a change under way.
    void stop();

private:
    // Shows or hides the toolbar for the pointer `distanceBelowTop` below
    // the top edge (viewerGeometry::revealToolbar), `held` by an open menu
    // or a focused control.
    void revealFor(double distanceBelowTop, bool held);
    // Where a disconnect is: none yet; held until the change under way ends
    // (not logged yet); logged and waiting for the window to leave full
    // screen; shown. Its reason is m_endReason.
    enum class Ending
    {
        none,
        held,
        afterLeaving,
        shown
    };

    void changeEnded(bool fullScreenNow);
    void takeHeld();
    void end(const std::string& reason);
    void showHint();

    Window& m_window;
    // Held by the time-outs: they act only while it lives.
    const std::weak_ptr<Window> m_alive;
    const Flags m_flags;
    const std::shared_ptr<kit::MainExecutor> m_executor;
    Mode m_mode = Mode::windowed;
    Ending m_ending = Ending::none;
    std::string m_endReason;
    bool m_stopped = false;
    bool m_toolbarFocus = false;
    // How far below the top edge the pointer last moved; none before it has.
    std::optional<double> m_pointerDistance;
    // The time-out of the change under way.
    kit::TimerHandle m_timer;
    kit::TimerHandle m_hintTimer;
};

}  // namespace app
