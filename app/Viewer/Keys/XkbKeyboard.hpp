#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "app/Viewer/Keys/KeyboardLayout.hpp"

struct xcb_connection_t;
struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace app {

// The keyboard of the application's X connection, through xkbcommon on Qt's
// own connection: the keymap and state of the core keyboard, kept current
// from the XKB events Qt's connection receives (a new keymap, a changed
// layout, the lock and modifier state). With XInput2 it also watches the raw
// key events of the XTEST keyboard, the device through which programs post
// key events, so that a posted key event is told from a typed one; without
// XInput2 no event counts as posted.
//
// Made on the main thread (KeyboardFactory::make()) once the application
// object exists, and destroyed before it; while it lives it filters the
// application's native events.
class XkbKeyboard final : public QObject, public QAbstractNativeEventFilter, public KeyboardLayout
{
public:
    // Nothing when Qt does not run on X11 or the X server lacks XKB.
    static std::unique_ptr<XkbKeyboard> create();
    ~XkbKeyboard() override;

    bool capsLock() const override;
    bool capsLockAfter(const QKeyEvent& event) const override;
    kit::ModifierFlags heldBefore(const QKeyEvent& event) const override;
    std::optional<std::string> layoutText(quint32 scanCode, bool shift, bool capsLock,
                                          bool thirdLevel) const override;
    bool posted(const QKeyEvent& event) override;

    // Whether posted key events can be recognised (XInput2 and an XTEST
    // keyboard were found).
    bool recognisesPosted() const { return m_xtestKeyboard.has_value(); }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    struct Deleters;
    struct RawKey
    {
        std::uint32_t keyCode = 0;
        std::uint32_t time = 0;
        bool press = false;
    };

    explicit XkbKeyboard(xcb_connection_t* connection);
    bool setUp();
    void loadKeymap();
    void watchPostedKeys();
    std::uint32_t thirdLevelMask() const;

    xcb_connection_t* const m_connection;
    std::int32_t m_device = -1;
    std::uint8_t m_xkbEventBase = 0;
    std::uint8_t m_xinputOpcode = 0;
    std::optional<std::uint16_t> m_xtestKeyboard;
    std::unique_ptr<xkb_context, void (*)(xkb_context*)> m_context;
    std::unique_ptr<xkb_keymap, void (*)(xkb_keymap*)> m_keymap;
    std::unique_ptr<xkb_state, void (*)(xkb_state*)> m_state;
    // Raw key events of the XTEST keyboard not yet matched with their core
    // event; the raw event of a key event arrives just before it.
    std::deque<RawKey> m_postedKeys;
};

}  // namespace app
