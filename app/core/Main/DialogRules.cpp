/*
 * Decides what the main window's dialogs give: a password answer or error, a trimmed address, and
 * the identity alert's default button.
 */
#include "app/core/Main/DialogRules.hpp"

#include "kit/Util/TextCleaning.hpp"

#include "app/core/Main/MainTexts.hpp"

namespace app::dialogs {

PasswordOutcome passwordConnect(const kit::PasswordQuestion& question, std::string password,
                                bool remember)
{
    // Only an empty password that the host cannot be asked about is refused.
    if (password.empty() && !question.askAllowed) {
        return {std::nullopt, std::string(mainTexts::kEnterPassword)};
    }
    return {kit::PasswordAnswer{std::move(password), remember}, {}};
}

std::optional<std::string> addressToConnect(std::string_view typed)
{
    const std::string_view trimmed = kit::trimSpace(typed);
    if (trimmed.empty()) {
        return std::nullopt;
    }
    return std::string(trimmed);
}

bool identityDefaultsToYes(const kit::IdentityQuestion& question)
{
    return question.firstContact();
}

}  // namespace app::dialogs
