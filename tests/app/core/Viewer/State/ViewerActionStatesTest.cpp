#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Input/KeyCombo.hpp"
#include "kit/Messages/Key.hpp"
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

// The toolbar's commands reach the controller while it lives, and do nothing
// once it has gone.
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
    commands.reset();
    states.trigger(A::viewOnly);
    states.trigger(A::lock);
}

TEST(ViewerActionStatesTest, AKeyCombinationGoesAsItsKeyDownsThenItsKeyUps)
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
    states.trigger(A::lock);
    EXPECT_EQ(commands->locks, 1);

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

    states.trigger(A::sendFiles);
    states.trigger(A::sendFolder);
    states.trigger(A::savePicture);
    EXPECT_EQ(commands->files, 1);
    EXPECT_EQ(commands->folders, 1);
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

}  // namespace
}  // namespace app
