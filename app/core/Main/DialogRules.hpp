#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kit/Handshake/IdentityQuestion.hpp"
#include "kit/Handshake/PasswordAnswer.hpp"
#include "kit/Handshake/PasswordQuestion.hpp"

namespace app::dialogs {

// The rules of the main window's dialogs and alerts: what their buttons
// give. The dialogs themselves only place their texts (MainTexts) and report
// what the rules decide.

// What Connect (or Return) in the password dialog gives: an answer, or the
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

// Whether Return answers "Yes" to the identity alert: only for a computer
// met for the first time.
bool identityDefaultsToYes(const kit::IdentityQuestion& question);

}  // namespace app::dialogs
