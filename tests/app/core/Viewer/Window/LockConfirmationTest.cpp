#include <memory>

#include <gtest/gtest.h>

#include "kit/Messages/LockScreen.hpp"

#include "app/core/Viewer/Window/LockConfirmation.hpp"
#include "app/core/Viewer/Window/ViewerWindowController.hpp"

#include "tests/app/core/Viewer/ViewerTestRig.hpp"

namespace app {
namespace {

using test::ViewerRig;

TEST(LockConfirmationTest, TheQuestionNamesTheComputer)
{
    const auto question = LockConfirmation::about("Studio");
    EXPECT_EQ(question.title, "Lock Studio?");
    EXPECT_EQ(question.detail,
              "You won't be able to unlock it from here: someone at that computer has to sign "
              "in again.");
}

// Only "Lock" on an open window locks: Cancel sends nothing (the first
// message the host sees is the lock), nor does a question that outlived
// its window.
TEST(LockConfirmationTest, OnlyLockOnAnOpenWindowLocksTheComputer)
{
    ViewerRig v;
    ViewerWindowController::List list;
    auto controller = ViewerWindowController::create(v.rig.session, v.store, v.rig.executor, list);
    list.add(controller);
    const std::weak_ptr<ViewerWindowController> weak = controller;

    EXPECT_FALSE(LockConfirmation::answered(weak, false));
    EXPECT_TRUE(LockConfirmation::answered(weak, true));
    EXPECT_EQ(v.rig.fromViewer(), kit::RawMessage::of(kit::LockScreen{}));

    // The question outlived its window.
    controller->tearDown();
    EXPECT_FALSE(LockConfirmation::answered(weak, true));
    controller.reset();
    EXPECT_FALSE(LockConfirmation::answered(weak, true));
}

}  // namespace
}  // namespace app
