#include "app/core/Main/DialogRules.hpp"

#include "kit/Util/TextCleaning.hpp"

namespace app::dialogs {

std::string passwordTitle(const kit::PasswordQuestion& question)
{
    return "Connect to " + question.hostName;
}

PasswordOutcome passwordConnect(const kit::PasswordQuestion& question, std::string password,
                                bool remember)
{
    if (password.empty() && !question.askAllowed) {
        return {std::nullopt, std::string(kEnterPassword)};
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

std::string renameHint(std::string_view ownName)
{
    std::string hint = "Leave it empty to use its own name, \"";
    hint += ownName;
    hint += "\".";
    return hint;
}

std::string identityTitle(const kit::IdentityQuestion& question)
{
    return std::string(question.firstContact() ? kNewComputerTitle : kChangedIdentityTitle);
}

std::string identityMessage(const kit::IdentityQuestion& question)
{
    if (question.firstContact()) {
        return "You have not connected to " + question.hostName +
               " from this computer before.\n"
               "Its fingerprint: " +
               question.newFingerprint +
               " (that computer shows its own in its Tollivane settings)\n"
               "Anyone on the network can announce a computer under that name. If you have "
               "connected to it before, or the fingerprint is not that computer's, another "
               "device may be pretending to be it.\n"
               "Connect and remember this computer?";
    }
    return question.hostName +
           " identifies itself differently than last time.\n"
           "Before: " +
           question.oldFingerprint +
           "\n"
           "Now: " +
           question.newFingerprint +
           "\n"
           "This is expected if Tollivane was reinstalled or its settings were reset on that "
           "computer. Otherwise another device may be pretending to be it.\n"
           "Connect anyway and trust the new identity?";
}

bool identityDefaultsToYes(const kit::IdentityQuestion& question)
{
    return question.firstContact();
}

}  // namespace app::dialogs
