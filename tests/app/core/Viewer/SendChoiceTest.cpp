/*
 * Tests SendChoice: `of` gives a chooser's title and whether it may pick several paths, and
 * `chosen` sends the picked files through a controller only while its window is open.
 */
#include <fstream>
#include <memory>

#include <gtest/gtest.h>

#include "kit/Messages/FileStart.hpp"

#include "app/core/Viewer/SendChoice.hpp"
#include "app/core/Viewer/ViewerWindowController.hpp"

#include "tests/app/core/Viewer/ViewerTestRig.hpp"

namespace app {
namespace {

using test::ViewerRig;
using Kind = SendChoice::Kind;

TEST(SendChoiceTest, FilesAreSeveralAndAFolderIsOne)
{
    const auto files = SendChoice::of(Kind::files, "Studio");
    EXPECT_EQ(files.title, "Send files to Studio");
    EXPECT_TRUE(files.several);
    const auto folder = SendChoice::of(Kind::folder, "Studio");
    EXPECT_EQ(folder.title, "Send a folder to Studio");
    EXPECT_FALSE(folder.several);
}

TEST(SendChoiceTest, AChoiceIsSentWhileTheWindowIsOpen)
{
    ViewerRig v;
    ViewerWindowController::List list;
    auto controller = ViewerWindowController::create(v.rig.session, v.store, v.rig.executor, list);
    list.add(controller);
    // `chosen` takes the controller weakly, so resetting the owning pointer later shows how a late
    // answer is refused.
    const std::weak_ptr<ViewerWindowController> weak = controller;
    const auto file = v.folder.path() / "notes.txt";
    // "twelve bytes" has 12 characters, the size the FileStart must report.
    std::ofstream(file) << "twelve bytes";

    // An empty path list, as a cancelled chooser gives, is refused.
    EXPECT_FALSE(SendChoice::chosen(weak, {})) << "a cancelled chooser";
    ASSERT_TRUE(SendChoice::chosen(weak, {file}));
    const auto message = v.rig.fromViewer();
    ASSERT_EQ(message.type, kit::codeOf(kit::MessageType::fileStart));
    const auto start = message.decode<kit::FileStart>();
    // Only the file's name is sent as its path, without the folder.
    EXPECT_EQ(start.relativePath, "notes.txt");
    EXPECT_EQ(start.size, 12);

    // A torn-down controller already refuses while the strong pointer still holds it.
    controller->tearDown();
    EXPECT_FALSE(SendChoice::chosen(weak, {file})) << "the window is closing";
    controller.reset();
    EXPECT_FALSE(SendChoice::chosen(weak, {file})) << "the window is gone";
}

}  // namespace
}  // namespace app
