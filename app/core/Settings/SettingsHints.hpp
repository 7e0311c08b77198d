/*
 * Constant hover-hint texts for the settings dialog: its name field, five viewing options, two
 * general options and its two buttons. Each is a string_view over a literal, so neither allocation
 * nor initialisation order comes into play.
 */
#pragma once

#include <string_view>

// The hover hints of the settings dialog's options and buttons. The whole
// set, keyed, is app/core/Hints/Hints.hpp. Constant texts, readable from any
// thread.
namespace app::hints {

// The settings dialog.
namespace options {
inline constexpr std::string_view kName =
    "The name other computers show for this one in their lists.";
inline constexpr std::string_view kSendShortcuts =
    "Send Alt+Tab, the Super key and other shortcuts to the remote computer. The viewer's "
    "toolbar has the same switch.";
inline constexpr std::string_view kShareClipboard =
    "Text copied on one computer can be pasted on the other while they are connected.";
inline constexpr std::string_view kSmooth =
    "Smooth the remote picture when it is enlarged. Off shows each remote pixel as a sharp "
    "block.";
// The hint for the option that the dialog's labels call settingsTexts::kTypeCharacters; the two
// constants are named differently.
inline constexpr std::string_view kSendCharacters =
    "Send what you type as the characters your keyboard makes. Also in the viewer's Keys menu.";
inline constexpr std::string_view kCommandSendsControl =
    "Send Super as Ctrl, so Super+C, Super+V and the like work on the remote computer, and Ctrl "
    "as the Windows key. Off, the keys go as they are.";
inline constexpr std::string_view kShowTooltips =
    "Show these explanations when the mouse rests on a button or option for a few seconds.";
inline constexpr std::string_view kTailscale =
    "Also list the computers on your Tailscale network. Nothing happens when Tailscale isn't "
    "installed.";
// kSave and kCancel belong to the dialog's buttons, not to options, though they sit in this
// namespace.
inline constexpr std::string_view kSave = "Save the changes and close.";
inline constexpr std::string_view kCancel = "Close without saving the changes.";
}  // namespace options

}  // namespace app::hints
