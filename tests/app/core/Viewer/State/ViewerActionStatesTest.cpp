#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Input/KeyCombo.hpp"
#include "kit/Messages/Key.hpp"
#include "kit/Messages/SelectMonitor.hpp"
#include "kit/Messages/SetQuality.hpp"
#include "kit/Store/Settings.hpp"

#include "app/core/Viewer/State/ViewerActionStates.hpp"
#include "app/core/Viewer/State/ViewerState.hpp"

#include "tests/app/core/Viewer/ViewerTestRig.hpp"

namespace app {
namespace {

using test::FakePictureView;
using test::ViewerRig;
using A = ViewerAction;

// The texts of a menu's entries, "-" for a separator.
std::vector<std::string> texts(const ViewerActionStates& states,
                               const ViewerActionStates::MenuEntries& entries)
{
    std::vector<std::string> out;
    for (const auto& entry : entries) {
        out.push_back(entry ? states[*entry].text : "-");
    }
    return out;
}

// The toolbar's commands reach the controller while it lives; the state
// holds it weakly, so once it has gone they do nothing (and find nothing to
// call).
TEST(ViewerActionStatesTest, TheControllersCommandsAreReachedWhileItLives)
{
    ViewerRig v;
    const auto state = ViewerState::create(v.rig.session, v.store);
    auto commands = std::make_shared<test::FakeCommands>();
    state->setCommands(commands);
    ViewerActionStates states(state);
    for (const auto action : {A::fullScreen, A::sendShortcuts, A::viewOnly}) {
        states.trigger(action);
    }
    EXPECT_EQ(commands->fullScreen, 1);
    EXPECT_EQ(commands->sendShortcuts, 1);
    EXPECT_EQ(commands->viewOnly, 1);
    const std::weak_ptr<test::FakeCommands> gone = commands;
    commands.reset();
    EXPECT_TRUE(gone.expired()) << "the state must not keep the controller alive";
    EXPECT_EQ(state->commands(), nullptr);
}

// Ctrl+Alt+Del as the remote computer sees it: Ctrl, Alt and Delete down in
// that order, then up in the reverse order, in one go.
TEST(ViewerActionStatesTest, AKeyCombinationGoesAsItsKeyDownsThenItsKeyUps)
{
    ViewerRig v;
    const auto state = ViewerState::create(v.rig.session, v.store);
    state->send(kit::KeyCombo::ctrlAltDel);
    const kit::Key ctrl{.vk = 0xA2, .scan = 0x1D};
    const kit::Key alt{.vk = 0xA4, .scan = 0x38};
    const kit::Key del{.vk = 0x2E, .scan = 0x53, .extended = true};
    const auto up = [](kit::Key key) {
        key.up = true;
        return key;
    };
    for (const kit::Key& key : {ctrl, alt, del, up(del), up(alt), up(ctrl)}) {
        EXPECT_EQ(v.rig.fromViewer(), kit::RawMessage::of(key));
    }
}

TEST(ViewerActionStatesTest, TheKeysMenuListsTheCombinationsAndFlipsTypedCharacters)
{
    ViewerRig v;
    auto state = ViewerState::create(v.rig.session, v.store);
    auto view = std::make_shared<FakePictureView>();
    state->setPictureView(view);
    const auto commands = std::make_shared<test::FakeCommands>();
    state->setCommands(commands);
    ViewerActionStates states(state);

    const auto& menu = ViewerActionStates::keysMenu();
    EXPECT_EQ(texts(states, menu),
              (std::vector<std::string>{"Send characters as typed here", "-", "Windows key",
                                        "Alt+Tab", "Ctrl+Alt+Del", "Ctrl+Shift+Esc (Task Manager)",
                                        "Win+D (show desktop)", "Win+R (Run)", "Alt+F4",
                                        "Print Screen", "-", "Lock Studio (Win+L)"}));
    for (const auto& entry : menu) {
        if (entry) {
            EXPECT_FALSE(states[*entry].hint.empty()) << states[*entry].text;
            EXPECT_TRUE(states[*entry].enabled);
        }
    }
    EXPECT_TRUE(states[A::typeCharacters].checkable);
    EXPECT_FALSE(states[A::typeCharacters].checked);

    states.trigger(A::typeCharacters);
    EXPECT_TRUE(state->typeCharacters().get());
    EXPECT_TRUE(states[A::typeCharacters].checked);
    EXPECT_TRUE(view->keys.typeCharacters());
    EXPECT_TRUE(v.settings().typeCharacters) << "saved as the global option";

    states.trigger(ViewerActionStates::of(kit::KeyCombo::winR));
    for (const auto& key : kit::messages(kit::KeyCombo::winR)) {
        EXPECT_EQ(v.rig.fromViewer(), kit::RawMessage::of(key));
    }
}

TEST(ViewerActionStatesTest, TheFilesMenuEnablesEntriesByTheSessionsState)
{
    ViewerRig v;
    const auto state = ViewerState::create(v.rig.session, v.store);
    std::vector<std::filesystem::path> opened;
    state->setFolderOpener([&](const std::filesystem::path& folder) { opened.push_back(folder); });
    const auto commands = std::make_shared<test::FakeCommands>();
    state->setCommands(commands);
    ViewerActionStates states(state);

    EXPECT_EQ(
        texts(states, ViewerActionStates::filesMenu()),
        (std::vector<std::string>{"Send files\u2026", "Send a folder\u2026",
                                  "Get files from Studio\u2026", "Save a picture of the screen",
                                  "-", "Cancel transfer", "Open Downloads folder"}));
    EXPECT_TRUE(states[A::getFiles].enabled);
    EXPECT_FALSE(states[A::savePicture].enabled) << "no picture yet";
    EXPECT_EQ(states[A::savePicture].shortcut, "Ctrl+Super+S");
    EXPECT_FALSE(states[A::cancelTransfer].enabled) << "nothing being sent";

    v.showPicture(64, 32);
    state->viewOnly().set(true);
    EXPECT_TRUE(states[A::savePicture].enabled);
    EXPECT_FALSE(states[A::getFiles].enabled);
    EXPECT_TRUE(states[A::sendFiles].enabled);
    EXPECT_TRUE(states[A::sendFolder].enabled);

    states.trigger(A::savePicture);
    EXPECT_EQ(commands->pictures, 1);
    states.trigger(A::openDownloads);
    EXPECT_EQ(opened, std::vector<std::filesystem::path>{v.rig.folder.path()});
}

// Each value the commands read tells only the commands that read it, once
// per change; the statistics, which no command reads, tell none.
TEST(ViewerActionStatesTest, EachValueUpdatesOnlyTheCommandsThatReadIt)
{
    ViewerRig v;
    const auto state = ViewerState::create(v.rig.session, v.store);
    ViewerActionStates states(state);
    std::vector<ViewerAction> told;
    states.setOnChange([&](ViewerAction action) { told.push_back(action); });
    struct Row
    {
        const char* name;
        std::function<void()> change;
        std::vector<ViewerAction> told;
    };
    const std::vector<Row> rows = {
        {"view only", [&] { state->viewOnly().set(true); }, {A::viewOnly, A::keys, A::getFiles}},
        {"view only again", [&] { state->viewOnly().set(true); }, {}},
        // Keys is off already, for view only.
        {"reconnecting", [&] { state->reconnecting().set(true); }, {A::files, A::refresh}},
        {"fit", [&] { state->fit().set(!state->fit().get()); }, {A::fit}},
        {"full screen", [&] { state->fullScreen().set(true); }, {A::fullScreen}},
        {"send shortcuts", [&] { state->sendShortcuts().set(true); }, {A::sendShortcuts}},
        {"the first picture", [&] { v.showPicture(64, 32); }, {A::savePicture}},
        {"a statistics tick", [&] { v.rig.executor->advance(1.0); }, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        told.clear();
        row.change();
        EXPECT_EQ(told, row.told);
    }
    EXPECT_EQ(states[A::fullScreen].text, "Exit full screen");
    EXPECT_FALSE(states[A::refresh].enabled);
    // A disabled command does nothing when triggered: nothing asks for the
    // whole picture before the quality sent after it.
    states.trigger(A::refresh);
    v.rig.session->setQuality(kit::Quality::best);
    for (auto message = v.rig.fromViewer();
         message.type != kit::codeOf(kit::MessageType::setQuality) && message.type != 0;
         message = v.rig.fromViewer()) {
        EXPECT_NE(message.type, kit::codeOf(kit::MessageType::requestKeyframe));
    }
}

// The commands that only open a dialog are the window's dialogs' to carry
// out: triggered here they reach neither the controller nor the session.
TEST(ViewerActionStatesTest, TheDialogCommandsAreLeftToTheDialogs)
{
    ViewerRig v;
    const auto state = ViewerState::create(v.rig.session, v.store);
    const auto commands = std::make_shared<test::FakeCommands>();
    state->setCommands(commands);
    ViewerActionStates states(state);
    for (const auto action : {A::lock, A::sendFiles, A::sendFolder}) {
        states.trigger(action);
    }
    EXPECT_EQ(commands->fullScreen + commands->sendShortcuts + commands->viewOnly +
                  commands->cancels + commands->pictures,
              0);
    // Nothing went to the host: the next message is the quality sent now.
    v.rig.session->setQuality(kit::Quality::best);
    EXPECT_EQ(v.rig.fromViewer().type, kit::codeOf(kit::MessageType::setQuality));
}

// The display picker follows the host's screen, not the choice: choosing
// asks the host and remembers the display, and the chosen entry changes
// when the host says so. Off before the first description and while
// reconnecting. The quality picker takes the choice at once.
class ViewerPickersTest : public ::testing::Test
{
protected:
    ViewerRig v;
    const std::shared_ptr<ViewerState> state = ViewerState::create(v.rig.session, v.store);
    ViewerActionStates states{state};
};

TEST_F(ViewerPickersTest, ThePickersFollowTheHostAndTheSession)
{
    std::vector<ViewerPicker> told;
    states.setOnPickerChange([&](ViewerPicker picker) { told.push_back(picker); });
    const auto& display = states[ViewerPicker::display];
    EXPECT_TRUE(display.entries.empty());
    EXPECT_FALSE(display.enabled) << "no screen yet";

    v.showScreen(ViewerRig::screen({{"A", 0, 0, 640, 360, true}, {"B", 640, 0, 640, 360, false}},
                                   1280, 360, 0));
    EXPECT_EQ(told, std::vector<ViewerPicker>{ViewerPicker::display});
    ASSERT_EQ(display.entries.size(), 3U);
    EXPECT_EQ(display.chosen, 0);
    EXPECT_TRUE(display.enabled);

    told.clear();
    states.choose(ViewerPicker::display, PickerEntry::kAllDisplays);
    EXPECT_EQ(v.rig.fromViewer().type, kit::codeOf(kit::MessageType::selectMonitor));
    EXPECT_EQ(display.chosen, 0) << "until the host shows it";
    EXPECT_TRUE(told.empty());
    EXPECT_TRUE(v.store->waitForBackgroundSaves(kit::test::kWaitBudget));
    EXPECT_EQ(v.settings().views.at(ViewerRig::kHostId).display, PickerEntry::kAllDisplays);
    v.showScreen(ViewerRig::screen({{"A", 0, 0, 640, 360, true}, {"B", 640, 0, 640, 360, false}},
                                   1280, 360, -1));
    EXPECT_EQ(display.chosen, PickerEntry::kAllDisplays);

    told.clear();
    state->reconnecting().set(true);
    EXPECT_FALSE(display.enabled);
    EXPECT_EQ(told, std::vector<ViewerPicker>{ViewerPicker::display});
    states.choose(ViewerPicker::display, 1);
    state->reconnecting().set(false);

    told.clear();
    const auto& quality = states[ViewerPicker::quality];
    EXPECT_EQ(quality.entries.size(), 4U);
    states.choose(ViewerPicker::quality, kit::numberOf(kit::Quality::best));
    EXPECT_EQ(quality.chosen, kit::numberOf(kit::Quality::best));
    EXPECT_EQ(told, std::vector<ViewerPicker>{ViewerPicker::quality});
    // Nothing was asked while reconnecting: the next message is the quality.
    EXPECT_EQ(v.rig.fromViewer().type, kit::codeOf(kit::MessageType::setQuality));
}

}  // namespace
}  // namespace app
