/*
 * Keeps an xkbcommon keymap and state for the X core keyboard on Qt's own connection and answers
 * layout questions from them. create() builds the object, setUp() enables XKB and loads the
 * keymap, and watchPostedKeys() may select XInput2 raw key events of the XTEST keyboard. Once
 * installed as a native event filter, nativeEventFilter() reloads the keymap on keymap
 * notifications, copies modifier and group state into m_state, and queues raw XTEST keys in
 * m_postedKeys. posted() later consumes that queue to match a QKeyEvent with its raw event. The
 * modifier and Caps Lock answers about a single event come from the event's own native state, not
 * from m_state.
 */
#include "app/Viewer/Keys/XkbKeyboard.hpp"

#include <xcb/xcb.h>
#include <xcb/xinput.h>
// The XKB protocol header names a field `explicit`, which C++ reserves.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <array>
#include <cstdlib>
#include <string_view>

#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <QtGui/qguiapplication_platform.h>

namespace app {
namespace {

// Core modifier bits of an X key event's state.
constexpr quint32 kShiftMask = XCB_MOD_MASK_SHIFT;
constexpr quint32 kLockMask = XCB_MOD_MASK_LOCK;
constexpr quint32 kControlMask = XCB_MOD_MASK_CONTROL;
// heldBefore() reads these fixed core bits; Mod5, the level-3 bit, is counted alongside Alt.
constexpr quint32 kAltMask = XCB_MOD_MASK_1;
constexpr quint32 kSuperMask = XCB_MOD_MASK_4;
constexpr quint32 kLevelThreeMask = XCB_MOD_MASK_5;

// The evdev code of AltGr (KEY_RIGHTALT) as an X key code.
constexpr xkb_keycode_t kAltGrKeyCode = 100 + 8;
// Caps Lock's evdev code (KEY_CAPSLOCK) with the same offset of 8.
constexpr xkb_keycode_t kCapsLockKeyCode = 58 + 8;

// How many unmatched posted key events are kept.
constexpr std::size_t kMaxPostedKeys = 32;

// Compared with the end of each device name, so any prefix before it is allowed.
constexpr std::string_view kXtestKeyboardSuffix = "XTEST keyboard";

// libxcb allocates replies with malloc and they are released with free(), which this deleter does
// for ReplyPtr.
template <class Reply>
struct FreeReply
{
    void operator()(Reply* reply) const { std::free(reply); }
};
template <class Reply>
using ReplyPtr = std::unique_ptr<Reply, FreeReply<Reply>>;

}  // namespace

// Returns null, with no filter installed, unless Qt runs as an X11 application with a connection
// and setUp() succeeds; the filter is installed only after setup, so it never sees a half-built
// object.
std::unique_ptr<XkbKeyboard> XkbKeyboard::create()
{
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (application == nullptr) {
        return nullptr;
    }
    auto* x11 = application->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || x11->connection() == nullptr) {
        return nullptr;
    }
    // Built with new because the constructor is private, out of make_unique's reach.
    std::unique_ptr<XkbKeyboard> keyboard(new XkbKeyboard(x11->connection()));
    if (!keyboard->setUp()) {
        return nullptr;
    }
    application->installNativeEventFilter(keyboard.get());
    return keyboard;
}

// Only stores the connection and gives each handle its unref deleter; everything that can fail
// waits for setUp().
XkbKeyboard::XkbKeyboard(xcb_connection_t* connection)
    : m_connection(connection),
      m_context(nullptr, xkb_context_unref),
      m_keymap(nullptr, xkb_keymap_unref),
      m_state(nullptr, xkb_state_unref)
{}

// Removing the filter keeps the application from calling into a destroyed object; when no
// application exists there is nothing to remove.
XkbKeyboard::~XkbKeyboard()
{
    if (QCoreApplication* application = QCoreApplication::instance()) {
        application->removeNativeEventFilter(this);
    }
}

// Fails when the server lacks XKB at the version xkbcommon-x11 needs, when no core keyboard id
// comes back, or when the first keymap or state cannot be built. The setup call also records
// m_xkbEventBase, the event code nativeEventFilter() compares with. A missing XInput2 does not
// fail setup: recognition of posted keys just stays off.
bool XkbKeyboard::setUp()
{
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
    std::uint8_t errorBase = 0;
    if (xkb_x11_setup_xkb_extension(m_connection, XKB_X11_MIN_MAJOR_XKB_VERSION,
                                    XKB_X11_MIN_MINOR_XKB_VERSION,
                                    XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, &major, &minor,
                                    &m_xkbEventBase, &errorBase) == 0) {
        return false;
    }
    m_device = xkb_x11_get_core_keyboard_device_id(m_connection);
    m_context.reset(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
    if (m_device < 0 || !m_context) {
        return false;
    }
    // loadKeymap() leaves the handles empty when it fails, so both are checked afterwards.
    loadKeymap();
    if (!m_keymap || !m_state) {
        return false;
    }
    watchPostedKeys();
    return true;
}

// Builds the new keymap and its state before replacing either, so a failed reload keeps the
// previous pair together instead of pairing a new keymap with an old state.
void XkbKeyboard::loadKeymap()
{
    std::unique_ptr<xkb_keymap, void (*)(xkb_keymap*)> keymap(
        xkb_x11_keymap_new_from_device(m_context.get(), m_connection, m_device,
                                       XKB_KEYMAP_COMPILE_NO_FLAGS),
        xkb_keymap_unref);
    if (!keymap) {
        return;  // Keeps the keymap it had.
    }
    std::unique_ptr<xkb_state, void (*)(xkb_state*)> state(
        xkb_x11_state_new_from_device(keymap.get(), m_connection, m_device), xkb_state_unref);
    // Without a state for the new keymap the old keymap stays too, so m_state always belongs to
    // m_keymap.
    if (!state) {
        return;
    }
    m_keymap = std::move(keymap);
    m_state = std::move(state);
}

// Raw key events are selected for the XTEST keyboard alone, on the root
// window: Qt's own XInput2 selections are for other devices and stay as they
// are, and core key events keep coming as before.
void XkbKeyboard::watchPostedKeys()
{
    const xcb_query_extension_reply_t* extension =
        xcb_get_extension_data(m_connection, &xcb_input_id);
    if (extension == nullptr || extension->present == 0) {
        return;
    }
    // Kept because generic events carry the opcode of the extension that sent them.
    m_xinputOpcode = extension->major_opcode;
    // XI2 requests need this version exchange first, and raw events need at least 2.0.
    ReplyPtr<xcb_input_xi_query_version_reply_t> version(xcb_input_xi_query_version_reply(
        m_connection, xcb_input_xi_query_version(m_connection, 2, 0), nullptr));
    if (!version || version->major_version < 2) {
        return;
    }
    ReplyPtr<xcb_input_xi_query_device_reply_t> devices(xcb_input_xi_query_device_reply(
        m_connection, xcb_input_xi_query_device(m_connection, XCB_INPUT_DEVICE_ALL), nullptr));
    if (!devices) {
        return;
    }
    // Stops at the first slave keyboard whose name ends in the XTEST suffix; with none found,
    // posted keys stay unrecognised.
    for (auto it = xcb_input_xi_query_device_infos_iterator(devices.get()); it.rem > 0;
         xcb_input_xi_device_info_next(&it)) {
        const xcb_input_xi_device_info_t* device = it.data;
        const std::string_view name(
            xcb_input_xi_device_info_name(device),
            static_cast<std::size_t>(xcb_input_xi_device_info_name_length(device)));
        if (device->type == XCB_INPUT_DEVICE_TYPE_SLAVE_KEYBOARD &&
            name.ends_with(kXtestKeyboardSuffix)) {
            m_xtestKeyboard = device->deviceid;
            break;
        }
    }
    if (!m_xtestKeyboard) {
        return;
    }
    // The request takes an event-mask header followed by mask_len 32-bit words; here mask_len is 1
    // and that one word sets the raw press and release bits.
    struct
    {
        xcb_input_event_mask_t head;
        std::uint32_t mask;
    } selection{{*m_xtestKeyboard, 1},
                XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE};
    // Raw events are selected on the root window, where they arrive whatever window has the focus.
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    const xcb_void_cookie_t cookie =
        xcb_input_xi_select_events_checked(m_connection, root, 1, &selection.head);
    // Checked at once: when the server refuses the selection, recognition is turned off rather
    // than waiting for events that never come.
    if (xcb_generic_error_t* error = xcb_request_check(m_connection, cookie)) {
        std::free(error);
        m_xtestKeyboard.reset();
    }
}

// Returns true for XInput2 raw key events, whatever device sent them, once an XTEST keyboard is
// watched; every other event, XKB notifications included, is read and passed on to Qt.
bool XkbKeyboard::nativeEventFilter(const QByteArray& eventType, void* message, qintptr* /*result*/)
{
    if (eventType != "xcb_generic_event_t") {
        return false;
    }
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The high bit marks events sent with SendEvent; masking it lets those match by type too.
    const std::uint8_t type = event->response_type & 0x7F;
    if (type == XCB_GE_GENERIC && m_xtestKeyboard) {
        const auto* generic = static_cast<const xcb_ge_generic_event_t*>(message);
        if (generic->extension == m_xinputOpcode &&
            (generic->event_type == XCB_INPUT_RAW_KEY_PRESS ||
             generic->event_type == XCB_INPUT_RAW_KEY_RELEASE)) {
            const auto* raw = static_cast<const xcb_input_raw_key_press_event_t*>(message);
            if (raw->sourceid == *m_xtestKeyboard) {
                // Key code, server time and direction are the three fields posted() compares.
                m_postedKeys.push_back(
                    {raw->detail, raw->time, generic->event_type == XCB_INPUT_RAW_KEY_PRESS});
                // Unmatched raw events would pile up, so once the queue exceeds kMaxPostedKeys the
                // oldest goes: with 32 kept, a 33rd push removes the first.
                if (m_postedKeys.size() > kMaxPostedKeys) {
                    m_postedKeys.pop_front();
                }
            }
            // Only this object asked for raw key events.
            return true;
        }
        return false;
    }
    // XKB sends all its events under one event code, the base, with xkbType saying which; the
    // state-notify layout is used only to read deviceID and xkbType, which all XKB events share.
    if (type != m_xkbEventBase) {
        return false;
    }
    const auto* notify = static_cast<const xcb_xkb_state_notify_event_t*>(message);
    if (notify->deviceID != m_device) {
        return false;
    }
    switch (notify->xkbType) {
        // A new keyboard or map rebuilds keymap and state together; the new state is read from the
        // server, so the current modifiers come with it.
        case XCB_XKB_NEW_KEYBOARD_NOTIFY:
        case XCB_XKB_MAP_NOTIFY:
            loadKeymap();
            break;
        case XCB_XKB_STATE_NOTIFY:
            // Copies the server's modifier and group state as it stands, keeping capsLock() and
            // the effective layout used by layoutText() current.
            xkb_state_update_mask(
                m_state.get(), notify->baseMods, notify->latchedMods, notify->lockedMods,
                static_cast<xkb_layout_index_t>(notify->baseGroup),
                static_cast<xkb_layout_index_t>(notify->latchedGroup), notify->lockedGroup);
            break;
        default:
            break;
    }
    return false;
}

// Only a locked Caps modifier counts; a depressed one does not.
bool XkbKeyboard::capsLock() const
{
    return xkb_state_mod_name_is_active(m_state.get(), XKB_MOD_NAME_CAPS, XKB_STATE_MODS_LOCKED) >
           0;
}

// The event's state is the one before it. Pressing Caps Lock turns the lock
// on at once; pressing it while on turns it off only at the release, but a
// viewer counts the press as the change, as the remote computer does.
bool XkbKeyboard::capsLockAfter(const QKeyEvent& event) const
{
    const bool before = (event.nativeModifiers() & kLockMask) != 0;
    // For a Caps Lock press with Lock off in the event state the result is true, with Lock on
    // false; any other key, and any release, returns the state unchanged.
    const bool capsPress =
        event.type() == QEvent::KeyPress && event.nativeScanCode() == kCapsLockKeyCode;
    return capsPress ? !before : before;
}

// Maps the core state before the event to remote modifiers: Shift to shift, Control to control,
// Alt or the level-3 bit to option, Super to command; Lock and other bits are ignored.
kit::ModifierFlags XkbKeyboard::heldBefore(const QKeyEvent& event) const
{
    const quint32 state = event.nativeModifiers();
    kit::ModifierFlags flags;
    if ((state & kShiftMask) != 0) {
        flags.insert(kit::Modifier::shift);
    }
    if ((state & kControlMask) != 0) {
        flags.insert(kit::Modifier::control);
    }
    if ((state & (kAltMask | kLevelThreeMask)) != 0) {
        flags.insert(kit::Modifier::option);
    }
    if ((state & kSuperMask) != 0) {
        flags.insert(kit::Modifier::command);
    }
    return flags;
}

// Asks the keymap instead of assuming Mod5: a fresh state with only AltGr's key down reports the
// modifiers that key sets. Returns 0 when no state can be made, and also when the keymap gives
// that key no modifier.
std::uint32_t XkbKeyboard::thirdLevelMask() const
{
    // Whatever modifier AltGr sets in this keymap (usually Mod5).
    std::unique_ptr<xkb_state, void (*)(xkb_state*)> probe(xkb_state_new(m_keymap.get()),
                                                           xkb_state_unref);
    if (!probe) {
        return 0;
    }
    xkb_state_update_key(probe.get(), kAltGrKeyCode, XKB_KEY_DOWN);
    return xkb_state_serialize_mods(probe.get(), XKB_STATE_MODS_DEPRESSED);
}

// Works out what a key would type under chosen modifiers, whatever is really held: a scratch state
// gets only Shift, the level-3 mask and Caps Lock as asked, plus the layout group in effect in the
// live state.
std::optional<std::string> XkbKeyboard::layoutText(quint32 scanCode, bool shift, bool capsLock,
                                                   bool thirdLevel) const
{
    std::unique_ptr<xkb_state, void (*)(xkb_state*)> state(xkb_state_new(m_keymap.get()),
                                                           xkb_state_unref);
    if (!state) {
        return std::nullopt;
    }
    auto mask = [&](const char* name) -> std::uint32_t {
        const xkb_mod_index_t index = xkb_keymap_mod_get_index(m_keymap.get(), name);
        // A name the keymap lacks gives 0, so that modifier is left out.
        return index == XKB_MOD_INVALID ? 0 : 1u << index;
    };
    const std::uint32_t depressed =
        (shift ? mask(XKB_MOD_NAME_SHIFT) : 0) | (thirdLevel ? thirdLevelMask() : 0);
    const std::uint32_t locked = capsLock ? mask(XKB_MOD_NAME_CAPS) : 0;
    const xkb_layout_index_t layout =
        xkb_state_serialize_layout(m_state.get(), XKB_STATE_LAYOUT_EFFECTIVE);
    // The layout goes in as the locked group, so the scratch state uses the group in effect now.
    xkb_state_update_mask(state.get(), depressed, 0, locked, 0, 0, layout);
    std::array<char, 64> text{};
    const int length = xkb_state_key_get_utf8(state.get(), scanCode, text.data(), text.size());
    // The call returns the full length even when the text did not fit, so 64 or more means it was
    // cut and a negative value an error; both give nothing. A key that types nothing gives an
    // empty string.
    if (length < 0 || static_cast<std::size_t>(length) >= text.size()) {
        return std::nullopt;
    }
    return std::string(text.data(), static_cast<std::size_t>(length));
}

// True when the event matches a queued raw XTEST event by key code, server time and direction; the
// match and every older entry are dropped with it. No match leaves the queue as it was.
bool XkbKeyboard::posted(const QKeyEvent& event)
{
    const bool press = event.type() == QEvent::KeyPress;
    // Brought to the 32 bits of the raw event's time so the two compare.
    const auto time = static_cast<std::uint32_t>(event.timestamp());
    for (auto it = m_postedKeys.begin(); it != m_postedKeys.end(); ++it) {
        if (it->keyCode == event.nativeScanCode() && it->time == time && it->press == press) {
            m_postedKeys.erase(m_postedKeys.begin(), it + 1);
            return true;
        }
    }
    return false;
}

}  // namespace app
