#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "kit/Handshake/IdentityQuestion.hpp"
#include "kit/Handshake/PasswordQuestion.hpp"

// The main window's wording, all of it: its heading and buttons, the status
// line, the computer list (column titles, the text of an empty list, the
// Access texts of its rows), the row menu, the alerts of connecting and
// waking, and the password, address, rename and identity dialogs. The
// widgets, the models and the rules quote these and write no text inline.
// The hover hints are MainHints'; the settings dialog's wording is
// SettingsTexts'. Texts that name a computer are made by the functions, from
// its name as it is: the widgets show them as plain text. Readable from any
// thread.
namespace app::mainTexts {

// The window, above and below the list.
inline constexpr std::string_view kComputersHeading = "Computers on your network";
// The button that looks for computers again: a circular arrow, and its
// accessible name.
inline constexpr std::string_view kLookAgain = "\u27F3";
inline constexpr std::string_view kLookAgainName = "Look for computers again";
inline constexpr std::string_view kConnect = "Connect";
inline constexpr std::string_view kCancel = "Cancel";
inline constexpr std::string_view kConnectToAddress = "Connect to address\u2026";
inline constexpr std::string_view kSettings = "Settings\u2026";
inline constexpr std::string_view kAbout = "About\u2026";

// The status line: the attempt under way, or this computer's addresses
// joined with ", ", then kAddressesEnd and kViewingOnly.
std::string connectingTo(std::string_view name);
inline constexpr std::string_view kAddressesEnd = "  \u00B7  ";
inline constexpr std::string_view kViewingOnly = "Viewing only";

// The computer list.
inline constexpr std::array<std::string_view, 4> kColumnTitles = {"Computer", "Address", "User",
                                                                  "Access"};
// Said of a pinned computer's row to assistive tools.
inline constexpr std::string_view kPinned = "pinned";
// The text of a list without rows: why, when discovery could not start on
// `discoveryPort`, else what to do.
std::string emptyList(bool discoveryUnavailable, std::uint16_t discoveryPort);
// After an address on the Tailscale network, in the Address column and the
// status line.
inline constexpr std::string_view kTailscaleSuffix = " (Tailscale)";
// The Access column of a computer that is heard.
inline constexpr std::string_view kNotAccepting = "Not accepting";
inline constexpr std::string_view kRemembered = "Remembered";
inline constexpr std::string_view kPasswordOrApproval = "Password or approval";
inline constexpr std::string_view kPassword = "Password";
inline constexpr std::string_view kAsksForApproval = "Asks for approval";
inline constexpr std::string_view kRememberedOnly = "Remembered computers only";

// The row menu.
inline constexpr std::string_view kWakeUp = "Wake up";
inline constexpr std::string_view kStopWaiting = "Stop waiting";
inline constexpr std::string_view kRenameEntry = "Rename\u2026";
inline constexpr std::string_view kPinToTop = "Pin to top";
inline constexpr std::string_view kUnpin = "Unpin";
inline constexpr std::string_view kForget = "Forget";
inline constexpr std::string_view kCopyAddress = "Copy address";
inline constexpr std::string_view kRemove = "Remove";

// The alerts: their title, and their messages.
inline constexpr std::string_view kAlertTitle = "Tollivane";
inline constexpr std::string_view kOk = "OK";
// A second connect while one runs: the note in the status line.
std::string alreadyConnecting(std::string_view name);
std::string couldNotConnect(std::string_view name, std::string_view reason);
// Typed text that is no address, or names no computer.
std::string notValid(std::string_view typed);
// A woken computer that did not answer in time, by its name, or as
// kUnnamedComputer when the settings know none.
std::string didNotWake(std::string_view name);
inline constexpr std::string_view kUnnamedComputer = "The computer";
// Send shortcuts turned on where a viewer cannot capture them.
inline constexpr std::string_view kShortcutsUnavailableTitle =
    "Tollivane can't send shortcuts in this session";
inline constexpr std::string_view kShortcutsUnavailable =
    "To send Super+Tab, the Super key and other system shortcuts to the remote computer, "
    "Tollivane needs an X11 session, or a Wayland desktop that lets programs take its "
    "shortcuts with Tollivane running on Wayland itself rather than through XWayland. Here the "
    "desktop keeps these shortcuts for itself; viewers send the other keys as usual.";

// The password dialog.
std::string passwordTitle(const kit::PasswordQuestion& question);
inline constexpr std::string_view kWrongPassword =
    "That password was not correct. Please try again.";
std::string isProtected(std::string_view host);
inline constexpr std::string_view kAskAllowed =
    "Enter the password, or leave it empty to ask the person at that computer for permission.";
inline constexpr std::string_view kEnterPassword = "Enter the password.";
inline constexpr std::string_view kRememberComputer = "Remember this computer (don't ask again)";
inline constexpr std::string_view kPasswordLabel = "Password";

// The address dialog.
inline constexpr std::string_view kAddressTitle = "Connect to address";
inline constexpr std::string_view kAddressText =
    "Enter the IP address or computer name of a computer running Tollivane.";
inline constexpr std::string_view kAddressLabel = "Address";
inline constexpr std::string_view kAddressPlaceholder = "192.168.1.20";

// The rename dialog.
inline constexpr std::string_view kRenameTitle = "Rename computer";
inline constexpr std::string_view kRenameText =
    "The name shown for this computer in your list. It doesn't change the name on that "
    "computer.";
inline constexpr std::string_view kRenameLabel = "Name";
inline constexpr std::string_view kRename = "Rename";
// The hint line under the field.
std::string renameHint(std::string_view ownName);

// The identity alert.
inline constexpr std::string_view kNewComputerTitle = "Tollivane \u2014 new computer";
inline constexpr std::string_view kChangedIdentityTitle = "Tollivane \u2014 identity changed";
inline constexpr std::string_view kYes = "Yes";
inline constexpr std::string_view kNo = "No";
std::string identityTitle(const kit::IdentityQuestion& question);
// The alert's message, lines joined by single line breaks.
std::string identityMessage(const kit::IdentityQuestion& question);

}  // namespace app::mainTexts
