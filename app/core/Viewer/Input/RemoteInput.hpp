#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "kit/Input/InjectedText.hpp"
#include "kit/Input/KeyMapper.hpp"
#include "kit/Input/ModifierFlags.hpp"
#include "kit/Input/PictureLayout.hpp"
#include "kit/Input/ViewerShortcut.hpp"
#include "kit/Input/WheelAccumulator.hpp"

#include "app/core/Viewer/Input/InputSink.hpp"

namespace app {

// The input half of the remote view, free of any toolkit: decides which
// pointer, wheel and key events go to the remote computer, in which
// coordinates, which keys are sent as keys and which as typed text, and
// which key combinations the viewer keeps as its own shortcuts.
//
// Pointer positions are view points; `layout` is where the picture lies in
// the view (nothing while there is no picture). Plain moves are sent only
// over the picture, once per remote pixel; a drag whose button was pressed
// inside the picture keeps sending positions clamped to the picture's edge.
// A press goes to the position it is at, a move there first where needed; a
// button is released remotely only when its press was sent.
//
// The view owns one and calls it on the main thread only.
class RemoteInput
{
public:
    struct KeyEvent
    {
        enum class Kind
        {
            down,
            up,
            // A modifier key went down or up; `modifiers` are those after it.
            modifierChange,
        };

        Kind kind = Kind::down;
        // The Mac key code of the key.
        std::uint16_t code = 0;
        // What the key typed (UTF-8); nothing for a key-up.
        std::optional<std::string> characters;
        // What the key gives with no modifier but Shift.
        std::optional<std::string> textWithoutModifiers;
        kit::ModifierFlags modifiers;
        // A key-down repeated by holding the key.
        bool repeat = false;
        // Posted by another program rather than typed on a keyboard.
        bool posted = false;
        // For an Option key going down: it selects characters on the local
        // layout (AltGr, the third or fifth level) rather than being a plain
        // Alt, so with characters typed as text it is held back while it may
        // only be composing one.
        bool choosesCharacters = true;
    };

    using OnShortcut = std::function<void(kit::ViewerShortcut)>;

    explicit RemoteInput(std::shared_ptr<InputSink> sink);

    // A new session's sink; the first move afterwards is always sent.
    void attach(std::shared_ptr<InputSink> sink);

    kit::KeyMapper& mapper() { return m_mapper; }
    const kit::InjectedText& injected() const { return m_injected; }
    void setOnShortcut(OnShortcut handler) { m_onShortcut = std::move(handler); }

    bool sendsInput() const { return m_sendsInput; }
    // Switching input off forgets the held keys (without sending their
    // releases: the caller has sent them, or there is no link), the pressed
    // buttons and the last position sent. Returns whether the value changed.
    bool setSendsInput(bool on);

    // A pointer move; `dragging` while a button is held.
    void move(const std::optional<kit::PictureLayout>& layout, kit::ViewPoint point, bool dragging);
    // The pointer left the view. While it is away the remote pointer may be
    // moved by others, so the first move afterwards is always sent.
    void pointerLeft();
    // A button press or release of local button `buttonNumber` (0 primary,
    // 1 secondary, 2 middle, 3 and 4 the side buttons). A press moves the
    // remote pointer there first unless the last move sent did: a tap, or a
    // click right after the pointer came in, may bring no move of its own.
    // Returns true for a press that was sent: the view then takes the
    // keyboard.
    bool button(const std::optional<kit::PictureLayout>& layout, kit::ViewPoint point,
                int buttonNumber, bool down, kit::ModifierFlags modifiers);
    // The local buttons held as a pointer event says, before its own press
    // or release: a button whose press was sent and that is no longer held
    // lost its release (let go over another window, or during another
    // program's grab). It is released remotely at `point`, clamped into the
    // picture, and counts as up from then on, so it drags nothing further.
    void buttonsHeld(const std::optional<kit::PictureLayout>& layout, kit::ViewPoint point,
                     const std::set<int>& held);
    // A wheel event: deltas in lines (or pixels when `precise`). False while
    // input is off: the event is the view's to scroll with. True otherwise,
    // also when it was dropped (outside the picture).
    bool wheel(const std::optional<kit::PictureLayout>& layout, kit::ViewPoint point, double deltaX,
               double deltaY, bool precise, bool inverted);
    // A key event. True when it was used (sent, or taken as a viewer
    // shortcut) and must go no further; false when it was not touched.
    // `layoutText` gives what the key types under the current layout with
    // the event's modifiers; it is asked only for posted keys.
    bool handleKey(const KeyEvent& event, const kit::InjectedText::LayoutText& layoutText);
    // Whether handleKey() would send this key-down to the remote computer
    // (input is on and it is no viewer shortcut); its characters need not be
    // set yet.
    bool sendsKey(const KeyEvent& event) const;

    const std::set<std::uint8_t>& pressedButtons() const { return m_pressedButtons; }
    const std::optional<kit::WirePoint>& lastMoveSent() const { return m_lastMoveSent; }

private:
    // Sends a move to `wire`, unless the last move sent went there.
    void moveTo(kit::WirePoint wire);

    std::shared_ptr<InputSink> m_sink;
    kit::KeyMapper m_mapper;
    kit::InjectedText m_injected;
    kit::WheelAccumulator m_wheel;
    OnShortcut m_onShortcut;
    bool m_sendsInput = true;
    std::set<std::uint8_t> m_pressedButtons;
    std::optional<kit::WirePoint> m_lastMoveSent;
};

}  // namespace app
