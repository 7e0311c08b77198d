/*
 * Checks the viewer state built over a test rig's session and settings store: how it opens from a
 * per-host remembered view or from the global defaults, how quality and fit choices are sent and
 * saved, how display picker entries follow the shown screen, and which changed settings reach an
 * attached picture view. Each test builds a ViewerRig, often writes settings through
 * store->update, calls ViewerState::create with the rig's session and store, then checks the
 * state's values, the messages the rig saw from the viewer and the stored settings. Settings
 * written after create reach the state only through applySettings.
 */
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Messages/SetQuality.hpp"
#include "kit/Store/Settings.hpp"

#include "app/core/Viewer/State/PickerEntries.hpp"
#include "app/core/Viewer/State/ViewerState.hpp"

#include "tests/app/core/Viewer/ViewerTestRig.hpp"

namespace app {
namespace {

using test::FakePictureView;
using test::ViewerRig;

// Two cases. With no remembered view, fit comes from the global fitToWindow (true). With a
// remembered view whose fit is false, fit opens false. In both cases the session keeps quality
// balanced, even though the settings say 2 and the view says speed, and opening writes nothing
// back to the store.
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
                // Stored under the rig's host id, the key the state looks up at create, which is
                // how the remembered case ends with fit off.
                settings.views[ViewerRig::kHostId] = view;
            }
        });
        // Taken before create so the last check can show that opening saved nothing.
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

// Each setQuality call sends a SetQuality message, even when the value is unchanged, but the
// session's quality observers hear only a real change. The global quality is saved at once. A
// per-host view is saved only after a screen with a display has been shown, and then it holds that
// display (1), the quality and the fit.
TEST(ViewerStateTest, QualityIsSentEveryTimeAndRememberedOnlyOnceTheHostHasADisplay)
{
    ViewerRig v;
    const auto state = ViewerState::create(v.rig.session, v.store);
    int told = 0;
    // told counts how often observers of the session's quality are notified.
    const auto watch = v.rig.session->quality().subscribe([&](kit::Quality) { ++told; });

    state->setQuality(kit::Quality::best);
    // Quality::best goes out as SetQuality{2} and is also stored as global quality 2.
    EXPECT_EQ(v.rig.fromViewer(), kit::RawMessage::of(kit::SetQuality{2}));
    EXPECT_EQ(told, 1);
    EXPECT_EQ(v.settings().quality, 2) << "the default for computers never viewed";
    EXPECT_TRUE(v.settings().views.empty()) << "no display known, none remembered";

    state->setQuality(kit::Quality::best);
    EXPECT_EQ(v.rig.fromViewer(), kit::RawMessage::of(kit::SetQuality{2}));
    EXPECT_EQ(told, 1) << "the same quality tells no observer";

    // Two 800x600 monitors with A as main; once this screen is shown, the saved view below carries
    // display 1.
    v.showScreen(ViewerRig::screen({{"A", 0, 0, 800, 600, true}, {"B", 800, 0, 800, 600, false}},
                                   800, 600, 1));
    state->setQuality(kit::Quality::speed);
    // Discards the SetQuality message from setQuality(speed); only the stored settings are checked
    // below.
    v.rig.fromViewer();
    state->setFit(false);
    const auto settings = v.settings();
    // speed is stored as global quality 0, and fit false as fitToWindow false.
    EXPECT_EQ(settings.quality, 0);
    EXPECT_FALSE(settings.fitToWindow);
    EXPECT_EQ(settings.views.at(ViewerRig::kHostId), kit::HostView(1, kit::Quality::speed, false));
}

// A view is already remembered but no screen is shown. Changing fit and quality rewrites that view
// and keeps its display 1. rememberView with an explicit display then replaces the display.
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

    // The display is passed directly, so no shown screen is needed to change it.
    state->rememberView(0);
    EXPECT_EQ(v.settings().views.at(ViewerRig::kHostId).display, 0) << "a display given wins";
}

// pickerEntries::displays reads the session itself. It gives one entry per monitor, titled from 1
// with the size and "(main)" on the main monitor. A trailing "All displays" entry with id -1 is
// added only when there is more than one monitor, and no monitors give no entries.
TEST(ViewerStateTest, DisplayEntriesFollowTheScreen)
{
    ViewerRig v;
    EXPECT_TRUE(pickerEntries::displays(*v.rig.session).empty()) << "no screen yet";

    // Help texts expected on single-display entries and on the all-displays entry.
    const std::string one = "Show only this display.";
    const std::string all = "Show all the remote computer's displays together.";
    struct Case
    {
        std::vector<kit::MonitorDesc> monitors;
        std::vector<PickerEntry> entries;
    };
    const Case cases[] = {
        {{}, {}},
        {{{"A", 0, 0, 640, 360, true}}, {{0, "Display 1: 640\u00d7360 (main)", one}}},
        {{{"A", 0, 0, 2560, 1440, true},
          {"B", 2560, 0, 1920, 1080, false},
          {"C", 0, 1440, 1024, 768, false}},
         {{0, "Display 1: 2560\u00d71440 (main)", one},
          {1, "Display 2: 1920\u00d71080", one},
          {2, "Display 3: 1024\u00d7768", one},
          {-1, "All displays", all}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.monitors.size());
        // Screens are shown one after another on the same rig, so the three-monitor case also
        // checks that entries are rebuilt from the newest screen rather than added to.
        v.showScreen(ViewerRig::screen(c.monitors, 640 + int(c.monitors.size())));
        EXPECT_EQ(pickerEntries::displays(*v.rig.session), c.entries);
    }
}

// applySettings copies only the settings whose bits are in the change set. kShareClipboard alone
// leaves typed characters, command-sends-control and smooth scaling alone. The four bits together
// push them into the state and view with one filter update. Send shortcuts is never toggled from
// here, and typeCharacters still follows once the view is gone.
TEST(ViewerStateTest, AppliedSettingsReachTheViewOnlyForTheirBits)
{
    ViewerRig v;
    const auto state = ViewerState::create(v.rig.session, v.store);
    auto view = std::make_shared<FakePictureView>();
    view->keys.setCommandSendsControl(false);
    state->setPictureView(view);
    const auto commands = std::make_shared<test::FakeCommands>();
    state->setCommands(commands);
    // Reference to the fake commands' count of send-shortcuts toggles, read after each
    // applySettings.
    int& shortcutToggles = commands->sendShortcuts;
    // Turned on here while the settings below turn captureSystemKeys off, so kSendShortcuts would
    // have a difference to act on.
    state->sendShortcuts().set(true);
    v.store->update([](kit::Settings& settings) {
        settings.typeCharacters = true;
        settings.commandSendsControl = true;
        settings.smoothScaling = true;
        settings.captureSystemKeys = false;
    });

    // Only the clipboard bit is set, so none of the values checked next may change.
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
    // Exactly one filter update for the whole batch.
    EXPECT_EQ(view->filterUpdates, 1);
    // Send shortcuts is the controller's to follow, from the stored choice:
    // toggling it from here would store the saved choice again.
    EXPECT_EQ(shortcutToggles, 0) << "turned off in the settings";
    EXPECT_TRUE(state->sendShortcuts().get());
    // Stored false now; only the applySettings call below reads it back.
    v.store->update([](kit::Settings& settings) { settings.typeCharacters = false; });

    // The view gone: the state's own value still follows.
    view.reset();
    // There is no view left to update, yet the state's own typeCharacters still picks up the
    // stored false.
    state->applySettings({SettingsChange::kTypeCharacters | SettingsChange::kSmooth});
    EXPECT_FALSE(state->typeCharacters().get());
}

}  // namespace
}  // namespace app
