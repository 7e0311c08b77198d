#pragma once

#include <array>
#include <string_view>

// The settings dialog's wording, all of it: its title, the names of its
// three tabs (and what a tab is called), each page's heading, options and note, and its buttons.
// The dialog quotes these and writes no text inline; its hover hints are SettingsHints'. Constant
// texts, readable from any thread.
namespace app::settingsTexts {

inline constexpr std::string_view kTitle = "Tollivane settings";
// What each tab is, to assistive tools.
inline constexpr std::string_view kTab = "Tab";
inline constexpr std::string_view kSave = "Save";

// "This computer".
inline constexpr std::string_view kThisComputer = "This computer";
inline constexpr std::string_view kNameCaption = "Name shown to other computers";

// "Viewing".
inline constexpr std::string_view kViewing = "Viewing other computers";
inline constexpr std::string_view kSendShortcuts =
    "Send Alt+Tab, the Super key and other system shortcuts to the remote computer";
inline constexpr std::string_view kShareClipboard = "Share copied text between computers";
inline constexpr std::string_view kSmooth = "Smooth the picture when it is shown larger than 1:1";
inline constexpr std::string_view kTypeCharacters =
    "Send characters as typed here (for a remote computer with another keyboard layout)";
inline constexpr std::string_view kCommandSendsControl =
    "Super works as Ctrl on the remote computer (Ctrl works as the Windows key)";
inline constexpr std::string_view kViewingNote =
    "With \u201CSend characters\u201D on, what you type appears as typed, whatever keyboard "
    "layout the remote computer uses; shortcuts (Super, Ctrl, Alt) are still sent as keys. Off, "
    "keys are sent as pressed and the remote layout decides.";

// "General".
inline constexpr std::string_view kGeneral = "General";
inline constexpr std::string_view kShowTooltips =
    "Explain buttons and options when the mouse rests on them";
inline constexpr std::string_view kTailscale = "Find computers on my Tailscale network";
inline constexpr std::string_view kGeneralNote =
    "Tailscale carries no broadcasts, so the computers on it are asked directly (their "
    "addresses come from the tailscale command). Nothing happens when Tailscale is not "
    "installed.";

// The tabs' names and their pages' headings, in order.
inline constexpr std::array<std::string_view, 3> kTabs = {kThisComputer, "Viewing", kGeneral};
inline constexpr std::array<std::string_view, 3> kHeadings = {kThisComputer, kViewing, kGeneral};

}  // namespace app::settingsTexts
