/*
 * Checks the dialog rules and texts. addressToConnect trims ASCII and Unicode blanks and line
 * separators from both ends, and yields nothing when nothing is left. passwordConnect rejects an
 * empty password unless the host can ask its user; otherwise it sends the text untrimmed together
 * with the remember choice. The identity alert reads an empty old fingerprint as a new computer,
 * which defaults to yes, and any other value as a changed identity, which defaults to no.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/core/Main/DialogRules.hpp"
#include "app/core/Main/MainTexts.hpp"

namespace app::dialogs {
namespace {

using mainTexts::identityMessage;
using mainTexts::identityTitle;
using mainTexts::passwordTitle;
using mainTexts::renameHint;

TEST(DialogRules, AddressIsTrimmedOfBlanksAndLineEndsOnly)
{
    struct Case
    {
        std::string typed;
        std::optional<std::string> address;
    };
    const std::vector<Case> cases = {
        {"  192.168.1.20\n", "192.168.1.20"},
        {"\t host.local \r\n", "host.local"},
        {"\u00a0\u2028office pc\u2029\u0085", "office pc"},  // inner space stays
        {"   ", std::nullopt},
        {"\n\t\u3000", std::nullopt},
        {"", std::nullopt},
        {"127.0.0.1:5900", "127.0.0.1:5900"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(addressToConnect(c.typed), c.address) << c.typed;
    }
}

TEST(DialogRules, PasswordConnectRule)
{
    const kit::PasswordQuestion strict{"Studio", false, false};
    const kit::PasswordQuestion asking{"Studio", true, false};

    // With a strict host an empty password gives an error and no answer, even with remember set.
    const PasswordOutcome empty = passwordConnect(strict, "", true);
    EXPECT_FALSE(empty.answer);
    EXPECT_EQ(empty.error, "Enter the password.");

    // Spaces are a password, sent untrimmed, whatever the host allows.
    EXPECT_EQ(passwordConnect(strict, "   ", false).answer, (kit::PasswordAnswer{"   ", false}));
    EXPECT_EQ(passwordConnect(strict, "secret", true).answer,
              (kit::PasswordAnswer{"secret", true}));
    // Empty asks the person at the host, keeping the remember choice.
    const PasswordOutcome ask = passwordConnect(asking, "", false);
    EXPECT_EQ(ask.answer, (kit::PasswordAnswer{"", false}));
    EXPECT_TRUE(ask.error.empty());
    EXPECT_EQ(passwordTitle(strict), "Connect to Studio");
}

TEST(DialogRules, IdentityAlertForANewComputer)
{
    // The name is inserted verbatim, with no escaping, as the message below shows. The empty old
    // fingerprint marks a computer seen for the first time.
    const kit::IdentityQuestion question{"<img src=x>", "", "AB:CD"};
    EXPECT_EQ(identityTitle(question), "Tollivane — new computer");
    EXPECT_TRUE(identityDefaultsToYes(question));
    EXPECT_EQ(identityMessage(question),
              "You have not connected to <img src=x> from this computer before.\n"
              "Its fingerprint: AB:CD (that computer shows its own in its Tollivane settings)\n"
              "Anyone on the network can announce a computer under that name. If you have "
              "connected to it before, or the fingerprint is not that computer's, another device "
              "may be pretending to be it.\n"
              "Connect and remember this computer?");
}

TEST(DialogRules, IdentityAlertForAChangedIdentity)
{
    // "?" is what an unreadable pinned key shows; it still counts as a change.
    for (const std::string old : {"11:22", "?"}) {
        const kit::IdentityQuestion question{"Studio", old, "33:44"};
        EXPECT_EQ(identityTitle(question), "Tollivane — identity changed");
        EXPECT_FALSE(identityDefaultsToYes(question));
        EXPECT_EQ(identityMessage(question),
                  "Studio identifies itself differently than last time.\n"
                  "Before: " +
                      old +
                      "\nNow: 33:44\n"
                      "This is expected if Tollivane was reinstalled or its settings were reset "
                      "on that computer. Otherwise another device may be pretending to be it.\n"
                      "Connect anyway and trust the new identity?");
    }
}

TEST(DialogRules, RenameHintQuotesTheOwnName)
{
    EXPECT_EQ(renameHint("Kitchen PC"), "Leave it empty to use its own name, \"Kitchen PC\".");
    // An empty own name is still quoted, giving a pair of empty quotes.
    EXPECT_EQ(renameHint(""), "Leave it empty to use its own name, \"\".");
}

}  // namespace
}  // namespace app::dialogs
