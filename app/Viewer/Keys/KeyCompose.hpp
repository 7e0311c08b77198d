#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct xkb_compose_table;
struct xkb_compose_state;

namespace app {

// Composes the characters of dead keys and Compose sequences from the key
// presses of a remote view, as the desktop's input method does for a text
// field: ^ then e types "ê", Compose ' e types "é". The view takes its keys
// raw (they go to the remote computer by position), so nothing else does
// this for the characters it types as text. The sequences are xkbcommon's
// compose table of the user's locale (with their own ~/.XCompose, as
// xkbcommon reads it).
//
// One per remote view: a sequence belongs to the window it is typed in.
// Main thread only.
class KeyCompose
{
public:
    // The table of the locale that LC_ALL, LC_CTYPE or LANG name, in that
    // order, else "C".
    KeyCompose();
    // The table of `locale`. Without a table every key types its own text.
    explicit KeyCompose(const std::string& locale);
    ~KeyCompose();
    KeyCompose(const KeyCompose&) = delete;
    KeyCompose& operator=(const KeyCompose&) = delete;

    // What a key press types whose key symbol is `keysym` (X11's and
    // Wayland's keysyms, as Qt's native virtual key gives them) and whose own
    // text is `text` (UTF-8): `text` when the key takes no part in a
    // sequence (modifier keys never do); empty while it starts or continues
    // one, as a dead key types nothing by itself; the composed text when it
    // ends one; and `text` again when it breaks one off, so a key typed
    // after a dead key that has nothing to compose with is not lost.
    std::string typed(std::uint32_t keysym, const std::string& text);
    // Forgets a sequence under way.
    void reset();

    bool hasTable() const { return m_state != nullptr; }

private:
    std::unique_ptr<xkb_compose_table, void (*)(xkb_compose_table*)> m_table;
    std::unique_ptr<xkb_compose_state, void (*)(xkb_compose_state*)> m_state;
};

}  // namespace app
