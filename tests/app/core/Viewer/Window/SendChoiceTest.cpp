/*
 * Tests SendChoice, which sets up a file chooser for sending several files or one folder to a
 * host, remembers for each kind the folder last chosen from, and hands a choice to a viewer window
 * controller held by weak pointer. The first two tests call the static `of` and `chosen` directly
 * with their own Folders record. The third opens a controller from the viewer test rig and reads
 * the FileStart message that a choice produces. `chosen` returns false for an empty choice, a
 * torn-down window or an expired one.
 */
#include <filesystem>
#include <fstream>
#include <memory>

#include <gtest/gtest.h>

#include "kit/Messages/FileStart.hpp"

#include "app/core/Viewer/Window/SendChoice.hpp"
#include "app/core/Viewer/Window/ViewerWindowController.hpp"

#include "tests/app/core/Viewer/ViewerTestRig.hpp"
#include "tests/support/Util/TempDir.hpp"

namespace app {
namespace {

using test::ViewerRig;
using Kind = SendChoice::Kind;

TEST(SendChoiceTest, FilesAreSeveralAndAFolderIsOne)
{
    const SendChoice::Folders last;
    const auto files = SendChoice::of(Kind::files, "Studio", "/home/ann", last);
    EXPECT_EQ(files.title, "Send files to Studio");
    EXPECT_TRUE(files.several);
    EXPECT_EQ(files.folder, "/home/ann");
    const auto folder = SendChoice::of(Kind::folder, "Studio", "/home/ann", last);
    EXPECT_EQ(folder.title, "Send a folder to Studio");
    EXPECT_FALSE(folder.several);
    EXPECT_EQ(folder.folder, "/home/ann");
}

// Each kind of chooser opens where that kind was last chosen from, while
// that folder is there; a cancelled chooser changes nothing.
TEST(SendChoiceTest, EachKindOpensInTheFolderItWasLastChosenIn)
{
    SendChoice::Folders last;
    kit::test::TempDir temp;
    const auto photos = temp.path() / "photos";
    const auto projects = temp.path() / "projects";
    std::filesystem::create_directories(photos);
    std::filesystem::create_directories(projects / "site");
    // An empty weak pointer: no window takes these choices, yet the folders are still recorded in
    // `last`.
    const std::weak_ptr<ViewerWindowController> gone;

    SendChoice::chosen(Kind::files, gone, {photos / "a.jpg", photos / "b.jpg"}, last);
    // A chosen folder records its parent, so the folder chooser later opens in `projects`, not in
    // `site`.
    SendChoice::chosen(Kind::folder, gone, {projects / "site"}, last);
    // An empty list is a cancelled chooser and leaves the files folder at `photos`.
    SendChoice::chosen(Kind::files, gone, {}, last);
    EXPECT_EQ(SendChoice::of(Kind::files, "Studio", "/home/ann", last).folder, photos);
    EXPECT_EQ(SendChoice::of(Kind::folder, "Studio", "/home/ann", last).folder, projects);

    std::filesystem::remove_all(photos);
    // Once the remembered folder no longer exists, the default passed to `of` is used instead.
    EXPECT_EQ(SendChoice::of(Kind::files, "Studio", "/home/ann", last).folder, "/home/ann");
}

TEST(SendChoiceTest, AChoiceIsSentWhileTheWindowIsOpen)
{
    ViewerRig v;
    ViewerWindowController::List list;
    auto controller = ViewerWindowController::create(v.rig.session, v.store, v.rig.executor, list);
    list.add(controller);
    const std::weak_ptr<ViewerWindowController> weak = controller;
    const auto file = v.folder.path() / "notes.txt";
    // "twelve bytes" is 12 characters, which the FileStart size below must match.
    std::ofstream(file) << "twelve bytes";

    auto& last = list.sendFolders();
    EXPECT_FALSE(SendChoice::chosen(Kind::files, weak, {}, last)) << "a cancelled chooser";
    ASSERT_TRUE(SendChoice::chosen(Kind::files, weak, {file}, last));
    const auto message = v.rig.fromViewer();
    ASSERT_EQ(message.type, kit::codeOf(kit::MessageType::fileStart));
    const auto start = message.decode<kit::FileStart>();
    EXPECT_EQ(start.relativePath, "notes.txt");
    EXPECT_EQ(start.size, 12);

    // A torn-down controller still exists, so this checks the closing case separately from the
    // expired pointer after reset.
    controller->tearDown();
    EXPECT_FALSE(SendChoice::chosen(Kind::files, weak, {file}, last)) << "the window is closing";
    controller.reset();
    EXPECT_FALSE(SendChoice::chosen(Kind::files, weak, {file}, last)) << "the window is gone";
}

}  // namespace
}  // namespace app
