/*
 * Turns the view's pointer, wheel and key events into wire input on an InputSink, and sends them
 * only while sending input is on. It keeps the wire buttons it has pressed, the last move it sent,
 * a key mapper, a wheel accumulator and the injected-text state, so releases, repeated moves and
 * typed text stay consistent across events. Viewer shortcuts are matched before any key goes out.
 */
#include "app/core/Viewer/Input/RemoteInput.hpp"

#include <utility>

#include "kit/Input/MouseButtonMap.hpp"

namespace app {
namespace {

// The Mac virtual key code of V. isPaste also accepts the unmodified text "v" or "V", so a layout
// that puts V on another key still counts as a paste.
constexpr std::uint16_t kMacKeyV = 9;

bool isPaste(const RemoteInput::KeyEvent& event)
{
    if (!event.modifiers.containsAny({kit::Modifier::control, kit::Modifier::command})) {
        return false;
    }
    return event.code == kMacKeyV || event.textWithoutModifiers == "v" ||
           event.textWithoutModifiers == "V";
}

}  // namespace

RemoteInput::RemoteInput(std::shared_ptr<InputSink> sink) : m_sink(std::move(sink)) {}

void RemoteInput::attach(std::shared_ptr<InputSink> sink)
{
    m_sink = std::move(sink);
    // A new sink has seen no move yet, so the next move is sent even if it repeats the last
    // position.
    m_lastMoveSent.reset();
}

bool RemoteInput::setSendsInput(bool on)
{
    if (on == m_sendsInput) {
        return false;
    }
    m_sendsInput = on;
    // The mapper lets go of every key it holds, but its output is dropped rather than sent.
    // Buttons and the last move are forgotten as well, so later releases of those buttons are
    // ignored.
    if (!on) {
        (void)m_mapper.releaseAll(false);
        m_pressedButtons.clear();
        m_lastMoveSent.reset();
    }
    return true;
}

void RemoteInput::move(const std::optional<kit::PictureLayout>& layout, kit::ViewPoint point,
                       bool dragging)
{
    if (!m_sendsInput || !layout) {
        return;
    }
    // While a button is held during a drag, the pixel check is skipped, so moves keep going out
    // when the pointer leaves the picture.
    const bool clamped = dragging && !m_pressedButtons.empty();
    if (!clamped && !layout->pixel(point)) {
        return;
    }
    moveTo(layout->wire(point));
}

void RemoteInput::moveTo(kit::WirePoint wire)
{
    // Repeated positions are dropped; pointerLeft and attach clear m_lastMoveSent, so the next
    // move after either one is always sent.
    if (wire == m_lastMoveSent) {
        return;
    }
    m_lastMoveSent = wire;
    m_sink->mouseMove(wire.nx, wire.ny);
}

void RemoteInput::pointerLeft() { m_lastMoveSent.reset(); }

bool RemoteInput::button(const std::optional<kit::PictureLayout>& layout, kit::ViewPoint point,
                         int buttonNumber, bool down, kit::ModifierFlags modifiers)
{
    const std::optional<std::uint8_t> wireButton = kit::MouseButtonMap::wireButton(buttonNumber);
    if (!m_sendsInput || !layout || !wireButton) {
        return false;
    }
    if (down) {
        if (!layout->pixel(point)) {
            return false;
        }
        m_pressedButtons.insert(*wireButton);
        const kit::WirePoint wire = layout->wire(point);
        moveTo(wire);
        // The order matters: first the move to the press point, then the mapper's output for the
        // press's modifiers, then the button itself, so the remote side has the position and
        // modifiers before the press.
        m_sink->send(m_mapper.pointerPressed(modifiers));
        m_sink->mouseButton(*wireButton, true, wire.nx, wire.ny);
        return true;
    }
    // A release of a button this never sent down, or one forgotten when input was turned off, is
    // not sent.
    if (m_pressedButtons.erase(*wireButton) == 0) {
        return false;
    }
    const kit::WirePoint wire = layout->wire(point);
    m_sink->mouseButton(*wireButton, false, wire.nx, wire.ny);
    // Only an accepted press returns true; a release always gives false.
    return false;
}

void RemoteInput::buttonsHeld(const std::optional<kit::PictureLayout>& layout, kit::ViewPoint point,
                              const std::set<int>& held)
{
    std::set<std::uint8_t> stillHeld;
    for (const int number : held) {
        if (const auto wire = kit::MouseButtonMap::wireButton(number)) {
            stillHeld.insert(*wire);
        }
    }
    // Each button that the system no longer reports as held gets a release at the current point.
    // Without a layout it is only forgotten, and no release is sent.
    for (auto it = m_pressedButtons.begin(); it != m_pressedButtons.end();) {
        if (stillHeld.contains(*it)) {
            ++it;
            continue;
        }
        const std::uint8_t lost = *it;
        it = m_pressedButtons.erase(it);
        if (layout) {
            const kit::WirePoint wire = layout->wire(point);
            m_sink->mouseButton(lost, false, wire.nx, wire.ny);
        }
    }
}

bool RemoteInput::wheel(const std::optional<kit::PictureLayout>& layout, kit::ViewPoint point,
                        double deltaX, double deltaY, bool precise, bool inverted)
{
    if (!m_sendsInput) {
        return false;
    }
    // With no picture under the pointer the result is still true; only input being off gives
    // false.
    if (!layout || !layout->pixel(point)) {
        return true;
    }
    const kit::WirePoint wire = layout->wire(point);
    // Every step that m_wheel.add returns for these deltas is sent at the same wire point.
    for (const kit::WheelStep& step : m_wheel.add(deltaX, deltaY, precise, inverted)) {
        m_sink->wheel(step.delta, step.horizontal, wire.nx, wire.ny);
    }
    return true;
}

bool RemoteInput::sendsKey(const KeyEvent& event) const
{
    return m_sendsInput &&
           !kit::matchViewerShortcut(event.code, event.textWithoutModifiers, event.modifiers);
}

bool RemoteInput::handleKey(const KeyEvent& event, const kit::InjectedText::LayoutText& layoutText)
{
    switch (event.kind) {
        case KeyEvent::Kind::modifierChange:
            if (!m_sendsInput) {
                return false;
            }
            m_sink->send(
                m_mapper.modifierChanged(event.code, event.modifiers, event.choosesCharacters));
            return true;
        case KeyEvent::Kind::up:
            if (!m_sendsInput) {
                return false;
            }
            // When m_injected.keyUp returns true, the mapper is not given the release.
            if (!m_injected.keyUp(event.code, event.posted)) {
                m_sink->send(m_mapper.key(event.code, false, std::nullopt, event.modifiers));
            }
            return true;
        case KeyEvent::Kind::down:
            break;
    }
    // Shortcuts are checked before the input-off test, so they still fire while input is not being
    // sent. A first press releases every remote key the mapper holds before the shortcut runs;
    // repeats do nothing but still return true.
    if (const auto shortcut =
            kit::matchViewerShortcut(event.code, event.textWithoutModifiers, event.modifiers)) {
        if (!event.repeat) {
            m_sink->send(m_mapper.releaseAll(true));
            if (m_onShortcut) {
                m_onShortcut(*shortcut);
            }
        }
        return true;
    }
    if (!m_sendsInput) {
        return false;
    }
    if (isPaste(event)) {
        m_sink->checkClipboard();
    }
    // When m_injected gives text, it is sent as typed text with the event's modifiers. Otherwise
    // the key itself goes through the mapper with its characters.
    const std::optional<std::string> typed =
        m_injected.keyDown(event.code, event.characters, event.modifiers, event.posted, layoutText);
    if (typed) {
        m_sink->send(m_mapper.type(*typed, event.modifiers));
    } else {
        m_sink->send(m_mapper.key(event.code, true, event.characters, event.modifiers));
    }
    return true;
}

}  // namespace app
