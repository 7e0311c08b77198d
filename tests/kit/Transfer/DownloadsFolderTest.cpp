/*
 * Checks how the downloads folder is found. parseUserDirs reads XDG_DOWNLOAD_DIR entries from the
 * text of a user-dirs file against a given home. downloadsFolder picks the folder from the
 * environment and that file. The first test feeds file texts straight to the parser. The second
 * sets HOME and XDG_CONFIG_HOME through a scoped environment and writes user-dirs.dirs files to
 * see which one wins.
 */
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "kit/Transfer/DownloadsFolder.hpp"

#include "tests/support/Util/ScopedEnvironment.hpp"
#include "tests/support/Util/TempDir.hpp"

namespace kit {
namespace {

TEST(DownloadsFolder, UserDirsEntries)
{
    // A leading "$HOME" is replaced by this path, so "$HOME/Downloads" becomes
    // "/home/ann/Downloads".
    const std::filesystem::path home = "/home/ann";
    const struct
    {
        const char* name;
        std::string text;
        // Empty when the text yields no usable entry.
        std::optional<std::filesystem::path> expected;
    } cases[] = {
        {"usual", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n",
         "/home/ann/Downloads"},
        {"translated, with blanks and a comment",
         "# written by xdg-user-dirs-update\n  XDG_DOWNLOAD_DIR = \"$HOME/T\xC3\xA9l\xC3\xA9"
         "chargements\"\n",
         "/home/ann/T\xC3\xA9l\xC3\xA9"
         "chargements"},
        {"absolute", "XDG_DOWNLOAD_DIR=\"/data/in\"", "/data/in"},
        {"escaped quote", "XDG_DOWNLOAD_DIR=\"$HOME/a \\\"b\\\"\"", "/home/ann/a \"b\""},
        {"home itself", "XDG_DOWNLOAD_DIR=\"$HOME/\"", "/home/ann/"},
        {"the last valid entry holds",
         "XDG_DOWNLOAD_DIR=\"$HOME/one\"\nXDG_DOWNLOAD_DIR=\"two\"\nXDG_DOWNLOAD_DIR=\"$HOME/"
         "three\"",
         "/home/ann/three"},
        {"relative", "XDG_DOWNLOAD_DIR=\"Downloads\"", std::nullopt},
        {"not $HOME", "XDG_DOWNLOAD_DIR=\"$HOMEBOY/x\"", std::nullopt},
        {"unquoted", "XDG_DOWNLOAD_DIR=$HOME/Downloads", std::nullopt},
        {"unterminated", "XDG_DOWNLOAD_DIR=\"$HOME/Downloads", std::nullopt},
        {"commented out", "#XDG_DOWNLOAD_DIR=\"$HOME/x\"", std::nullopt},
        {"another key", "XDG_DOWNLOAD_DIRS=\"$HOME/x\"", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Per the cases, only a quoted value that is absolute or starts with "$HOME/" counts, and
        // the last such line wins: "two" is skipped, so "three" is kept.
        EXPECT_EQ(parseUserDirs(c.text, home), c.expected);
    }
}

TEST(DownloadsFolder, FollowsUserDirs)
{
    test::TempDir home;
    test::ScopedEnvironment environment;
    environment.set("HOME", home.path().string());
    // Unset, so the file is looked for under HOME/.config; with no file there, the folder is
    // HOME/Downloads.
    environment.set("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_EQ(downloadsFolder(), home / "Downloads");

    std::filesystem::create_directories(home / ".config");
    std::ofstream(home / ".config" / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Incoming\"\n";
    EXPECT_EQ(downloadsFolder(), home / "Incoming");

    test::TempDir config;
    std::ofstream(config / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"/srv/drop\"\n";
    // The file under XDG_CONFIG_HOME takes the place of the one under HOME/.config.
    environment.set("XDG_CONFIG_HOME", config.path().string());
    EXPECT_EQ(downloadsFolder(), std::filesystem::path("/srv/drop"));
}

}  // namespace
}  // namespace kit
