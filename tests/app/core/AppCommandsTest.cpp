/*
 * Checks how AppCommands turns menu commands into calls on a Target of callbacks. Settings and
 * connect first bring the main window forward, then begin their dialog only when dialogOnShow
 * reports none. About always shows its window, and quit passes straight through.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/core/AppCommands.hpp"

namespace app {
namespace {

using Strings = std::vector<std::string>;

TEST(AppCommands, DialogsBlockSettingsAndConnectButNeverAbout)
{
    Strings log;
    bool dialog = false;
    const AppCommands commands(AppCommands::Target{
        .showMain = [&] { log.emplace_back("main"); },
        .showAbout = [&] { log.emplace_back("about"); },
        .dialogOnShow = [&] { return dialog; },
        .beginSettings = [&] { log.emplace_back("settings dialog"); },
        .beginAddress = [&] { log.emplace_back("address dialog"); },
        .quit = [&] { log.emplace_back("quit"); },
    });
    commands.settings();
    commands.connectToAddress();
    commands.about();
    // About shows its window without bringing the main window forward first.
    EXPECT_EQ(log, (Strings{"main", "settings dialog", "main", "address dialog", "about"}));

    log.clear();
    dialog = true;
    commands.settings();
    commands.connectToAddress();
    commands.about();
    commands.quit();
    // With a dialog on show, settings and connect stop after bringing the main window forward.
    EXPECT_EQ(log, (Strings{"main", "main", "about", "quit"}));
}

TEST(AppCommands, WithoutDialogsTheCommandsOnlyBringTheMainWindowForward)
{
    Strings log;
    // Every callback but showMain stays empty; the only lines come from settings and connect, so
    // empty callbacks are skipped without failing.
    AppCommands::Target target;
    target.showMain = [&] { log.emplace_back("main"); };
    const AppCommands commands(target);
    commands.settings();
    commands.connectToAddress();
    commands.about();
    commands.quit();
    EXPECT_EQ(log, (Strings{"main", "main"}));
}

}  // namespace
}  // namespace app
