/*
 * Checks ViewerState as one object. It opens a session's view from remembered or default settings,
 * sends and saves quality and fit, lists display items, sends key combinations, applies changed
 * settings to an attached picture view, and builds the keys and files menus. Each test creates the
 * state over a ViewerRig's session and settings store, drives it through setters, menus and
 * callbacks, and checks the messages the rig received from the viewer, the stored settings and the
 * fake picture view's recorded values. The last test covers safeFolder, which returns the given
 * path only for a real directory and the fallback otherwise.
 */
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Input/KeyMapper.hpp"
#include "kit/Messages/Key.hpp"
#include "kit/Messages/SetQuality.hpp"
#include "kit/Store/Settings.hpp"

#include "app/core/Viewer/ViewerState.hpp"

#include "tests/app/core/Viewer/ViewerTestRig.hpp"

namespace app {
namespace {

using test::ViewerRig;

// The picture view's settings as the state leaves them.
class FakePictureView final : public ViewerState::PictureView
{
public:
    // Hands the state this fake's own mapper, so tests can read the key settings back through
    // keys.
    kit::KeyMapper& mapper() override { return keys; }
    // Records the last smoothing value the state set.
    void setSmooth(bool on) override { smooth = on; }
    // Counts calls so a test can tell how many filter updates one applySettings made.
    void updateFilters() override { ++filterUpdates; }

    kit::KeyMapper keys;
    bool smooth = false;
    int filterUpdates = 0;
};

// Turns a menu into its list of titles, using "-" for each separator so expected lists mark
// separator positions.
std::vector<std::string> titles(const ViewerMenu& menu)
{
    std::vector<std::string> out;
    for (const auto& item : menu.items) {
        out.push_back(item.separator ? "-" : item.title);
    }
    return out;
}

// Looks up the first item with this title. If none exists, it adds a test failure and falls back
// to the first item, so the caller gets a valid reference.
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

// Two cases. Without a remembered view, fit takes the global fitToWindow (true). With a remembered
// view whose fit is false, fit opens false. The session's quality stays balanced despite quality 2
// in the settings and speed in the view, and create writes nothing back.
TEST(ViewerStateTest, OpensWithTheRememberedViewElseTheDefaults)
{
    struct Case
    {
        const char* name;
        bool remembered;  // a remembered view with fit off
        bool fit;
    };
    const Case cases[] = {
        {"first time: the defaults", false, true},
        {"remembered", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ViewerRig v(false);
        v.store->update([&](kit::Settings& settings) {
            settings.fitToWindow = true;
            settings.quality = 2;
            settings.typeCharacters = true;
            if (c.remembered) {
                kit::HostView view;
                view.fit = false;
                view.quality = kit::Quality::speed;
                // Written under the rig's host id, which is where create looks for a remembered
                // view.
                settings.views[ViewerRig::kHostId] = view;
            }
        });
        // Snapshot taken before create, so the final comparison shows that opening saved nothing.
        const auto before = v.settings();
        const auto state = ViewerState::create(v.rig.session, v.store);
        EXPECT_EQ(state->fit().get(), c.fit);
        EXPECT_EQ(v.rig.session->quality().get(), kit::Quality::balanced)
            << "the quality is the one the session was made with";
        EXPECT_TRUE(state->typeCharacters().get());
        EXPECT_FALSE(state->fullScreen().get());
        EXPECT_TRUE(state->toolbarShown().get());
        EXPECT_EQ(v.settings(), before) << "opening saves nothing";
    }
}

// Each setQuality call sends a SetQuality message, even for an unchanged value, but quality
// observers are told only on a change. The global quality is stored at once. The per-host view is
// stored only after a screen with a display is shown, and then it records display 1, the quality
// and the fit.
TEST(ViewerStateTest, QualityIsSentEveryTimeAndRememberedOnlyOnceTheHostHasADisplay)
{
    ViewerRig v;
    const auto state = ViewerState::create(v.rig.session, v.store);
    int told = 0;
    // told counts notifications to observers of the session's quality.
    const auto watch = v.rig.session->quality().subscribe([&](kit::Quality) { ++told; });

    state->setQuality(kit::Quality::best);
    // best is sent as SetQuality{2} and also stored as global quality 2.
    EXPECT_EQ(v.rig.fromViewer(), kit::RawMessage::of(kit::SetQuality{2}));
    EXPECT_EQ(told, 1);
    EXPECT_EQ(v.settings().quality, 2) << "the default for computers never viewed";
    EXPECT_TRUE(v.settings().views.empty()) << "no display known, none remembered";

    state->setQuality(kit::Quality::best);
    EXPECT_EQ(v.rig.fromViewer(), kit::RawMessage::of(kit::SetQuality{2}));
    EXPECT_EQ(told, 1) << "the same quality tells no observer";

    // Two 800x600 monitors with A as main; after this the saved view carries display 1.
    v.showScreen(ViewerRig::screen({{"A", 0, 0, 800, 600, true}, {"B", 800, 0, 800, 600, false}},
                                   800, 600, 1));
    state->setQuality(kit::Quality::speed);
    // Discards the message sent for speed; only the stored values are checked next.
    v.rig.fromViewer();
    state->setFit(false);
    const auto settings = v.settings();
    EXPECT_EQ(settings.quality, 0);
    EXPECT_FALSE(settings.fitToWindow);
    // HostView fields are display, quality and fit, as the per-field writes in these tests show.
    EXPECT_EQ(settings.views.at(ViewerRig::kHostId), kit::HostView(1, kit::Quality::speed, false));
}

// A view is already remembered and no screen is shown. setFit and setQuality rewrite it but keep
// its display 1, and rememberView with an explicit display replaces that display.
TEST(ViewerStateTest, RememberingWithoutAShownDisplayKeepsTheOneRememberedBefore)
{
    ViewerRig v;
    v.store->update([](kit::Settings& settings) {
        settings.views[ViewerRig::kHostId] = {1, kit::Quality::speed, true};
    });
    const auto state = ViewerState::create(v.rig.session, v.store);
    state->setFit(false);
    state->setQuality(kit::Quality::slowConnection);
    EXPECT_EQ(v.settings().views.at(ViewerRig::kHostId),
              kit::HostView(1, kit::Quality::slowConnection, false));

    // Display 0 is given directly, so the shown screen is not consulted.
    state->rememberView(0);
    EXPECT_EQ(v.settings().views.at(ViewerRig::kHostId).display, 0) << "a display given wins";
}

// displayItems gives an id and title per monitor, numbered from 1 in the title with "(main)" on
// the main one. "All displays" with id -1 is added only with more than one monitor, and an empty
// screen gives no items.
TEST(ViewerStateTest, DisplayItemsFollowTheScreen)
{
    ViewerRig v;
    const auto state = ViewerState::create(v.rig.session, v.store);
    EXPECT_TRUE(state->displayItems().empty()) << "no screen yet";

    struct Case
    {
        std::vector<kit::MonitorDesc> monitors;
        std::vector<DisplayItem> items;
    };
    const Case cases[] = {
        {{}, {}},
        {{{"A", 0, 0, 640, 360, true}}, {{0, "Display 1: 640\u00d7360 (main)"}}},
        {{{"A", 0, 0, 2560, 1440, true},
          {"B", 2560, 0, 1920, 1080, false},
          {"C", 0, 1440, 1024, 768, false}},
         {{0, "Display 1: 2560\u00d71440 (main)"},
          {1, "Display 2: 1920\u00d71080"},
          {2, "Display 3: 1024\u00d7768"},
          {-1, "All displays"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.monitors.size());
        // Every case reuses one rig, so the three-monitor case also checks that items are rebuilt
        // from the newest screen rather than added to.
        v.showScreen(ViewerRig::screen(c.monitors, 640 + int(c.monitors.size())));
        EXPECT_EQ(state->displayItems(), c.items);
    }
}

// send emits the combination's kit::messages in order: six for ctrlAltDel, with index 2 the last
// key down and index 3 the first key up.
TEST(ViewerStateTest, AKeyCombinationGoesAsItsKeyDownsThenItsKeyUps)
{
    ViewerRig v;
    const auto state = ViewerState::create(v.rig.session, v.store);
    state->send(kit::KeyCombo::ctrlAltDel);
    const auto expected = kit::messages(kit::KeyCombo::ctrlAltDel);
    ASSERT_EQ(expected.size(), 6U);
    for (const auto& key : expected) {
        EXPECT_EQ(v.rig.fromViewer(), kit::RawMessage::of(key));
    }
    EXPECT_FALSE(expected[2].up);
    EXPECT_TRUE(expected[3].up);
}

// applySettings acts only on the bits in its change set. kSendShortcuts runs the sendShortcuts
// callback only when the settings turn capture off while this window is sending. When the settings
// turn it on, the window keeps its own off state. typeCharacters follows the store even with no
// view.
TEST(ViewerStateTest, AppliedSettingsReachTheViewOnlyForTheirBits)
{
    ViewerRig v;
    const auto state = ViewerState::create(v.rig.session, v.store);
    auto view = std::make_shared<FakePictureView>();
    view->keys.setCommandSendsControl(false);
    state->setPictureView(view);
    int shortcutToggles = 0;
    // Counts calls to the sendShortcuts callback, which is how the state toggles sending.
    state->callbacks().sendShortcuts = [&] { ++shortcutToggles; };
    // On locally while captureSystemKeys is stored false below, so kSendShortcuts finds sending to
    // stop.
    state->sendShortcuts().set(true);
    v.store->update([](kit::Settings& settings) {
        settings.typeCharacters = true;
        settings.commandSendsControl = true;
        settings.smoothScaling = true;
        settings.captureSystemKeys = false;
    });

    // Only the clipboard bit is set, so none of the four values checked here may move.
    state->applySettings({SettingsChange::kShareClipboard});
    EXPECT_FALSE(state->typeCharacters().get());
    EXPECT_FALSE(view->keys.commandSendsControl());
    EXPECT_FALSE(view->smooth);
    EXPECT_EQ(shortcutToggles, 0);

    state->applySettings({SettingsChange::kTypeCharacters | SettingsChange::kCommandSendsControl |
                          SettingsChange::kSmooth | SettingsChange::kSendShortcuts});
    EXPECT_TRUE(state->typeCharacters().get());
    EXPECT_TRUE(view->keys.typeCharacters());
    EXPECT_TRUE(view->keys.commandSendsControl());
    EXPECT_TRUE(view->smooth);
    // The batch causes exactly one filter update.
    EXPECT_EQ(view->filterUpdates, 1);
    EXPECT_EQ(shortcutToggles, 1) << "turned off in the settings: this window stops sending";

    // Turned on in the settings: an open window keeps its own state.
    state->sendShortcuts().set(false);
    v.store->update([](kit::Settings& settings) {
        settings.captureSystemKeys = true;
        settings.typeCharacters = false;
    });
    // Capture is now on in the settings while this window is off, so the count must stay at 1.
    state->applySettings({SettingsChange::kSendShortcuts});
    EXPECT_EQ(shortcutToggles, 1);

    // The view gone: the state's own value still follows.
    view.reset();
    // The view is released first, so only the state's own typeCharacters can pick up the stored
    // false.
    state->applySettings({SettingsChange::kTypeCharacters | SettingsChange::kSmooth});
    EXPECT_FALSE(state->typeCharacters().get());
}

// keysMenu(true) gives every non-separator item a hint and enables all items. Its first item is a
// checkable typed-characters toggle. Running it updates the state, the view's mapper and the
// stored global option. keysMenu(false) carries no hints, and a menu's actions do nothing once the
// state is gone.
TEST(ViewerStateTest, TheKeysMenuListsTheCombinationsAndFlipsTypedCharacters)
{
    ViewerRig v;
    auto state = ViewerState::create(v.rig.session, v.store);
    auto view = std::make_shared<FakePictureView>();
    state->setPictureView(view);
    int locks = 0;
    // Counts calls to the lock callback, which the Lock Studio item runs.
    state->callbacks().lock = [&] { ++locks; };

    auto menu = state->keysMenu(true);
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

    // Runs the toggle from the menu built while it was unchecked.
    menu.items[0].run();
    EXPECT_TRUE(state->typeCharacters().get());
    EXPECT_TRUE(view->keys.typeCharacters());
    EXPECT_TRUE(v.settings().typeCharacters) << "saved as the global option";
    // Only a rebuilt menu shows the new checked state.
    EXPECT_TRUE(state->keysMenu(false).items[0].checked);
    item(menu, "Lock Studio (Win+L)").run();
    EXPECT_EQ(locks, 1);

    // Win+R must reach the rig as its kit::messages sequence, in order.
    item(menu, "Win+R (Run)").run();
    for (const auto& key : kit::messages(kit::KeyCombo::winR)) {
        EXPECT_EQ(v.rig.fromViewer(), kit::RawMessage::of(key));
    }

    // Built with hints off, so no item, separators included, has a hint.
    for (const auto& entry : state->keysMenu(false).items) {
        EXPECT_TRUE(entry.hint.empty()) << "hints off: " << entry.title;
    }

    // Chosen after the window closed: nothing happens.
    state.reset();
    // Runs actions from the menu built before the reset; the lock count must stay at 1.
    item(menu, "Lock Studio (Win+L)").run();
    menu.items[0].run();
    EXPECT_EQ(locks, 1);
}

// Get files is enabled until view-only is set. Save a picture needs a shown picture, and Cancel
// transfer needs a transfer in progress. Send files and Send a folder stay enabled in view-only
// mode and run their callbacks. Open Downloads folder hands the rig's folder path to the folder
// opener.
TEST(ViewerStateTest, TheFilesMenuEnablesEntriesByTheSessionsState)
{
    ViewerRig v;
    const auto state = ViewerState::create(v.rig.session, v.store);
    std::vector<std::filesystem::path> opened;
    state->setFolderOpener([&](const std::filesystem::path& folder) { opened.push_back(folder); });
    int sendFiles = 0;
    int sendFolder = 0;
    state->callbacks().sendFiles = [&] { ++sendFiles; };
    state->callbacks().sendFolder = [&] { ++sendFolder; };

    auto menu = state->filesMenu(true);
    EXPECT_EQ(titles(menu), (std::vector<std::string>{"Send files\u2026", "Send a folder\u2026",
                                                      "Get files from Studio\u2026",
                                                      "Save a picture of the screen", "-",
                                                      "Cancel transfer", "Open Downloads folder"}));
    EXPECT_TRUE(item(menu, "Get files from Studio\u2026").enabled);
    EXPECT_FALSE(item(menu, "Save a picture of the screen").enabled) << "no picture yet";
    EXPECT_EQ(item(menu, "Save a picture of the screen").shortcut, "Ctrl+Super+S");
    EXPECT_FALSE(item(menu, "Cancel transfer").enabled) << "nothing being sent";

    // A 64x32 picture makes Save a picture available, and view-only is set before rebuilding with
    // hints off.
    v.showPicture(64, 32);
    state->viewOnly().set(true);
    menu = state->filesMenu(false);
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
    // The opener received exactly the rig's folder path, once.
    EXPECT_EQ(opened, std::vector<std::filesystem::path>{v.rig.folder.path()});
}

// Builds a temporary tree with a real folder, a plain file, a directory symlink to /etc, a symlink
// to the real folder and a name that does not exist. Only the real folder comes back as itself.
// Every other case, and an empty path, gives the fallback.
TEST(ViewerStateTest, OnlyARealDirectoryIsOpenedAsItself)
{
    kit::test::TempDir dir;
    const auto fallback = dir.path() / "received";
    std::filesystem::create_directory(fallback);
    std::filesystem::create_directory(dir.path() / "folder");
    std::ofstream(dir.path() / "file") << "x";
    // A directory symlink that points outside the temporary tree; safeFolder must return the
    // fallback for it.
    std::filesystem::create_directory_symlink("/etc", dir.path() / "link");
    // Even a link to a real folder inside the tree gives the fallback, so the link itself is
    // judged, not its target.
    std::filesystem::create_symlink(dir.path() / "folder", dir.path() / "link-to-folder");

    struct Case
    {
        const char* name;
        bool opensItself;
    };
    const Case cases[] = {
        {"folder", true},          {"file", false},    {"link", false},
        {"link-to-folder", false}, {"missing", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir.path() / c.name;
        // Whole paths are compared: the result is either exactly the input path or exactly the
        // fallback.
        EXPECT_EQ(ViewerState::safeFolder(path, fallback), c.opensItself ? path : fallback);
    }
    // An empty path also yields the fallback.
    EXPECT_EQ(ViewerState::safeFolder({}, fallback), fallback);
}

}  // namespace
}  // namespace app
