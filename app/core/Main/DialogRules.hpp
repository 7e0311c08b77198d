#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kit/Handshake/IdentityQuestion.hpp"
#include "kit/Handshake/PasswordAnswer.hpp"
#include "kit/Handshake/PasswordQuestion.hpp"

namespace app::dialogs {

// The texts and rules of the main window's sheets and alerts. The sheets
// themselves only place these texts and report what the rules decide.

inline constexpr std::string_view kCancel = "Cancel";
inline constexpr std::string_view kConnect = "Connect";
inline constexpr std::string_view kOk = "OK";

// The password sheet.
inline constexpr std::string_view kWrongPassword =
    "That password was not correct. Please try again.";
inline constexpr std::string_view kProtected = " is protected with a password.";
inline constexpr std::string_view kAskAllowed =
    "Enter the password, or leave it empty to ask the person at that computer for permission.";
inline constexpr std::string_view kEnterPassword = "Enter the password.";
inline constexpr std::string_view kRemember = "Remember this computer (don't ask again)";
inline constexpr std::string_view kPasswordLabel = "Password";

// The address sheet.
inline constexpr std::string_view kAddressTitle = "Connect to address";
inline constexpr std::string_view kAddressText =
    "Enter the IP address or computer name of a computer running Tollivane.";
inline constexpr std::string_view kAddressLabel = "Address";
inline constexpr std::string_view kAddressPlaceholder = "192.168.1.20";

// The rename sheet.
inline constexpr std::string_view kRenameTitle = "Rename computer";
inline constexpr std::string_view kRenameText =
    "The name shown for this computer in your list. It doesn't change the name on that "
    "computer.";
inline constexpr std::string_view kRenameLabel = "Name";
inline constexpr std::string_view kRename = "Rename";

// The identity alert.
inline constexpr std::string_view kNewComputerTitle = "Tollivane — new computer";
inline constexpr std::string_view kChangedIdentityTitle = "Tollivane — identity changed";
inline constexpr std::string_view kYes = "Yes";
inline constexpr std::string_view kNo = "No";

// "Connect to " and the host's name.
std::string passwordTitle(const kit::PasswordQuestion& question);

// What Connect (or Return) in the password sheet gives: an answer, or the
// error to show under the field and no answer. The password is passed as
// typed; an empty one is an error only where the host cannot be asked.
struct PasswordOutcome
{
    std::optional<kit::PasswordAnswer> answer;
    std::string error;
};
PasswordOutcome passwordConnect(const kit::PasswordQuestion& question, std::string password,
                                bool remember);

// The address to connect to for the typed text: the text without white
// space and line ends at either end, or nothing when nothing is left.
std::optional<std::string> addressToConnect(std::string_view typed);

// The rename sheet's hint line under the field.
std::string renameHint(std::string_view ownName);

std::string identityTitle(const kit::IdentityQuestion& question);
// The alert's message, lines joined by single line breaks.
std::string identityMessage(const kit::IdentityQuestion& question);
// Whether Return answers "Yes": only for a computer met for the first time.
bool identityDefaultsToYes(const kit::IdentityQuestion& question);

}  // namespace app::dialogs
