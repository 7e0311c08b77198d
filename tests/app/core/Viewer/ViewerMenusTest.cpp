/*
 * Checks the viewerMenus free functions that build the keys and files menus from a ViewerState and
 * send key combinations through it. The titles and item helpers read a built menu. Each test
 * checks titles, enabled and checked flags, hints and shortcuts, then runs items and watches what
 * reaches the rig's outgoing messages, the settings store, the state's callbacks or its folder
 * opener. A menu keeps its actions after it is built, so the keys test runs an earlier menu after
 * the state is reset.
 */
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Input/KeyCombo.hpp"
#include "kit/Messages/Key.hpp"
#include "kit/Store/Settings.hpp"

#include "app/core/Viewer/ViewerMenus.hpp"
#include "app/core/Viewer/ViewerState.hpp"

#include "tests/app/core/Viewer/ViewerTestRig.hpp"

namespace app {
namespace {

using test::FakePictureView;
using test::ViewerRig;

// Flattens a menu to its titles, writing each separator as "-" so the expected lists show where
// separators fall.
std::vector<std::string> titles(const ViewerMenu& menu)
{
    std::vector<std::string> out;
    for (const auto& item : menu.items) {
        out.push_back(item.separator ? "-" : item.title);
    }
    return out;
}

// Returns the first item whose title matches. If none matches, it records a test failure and
// returns the first item, so the test keeps running with a real reference.
const ViewerMenuItem& item(const ViewerMenu& menu, const std::string& title)
{
    for (const auto& entry : menu.items) {
        if (entry.title == title) {
            return entry;
        }
    }
    ADD_FAILURE() << "no entry " << title;
    return menu.items.front();
}

// viewerMenus::send emits kit::messages for the combination in order, six messages for ctrlAltDel.
// Index 2 is still a key down and index 3 is the first key up.
TEST(ViewerMenusTest, AKeyCombinationGoesAsItsKeyDownsThenItsKeyUps)
{
    ViewerRig v;
    const auto state = ViewerState::create(v.rig.session, v.store);
    viewerMenus::send(*state, kit::KeyCombo::ctrlAltDel);
    const auto expected = kit::messages(kit::KeyCombo::ctrlAltDel);
    ASSERT_EQ(expected.size(), 6U);
    for (const auto& key : expected) {
        EXPECT_EQ(v.rig.fromViewer(), kit::RawMessage::of(key));
    }
    EXPECT_FALSE(expected[2].up);
    EXPECT_TRUE(expected[3].up);
}

// With hints on, every non-separator item has a hint and every item is enabled. The first item is
// a checkable toggle for typed characters. Running it sets the state, the view's key mapper and
// the stored global option. Menus built with false carry no hints, and after the state is gone the
// earlier menu's actions do nothing.
TEST(ViewerMenusTest, TheKeysMenuListsTheCombinationsAndFlipsTypedCharacters)
{
    ViewerRig v;
    auto state = ViewerState::create(v.rig.session, v.store);
    auto view = std::make_shared<FakePictureView>();
    state->setPictureView(view);
    int locks = 0;
    // Counts calls to the lock callback, which the "Lock Studio (Win+L)" item runs.
    state->callbacks().lock = [&] { ++locks; };

    auto menu = viewerMenus::keys(state, true);
    EXPECT_EQ(titles(menu),
              (std::vector<std::string>{"Send characters as typed here", "-", "Windows key",
                                        "Alt+Tab", "Ctrl+Alt+Del", "Ctrl+Shift+Esc (Task Manager)",
                                        "Win+D (show desktop)", "Win+R (Run)", "Alt+F4",
                                        "Print Screen", "-", "Lock Studio (Win+L)"}));
    for (const auto& entry : menu.items) {
        EXPECT_EQ(entry.hint.empty(), entry.separator) << entry.title;
        EXPECT_TRUE(entry.enabled);
    }
    EXPECT_TRUE(menu.items[0].checkable);
    EXPECT_FALSE(menu.items[0].checked);

    // Runs the toggle from a menu built while it was still unchecked.
    menu.items[0].run();
    EXPECT_TRUE(state->typeCharacters().get());
    EXPECT_TRUE(view->keys.typeCharacters());
    EXPECT_TRUE(v.settings().typeCharacters) << "saved as the global option";
    // A menu rebuilt now shows the toggle checked; the earlier menu's flag is not read again.
    EXPECT_TRUE(viewerMenus::keys(state, false).items[0].checked);
    item(menu, "Lock Studio (Win+L)").run();
    EXPECT_EQ(locks, 1);

    item(menu, "Win+R (Run)").run();
    // Win+R goes out as its kit::messages sequence, in order.
    for (const auto& key : kit::messages(kit::KeyCombo::winR)) {
        EXPECT_EQ(v.rig.fromViewer(), kit::RawMessage::of(key));
    }

    for (const auto& entry : viewerMenus::keys(state, false).items) {
        EXPECT_TRUE(entry.hint.empty()) << "hints off: " << entry.title;
    }

    // Chosen after the window closed: nothing happens.
    state.reset();
    item(menu, "Lock Studio (Win+L)").run();
    menu.items[0].run();
    EXPECT_EQ(locks, 1);
}

// Get files is enabled until view-only is set. Save a picture is enabled only once a picture has
// been shown, and Cancel transfer is disabled while nothing is being sent. Send files and Send a
// folder stay enabled in view-only mode and run the state's callbacks. Open Downloads folder
// passes the rig's folder path to the folder opener.
TEST(ViewerMenusTest, TheFilesMenuEnablesEntriesByTheSessionsState)
{
    ViewerRig v;
    const auto state = ViewerState::create(v.rig.session, v.store);
    std::vector<std::filesystem::path> opened;
    state->setFolderOpener([&](const std::filesystem::path& folder) { opened.push_back(folder); });
    int sendFiles = 0;
    int sendFolder = 0;
    state->callbacks().sendFiles = [&] { ++sendFiles; };
    state->callbacks().sendFolder = [&] { ++sendFolder; };

    auto menu = viewerMenus::files(state, true);
    EXPECT_EQ(titles(menu), (std::vector<std::string>{"Send files\u2026", "Send a folder\u2026",
                                                      "Get files from Studio\u2026",
                                                      "Save a picture of the screen", "-",
                                                      "Cancel transfer", "Open Downloads folder"}));
    EXPECT_TRUE(item(menu, "Get files from Studio\u2026").enabled);
    EXPECT_FALSE(item(menu, "Save a picture of the screen").enabled) << "no picture yet";
    EXPECT_EQ(item(menu, "Save a picture of the screen").shortcut, "Ctrl+Super+S");
    EXPECT_FALSE(item(menu, "Cancel transfer").enabled) << "nothing being sent";

    // A 64x32 picture makes Save a picture available; view-only is set before the menu is rebuilt
    // with hints off.
    v.showPicture(64, 32);
    state->viewOnly().set(true);
    menu = viewerMenus::files(state, false);
    EXPECT_TRUE(item(menu, "Save a picture of the screen").enabled);
    EXPECT_FALSE(item(menu, "Get files from Studio\u2026").enabled);
    EXPECT_TRUE(item(menu, "Send files\u2026").enabled);
    EXPECT_TRUE(item(menu, "Send a folder\u2026").enabled);
    EXPECT_TRUE(item(menu, "Send a folder\u2026").hint.empty());

    item(menu, "Send files\u2026").run();
    item(menu, "Send a folder\u2026").run();
    EXPECT_EQ(sendFiles, 1);
    EXPECT_EQ(sendFolder, 1);
    item(menu, "Open Downloads folder").run();
    // The opener received the rig's folder path exactly once.
    EXPECT_EQ(opened, std::vector<std::filesystem::path>{v.rig.folder.path()});
}

}  // namespace
}  // namespace app
