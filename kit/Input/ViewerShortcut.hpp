#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kit/Input/ModifierFlags.hpp"

namespace kit {

// The viewer window's own key combinations (Control-Command with F, V or S),
// which the window keeps for itself instead of sending them on.
enum class ViewerShortcut
{
    fullScreen,
    viewOnly,
    savePicture,
};

// The keys of `shortcut` as the viewer shows them to the user, in menus and
// hints: "Ctrl+Super+F". Control is Ctrl and Command is Super, as Linux
// desktops name them, always in that order; the letter is the one
// matchViewerShortcut() takes.
std::string_view viewerShortcutKeys(ViewerShortcut shortcut);

// Recognises a viewer shortcut in a key-down. Letters are matched by the
// character the key gives without modifiers, so the shortcut follows the
// layout; a key that gives no single Latin letter (a Cyrillic or Greek layout)
// is matched by its position, the Mac key code of F, V or S.
std::optional<ViewerShortcut> matchViewerShortcut(
    std::uint16_t keyCode, const std::optional<std::string>& charactersIgnoringModifiers,
    ModifierFlags modifiers);

}  // namespace kit
