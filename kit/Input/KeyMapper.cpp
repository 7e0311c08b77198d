/*
 * Turns the Mac's key events into KeyOutput records for the remote Windows computer, using three
 * pieces of state. m_held maps each Mac code to the remote key it holds down. m_pendingOption
 * keeps Option keys not yet sent because they may only be choosing characters, and m_plainAlt
 * marks Option codes pressed as a plain Alt. key(), modifierChanged(), type() and pointerPressed()
 * each first call reconcileModifiers(), so a modifier whose key-up was missed is released before
 * anything else is sent.
 */
#include "kit/Input/KeyMapper.hpp"

#include <algorithm>
#include <array>

#include "kit/Input/KeyTable.hpp"
#include "kit/Input/KeyText.hpp"
#include "kit/Input/MacKey.hpp"

namespace kit {
namespace {

// The key code every text packet carries; the UTF-16 unit travels in the packet's second WireKey
// field.
constexpr std::uint16_t kUnicodePacketVk = 0xE7;

// Alt and Windows keys: releasing one on its own opens a menu on Windows.
constexpr std::array<WireKey, 4> kMenuKeys = {KeyTable::kLeftAlt, KeyTable::kRightAlt,
                                              KeyTable::kLeftWin, KeyTable::kRightWin};

bool isMenuKey(const WireKey& key)
{
    return std::find(kMenuKeys.begin(), kMenuKeys.end(), key) != kMenuKeys.end();
}

bool isOptionKey(std::uint16_t code)
{
    return code == MacKey::kOption || code == MacKey::kRightOption;
}

bool holdsShortcutModifier(ModifierFlags modifiers)
{
    return modifiers.containsAny({Modifier::control, Modifier::command});
}

void down(const WireKey& key, std::vector<KeyOutput>& out) { out.emplace_back(key.message(false)); }

void up(const WireKey& key, std::vector<KeyOutput>& out) { out.emplace_back(key.message(true)); }

}  // namespace

std::optional<Modifier> KeyMapper::modifierOf(std::uint16_t code)
{
    switch (code) {
        case MacKey::kCommand:
        case MacKey::kRightCommand:
            return Modifier::command;
        case MacKey::kShift:
        case MacKey::kRightShift:
            return Modifier::shift;
        case MacKey::kOption:
        case MacKey::kRightOption:
            return Modifier::option;
        case MacKey::kControl:
        case MacKey::kRightControl:
            return Modifier::control;
        default:
            return std::nullopt;
    }
}

const std::unordered_set<std::uint16_t>& KeyMapper::alwaysKeys()
{
    static const std::unordered_set<std::uint16_t> keys = {
        36,  48,  51,  53,                                     // Return, Tab, Delete, Escape
        123, 124, 125, 126,                                    // arrows
        122, 120, 99,  118, 96,  97,  98,  100, 101, 109,      // F1-F10
        103, 111, 105, 107, 113, 106, 64,  79,  80,  90,       // F11-F20
        65,  67,  69,  71,  75,  76,  78,  81,                 // keypad operators
        82,  83,  84,  85,  86,  87,  88,  89,  91,  92,  95,  // keypad digits, comma
        114, 115, 116, 117, 119, 121, 110,                     // navigation, Menu
    };
    return keys;
}

// With m_commandSendsControl, Command and Control trade remote keys: left Command gives left Ctrl
// and left Control gives the left Windows key; Shift and Option never change.
std::optional<WireKey> KeyMapper::modifierKey(std::uint16_t code) const
{
    const bool swap = m_commandSendsControl;
    switch (code) {
        case MacKey::kCommand:
            return swap ? KeyTable::kLeftCtrl : KeyTable::kLeftWin;
        case MacKey::kRightCommand:
            return swap ? KeyTable::kRightCtrl : KeyTable::kRightWin;
        case MacKey::kControl:
            return swap ? KeyTable::kLeftWin : KeyTable::kLeftCtrl;
        case MacKey::kRightControl:
            return swap ? KeyTable::kRightWin : KeyTable::kRightCtrl;
        case MacKey::kShift:
            return KeyTable::kLeftShift;
        case MacKey::kRightShift:
            return KeyTable::kRightShift;
        case MacKey::kOption:
            return KeyTable::kLeftAlt;
        case MacKey::kRightOption:
            return KeyTable::kRightAlt;
        default:
            return std::nullopt;
    }
}

// True when another code already holds the same remote key, as both Command keys do after
// switchCommandToAlt().
bool KeyMapper::heldElsewhere(const WireKey& key, std::uint16_t code) const
{
    return std::any_of(m_held.begin(), m_held.end(), [&](const auto& entry) {
        return entry.first != code && entry.second == key;
    });
}

// Two codes can hold the same remote key (both Command keys after Command-Tab,
// or a setting changed while keys are down); the remote key goes up only with
// the last of them, so it is never released twice.
void KeyMapper::release(std::uint16_t code, Out& out)
{
    const auto found = m_held.find(code);
    if (found == m_held.end()) {
        return;
    }
    const WireKey key = found->second;
    m_held.erase(found);
    m_plainAlt.erase(code);
    if (!heldElsewhere(key, code)) {
        up(key, out);
    }
}

// A Ctrl keystroke between an Alt or Windows key-down and its key-up keeps
// Windows from opening a menu. While a held key already has Ctrl down, the
// key-down alone does that; its key-up would release the user's Ctrl.
void KeyMapper::ctrlTap(Out& out) const
{
    down(KeyTable::kLeftCtrl, out);
    // The Ctrl down just sent is not in m_held, so this test sees only a Ctrl the user holds.
    const bool ctrlHeld = std::any_of(m_held.begin(), m_held.end(), [](const auto& entry) {
        return entry.second == KeyTable::kLeftCtrl;
    });
    if (!ctrlHeld) {
        up(KeyTable::kLeftCtrl, out);
    }
}

void KeyMapper::reconcileModifiers(ModifierFlags flags, std::optional<std::uint16_t> excluding,
                                   Out& out)
{
    // Stale codes are collected first and released afterwards, because release() erases from
    // m_held while the loop is walking it.
    std::vector<std::uint16_t> stale;  // ascending, as m_held is ordered
    bool staleMenuKey = false;
    for (const auto& [code, key] : m_held) {
        if (code == excluding) {
            continue;
        }
        const std::optional<Modifier> flag = modifierOf(code);
        // Only modifier codes can be stale: a held letter key has no flag and stays down.
        if (flag && !flags.contains(*flag)) {
            stale.push_back(code);
            staleMenuKey = staleMenuKey || isMenuKey(key);
        }
    }
    // A single Ctrl tap before all the releases covers every stale Alt or Windows key.
    if (staleMenuKey) {
        ctrlTap(out);
    }
    for (const std::uint16_t code : stale) {
        release(code, out);
    }
    // Pending Options were never sent, so once the Option flag is gone they are simply dropped.
    std::erase_if(m_pendingOption, [&](const auto& entry) {
        return entry.first != excluding && !flags.contains(Modifier::option);
    });
}

void KeyMapper::flushPendingOption(Out& out)
{
    // Each pending Option now goes down as Alt and enters m_held without a plain-Alt mark;
    // retractFlushedOption() relies on that missing mark.
    for (const auto& [code, key] : m_pendingOption) {
        press(code, key, out);
    }
    m_pendingOption.clear();
}

void KeyMapper::retractFlushedOption(Out& out)
{
    std::vector<std::uint16_t> flushed;
    for (const std::uint16_t code : {MacKey::kOption, MacKey::kRightOption}) {
        // Held Options without the plain-Alt mark are the ones that came from the pending list.
        if (m_held.contains(code) && !m_plainAlt.contains(code)) {
            flushed.push_back(code);
        }
    }
    if (flushed.empty()) {
        return;
    }
    ctrlTap(out);
    for (const std::uint16_t code : flushed) {
        // The key is read before release() erases the entry, and it goes back under the same code
        // so that the Option can be flushed again.
        const WireKey key = m_held.at(code);
        release(code, out);
        m_pendingOption[code] = key;
    }
}

void KeyMapper::switchCommandToAlt(Out& out)
{
    for (const std::uint16_t code : {MacKey::kCommand, MacKey::kRightCommand}) {
        const auto found = m_held.find(code);
        if (found == m_held.end()) {
            continue;
        }
        const WireKey key = found->second;
        // Only a Command sent as Ctrl, that is with the swap on, is pressed again as left Alt, so
        // Command-Tab reaches the remote as Alt-Tab; both Command keys become left Alt.
        if (key != KeyTable::kLeftCtrl && key != KeyTable::kRightCtrl) {
            continue;
        }
        release(code, out);
        press(code, KeyTable::kLeftAlt, out);
    }
}

void KeyMapper::press(std::uint16_t code, const WireKey& key, Out& out)
{
    // The key is recorded before it is sent; a repeated key-down for a held code sends another
    // down and keeps a single entry.
    m_held[code] = key;
    down(key, out);
}

// An Alt already sent would turn the text into Alt shortcuts, so it goes back
// to pending first.
void KeyMapper::typeAsText(std::string_view text, Out& out)
{
    retractFlushedOption(out);
    const Out typed = packets(text);
    out.insert(out.end(), typed.begin(), typed.end());
}

std::vector<KeyOutput> KeyMapper::key(std::uint16_t code, bool isDown,
                                      const std::optional<std::string>& characters,
                                      ModifierFlags modifiers)
{
    Out out;
    // Runs for key-ups too, so a missed modifier up is sent before this key's up.
    reconcileModifiers(modifiers, std::nullopt, out);
    if (!isDown) {
        // A key that went as text was never put in m_held, so its key-up sends nothing.
        release(code, out);
        return out;
    }
    const std::optional<WireKey> wire = KeyTable::wireKey(code, m_isISO);
    if (!wire) {
        return out;
    }
    // With a plain Alt down the key is an Alt shortcut, as with Ctrl.
    if (m_typeCharacters && !holdsShortcutModifier(modifiers) && !holdsPlainAlt() &&
        !alwaysKeys().contains(code)) {
        // Absent characters count as empty text.
        const std::string_view text = characters ? std::string_view(*characters) : "";
        // A space goes as the key, and so does text with a control character.
        const bool spaceKey = code == MacKey::kSpace && text == " ";
        if (!spaceKey && !KeyText::hasControl(text)) {
            typeAsText(text, out);
            return out;
        }
    }
    // A pending Option goes down first, so Option with this key arrives as Alt with it.
    flushPendingOption(out);
    if (code == MacKey::kTab && m_forwardsShortcuts && m_commandSendsControl) {
        switchCommandToAlt(out);
    }
    press(code, *wire, out);
    return out;
}

std::vector<KeyOutput> KeyMapper::modifierChanged(std::uint16_t code, ModifierFlags modifiers,
                                                  bool choosesCharacters)
{
    Out out;
    // This code is excluded so that its own change is handled below, not as a stale modifier.
    reconcileModifiers(modifiers, code, out);
    // Each Caps Lock change, on or off, sends one full tap, which toggles the remote state; the
    // key is never held.
    if (code == MacKey::kCapsLock) {
        down(KeyTable::kCapsLock, out);
        up(KeyTable::kCapsLock, out);
        return out;
    }
    // An Option that was still pending sent nothing, so its key-up sends nothing either: it only
    // chose characters.
    if (m_pendingOption.erase(code) > 0) {
        return out;
    }
    if (m_held.contains(code)) {
        release(code, out);
        return out;
    }
    const std::optional<WireKey> wire = modifierKey(code);
    const std::optional<Modifier> flag = modifierOf(code);
    // A key-up for a modifier that is not held, or a code without a remote key, sends nothing.
    if (!wire || !flag || !modifiers.contains(*flag)) {
        return out;
    }
    const bool option = isOptionKey(code);
    // Option is held back while it may choose characters; the next key decides whether it is sent
    // as Alt.
    if (m_typeCharacters && option && choosesCharacters && !holdsShortcutModifier(modifiers)) {
        m_pendingOption[code] = *wire;
        return out;
    }
    // Shift leaves a pending Option pending; any other modifier sends it as Alt first.
    if (*flag != Modifier::shift) {
        flushPendingOption(out);
    }
    press(code, *wire, out);
    // An Option that does not choose characters is a plain Alt: holdsPlainAlt() then keeps keys
    // off the text path, and retractFlushedOption() leaves it down.
    if (option && !choosesCharacters) {
        m_plainAlt.insert(code);
    }
    return out;
}

std::vector<KeyOutput> KeyMapper::type(std::string_view text, ModifierFlags modifiers)
{
    Out out;
    reconcileModifiers(modifiers, std::nullopt, out);
    typeAsText(text, out);
    return out;
}

// Flushing here makes Option-click arrive as Alt-click.
std::vector<KeyOutput> KeyMapper::pointerPressed(ModifierFlags modifiers)
{
    Out out;
    reconcileModifiers(modifiers, std::nullopt, out);
    flushPendingOption(out);
    return out;
}

std::vector<KeyOutput> KeyMapper::releaseAll(bool ctrlTap)
{
    Out out;
    const bool menuKeyHeld = std::any_of(m_held.begin(), m_held.end(),
                                         [](const auto& entry) { return isMenuKey(entry.second); });
    // The tap, when asked for, comes before the ReleaseAll record and is sent only when an Alt or
    // Windows key was down.
    if (ctrlTap && menuKeyHeld) {
        down(KeyTable::kLeftCtrl, out);
        up(KeyTable::kLeftCtrl, out);
    }
    out.emplace_back(ReleaseAll{});
    m_held.clear();
    m_pendingOption.clear();
    m_plainAlt.clear();
    return out;
}

// kViewerBit is always set; Caps Lock adds its bit only when it is on.
LockState KeyMapper::lockState(bool capsLock)
{
    const auto flags =
        static_cast<std::uint8_t>(LockState::kViewerBit | (capsLock ? LockState::kCapsLock : 0));
    return LockState{flags};
}

std::vector<KeyOutput> KeyMapper::packets(std::string_view text)
{
    Out out;
    // Each unit from utf16Units() gives one down record and one up record.
    for (const std::uint16_t unit : KeyText::utf16Units(text)) {
        const WireKey packet{kUnicodePacketVk, unit, false};
        down(packet, out);
        up(packet, out);
    }
    return out;
}

}  // namespace kit
