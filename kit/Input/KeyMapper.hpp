#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "kit/Input/KeyOutput.hpp"
#include "kit/Input/ModifierFlags.hpp"
#include "kit/Input/WireKey.hpp"
#include "kit/Messages/LockState.hpp"

namespace kit {

// Turns the keyboard events of one viewer window into the ordered key output
// for the remote computer. Every key whose key-down it sent gets exactly one
// key-up: it remembers what it sent for each Mac key code and releases that,
// whatever the flags say later. Command keys act as Ctrl by default; an
// Option key that chooses characters is held back while it may only be
// composing a character, one that chooses none (a PC keyboard's Alt) is
// always sent as Alt, with the keys typed while it is down; an Alt or Windows
// release learnt only from later flags is preceded by a Ctrl keystroke so the
// remote computer does not open a menu.
//
// Texts are UTF-8; typed text goes out as one Unicode packet pair (vk E7, the
// UTF-16 unit as scan) per UTF-16 code unit.
//
// Used on the main thread only by the view that owns it; holds no lock.
class KeyMapper
{
public:
    // Mac key codes that are always sent as keys, never typed as text.
    static const std::unordered_set<std::uint16_t>& alwaysKeys();
    // The flag a modifier key (Shift, Control, Option, Command, either side)
    // holds down; nothing for any other key, Caps Lock and Fn included.
    static std::optional<Modifier> modifierOf(std::uint16_t code);

    bool commandSendsControl() const { return m_commandSendsControl; }
    void setCommandSendsControl(bool on) { m_commandSendsControl = on; }
    bool forwardsShortcuts() const { return m_forwardsShortcuts; }
    void setForwardsShortcuts(bool on) { m_forwardsShortcuts = on; }
    bool typeCharacters() const { return m_typeCharacters; }
    void setTypeCharacters(bool on) { m_typeCharacters = on; }
    bool isISO() const { return m_isISO; }
    void setISO(bool on) { m_isISO = on; }

    // A key-down or key-up of a key that is not a modifier. `characters` are
    // the event's characters (UTF-8), or nothing.
    std::vector<KeyOutput> key(std::uint16_t code, bool down,
                               const std::optional<std::string>& characters,
                               ModifierFlags modifiers);
    // A change of modifier flags caused by key `code`; `modifiers` are the
    // flags after the change. `choosesCharacters` says of an Option key going
    // down whether it selects characters on the local keyboard (a Mac's
    // Option, a PC's AltGr) rather than being a plain Alt; other keys ignore
    // it.
    std::vector<KeyOutput> modifierChanged(std::uint16_t code, ModifierFlags modifiers,
                                           bool choosesCharacters = true);
    // Text (UTF-8) to type as characters.
    std::vector<KeyOutput> type(std::string_view text, ModifierFlags modifiers);
    // Before a mouse button goes down, so that the click carries the modifiers.
    std::vector<KeyOutput> pointerPressed(ModifierFlags modifiers);
    // Forgets every held and pending key and releases everything remotely;
    // `ctrlTap` asks for a Ctrl keystroke first when an Alt or Windows key is
    // held.
    std::vector<KeyOutput> releaseAll(bool ctrlTap);

    // The lock-key record: bit 1 Caps Lock, bit 2 always set.
    static LockState lockState(bool capsLock);

    bool isHolding() const { return !m_held.empty(); }

    // One key-down and key-up of a Unicode packet per UTF-16 unit of `text`.
    static std::vector<KeyOutput> packets(std::string_view text);

private:
    using Out = std::vector<KeyOutput>;

    std::optional<WireKey> modifierKey(std::uint16_t code) const;
    void reconcileModifiers(ModifierFlags flags, std::optional<std::uint16_t> excluding, Out& out);
    void flushPendingOption(Out& out);
    void retractFlushedOption(Out& out);
    void switchCommandToAlt(Out& out);
    void ctrlTap(Out& out) const;
    void press(std::uint16_t code, const WireKey& key, Out& out);
    void release(std::uint16_t code, Out& out);
    void typeAsText(std::string_view text, Out& out);
    bool heldElsewhere(const WireKey& key, std::uint16_t code) const;
    bool holdsPlainAlt() const { return !m_plainAlt.empty(); }

    bool m_commandSendsControl = true;
    bool m_forwardsShortcuts = false;
    bool m_typeCharacters = false;
    bool m_isISO = false;
    // Mac key code to the key whose key-down was sent and whose key-up is due.
    std::map<std::uint16_t, WireKey> m_held;
    // Option keys pressed locally and not sent yet.
    std::map<std::uint16_t, WireKey> m_pendingOption;
    // Held Option keys that choose no characters: sent as Alt at their press
    // and never taken back for text.
    std::set<std::uint16_t> m_plainAlt;
};

}  // namespace kit
