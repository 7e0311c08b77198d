#pragma once

#include <memory>

#include "app/core/Viewer/Window/ShortcutCapture.hpp"

namespace kit {
class SettingsStore;
}  // namespace kit

namespace app {

class ViewerState;
class WindowInput;
class WindowPresentation;

// Send shortcuts in one viewer window: the toolbar's toggle, the choice
// stored for new viewers, and the window's part in the capture the viewers
// share. Turning it on needs the shared capture to start, else the window
// explains why not; the state's flag and the picture view's key mapper
// follow it. The window states its facts to the shared capture (update()), which picks
// the window that captures and tells it (ShortcutCapture).
//
// Where the desktop answers for the capture (Wayland), turning it on asks
// first: the window wants the capture and takes it when it can, and the
// state shows Send shortcuts on (and the choice is stored) only once the
// desktop reports the capture in effect. A refusal leaves it off. Once on,
// a report that the desktop took its shortcuts back shows it off again and
// the window asks anew the next time it captures.
//
// Made with the window controller, which joins it to the shared capture with its list;
// the window is attached later. Main thread only.
class SendShortcuts final : public ShortcutCapture::Window
{
public:
    SendShortcuts(ViewerState& state, std::shared_ptr<kit::SettingsStore> store,
                  ShortcutCapture& capture);

    // The window's input and presentation, which must outlive this.
    void attach(WindowInput& input, WindowPresentation& presentation);
    // The window tears down: it wants no capture any more.
    void finish() { m_finished = true; }

    // The toolbar's toggle; the choice is stored.
    void toggle();
    // Follows the stored choice: on where the shared capture starts (a
    // window that sends them already changes nothing); off turns it off in
    // this window without storing it again.
    void takeStored();
    // States the window's facts to the shared capture: the active window with Send
    // shortcuts on that sends input, with no dialog up and not minimised,
    // captures. Where capturing stopped working it turns off here (the
    // stored choice stays).
    void update();

    // ShortcutCapture::Window
    void setShortcutCapture(bool on) override;
    bool wantsShortcuts() const override;
    void captureAnswered(bool active) override;

private:
    void set(bool on);
    // Wants the capture and waits for the desktop's answer; `store` stores
    // the choice once it is on.
    void ask(bool store);
    // On or off in the state and the view's key mapper; the window that
    // captures is left as it is.
    void apply(bool on);

    ViewerState& m_state;
    const std::shared_ptr<kit::SettingsStore> m_store;
    ShortcutCapture& m_capture;
    WindowInput* m_input = nullptr;
    WindowPresentation* m_presentation = nullptr;
    bool m_finished = false;
    // Send shortcuts is asked for and waits for the desktop's answer.
    bool m_asked = false;
    bool m_storeWhenOn = false;
};

}  // namespace app
