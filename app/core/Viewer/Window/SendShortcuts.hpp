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

private:
    void set(bool on);
    // On or off in the state and the view's key mapper; the window that
    // captures is left as it is.
    void apply(bool on);

    ViewerState& m_state;
    const std::shared_ptr<kit::SettingsStore> m_store;
    ShortcutCapture& m_capture;
    WindowInput* m_input = nullptr;
    WindowPresentation* m_presentation = nullptr;
    bool m_finished = false;
};

}  // namespace app
