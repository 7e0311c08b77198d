/*
 * Tests that UserAccount::home and configFolder take HOME and XDG_CONFIG_HOME only when they hold
 * absolute paths, and otherwise fall back. The home from the account database is read first, with
 * HOME unset. Each case then sets both variables and expects either fixed paths or that account
 * home, with configFolder falling back to .config under the home.
 */
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "kit/Util/UserAccount.hpp"

#include "tests/support/Util/ScopedEnvironment.hpp"

namespace kit {
namespace {

using std::filesystem::path;

TEST(UserAccount, FoldersFollowTheEnvironmentWhenItGivesAbsolutePaths)
{
    // What the account database says, for the cases that fall back to it.
    std::optional<path> accountHome;
    {
        // With HOME unset, home() has to fall back to the account database, whose answer the
        // fallback cases expect.
        test::ScopedEnvironment environment;
        environment.set("HOME", std::nullopt);
        accountHome = UserAccount::home();
    }

    const struct
    {
        const char* name;
        std::optional<std::string> home;
        std::optional<std::string> config;
        bool expectAccountHome;
        std::optional<path> expectedHome;
        std::optional<path> expectedConfig;
    } cases[] = {
        {"both set", "/home/ann", "/etc/ann-config", false, "/home/ann", "/etc/ann-config"},
        {"config from home", "/home/ann", std::nullopt, false, "/home/ann", "/home/ann/.config"},
        {"empty config ignored", "/home/ann", "", false, "/home/ann", "/home/ann/.config"},
        {"relative config ignored", "/home/ann", "cfg", false, "/home/ann", "/home/ann/.config"},
        {"relative home ignored", "ann", "/etc/cfg", true, std::nullopt, "/etc/cfg"},
        {"no home", std::nullopt, std::nullopt, true, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScopedEnvironment environment;
        environment.set("HOME", c.home);
        environment.set("XDG_CONFIG_HOME", c.config);
        // The fallback cases expect whatever the account database gave, which may be nothing.
        const std::optional<path> home = c.expectAccountHome ? accountHome : c.expectedHome;
        EXPECT_EQ(UserAccount::home(), home);
        std::optional<path> config = c.expectedConfig;
        // When no config path is expected, the fallback is .config under the account home. For
        // example, "no home" expects it, while "relative home ignored" keeps /etc/cfg.
        if (c.expectAccountHome && !config && accountHome) {
            config = *accountHome / ".config";
        }
        EXPECT_EQ(UserAccount::configFolder(), config);
    }
    // This is only checked when the account database gave a home at all.
    if (accountHome) {
        EXPECT_TRUE(accountHome->is_absolute());
    }
}

}  // namespace
}  // namespace kit
