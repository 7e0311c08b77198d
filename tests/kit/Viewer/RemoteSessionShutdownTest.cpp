#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Messages/FrameAck.hpp"
#include "kit/Viewer/RemoteSession.hpp"

#include "tests/kit/Viewer/RemoteSessionTestSupport.hpp"
#include "tests/support/Util/WaitBudget.hpp"

namespace kit {
namespace {

using test::SessionRig;

TEST(RemoteSessionShutdownTest, CloseTwiceClosesOnce)
{
    SessionRig rig;
    rig.session->start();
    std::vector<RemoteSession::State> states;
    auto subscription = rig.session->state().subscribe(
        [&](const RemoteSession::State& state) { states.push_back(state); });
    rig.session->close();
    rig.session->close();
    rig.session->finish("Too late", true, false);
    rig.session->start();
    EXPECT_EQ(states, (std::vector<RemoteSession::State>{RemoteSession::State::closed("")}));
    EXPECT_FALSE(rig.session->wasLost().get());
    EXPECT_TRUE(rig.session->connection()->isClosed());
    EXPECT_TRUE(rig.session->waitForTasks(test::kWaitBudget));
    // The host sees the end after whatever got out before it.
    rig.drainUntilViewerEnds();
}

// A frame that keeps the painter busy for a while: 16 overlapping
// full-picture rects, painted one batch after the other.
Frame busyFrame(std::uint32_t seq)
{
    Frame frame = test::solidFrame(seq, 1920, 1080);
    for (std::uint8_t i = 1; i < 16; ++i) {
        frame.rects.push_back(test::solidFrame(seq, 1920, 1080, i, i, i).rects[0]);
    }
    return frame;
}

// Closing or dropping a session while its receive loop waits for the main
// thread, or paints, ends its threads without the main thread's help.
TEST(RemoteSessionShutdownTest, EndsWhileTheLoopWaitsOrPaints)
{
    enum class Moment
    {
        closeWhileWaitingForMain,
        closeWhilePainting,
        dropWhileWaitingForMain,
        dropWhilePainting,
    };
    for (int round = 0; round < 200; ++round) {
        const auto moment = static_cast<Moment>(round % 4);
        SCOPED_TRACE(round);
        SessionRig rig;
        rig.session->start();
        const bool painting =
            moment == Moment::closeWhilePainting || moment == Moment::dropWhilePainting;
        rig.link.host->send(painting ? busyFrame(1) : test::solidFrame(1, 64, 64));
        if (!painting) {
            // The ack goes out just before the loop hops to the main thread,
            // which nobody pumps now.
            EXPECT_EQ(rig.fromViewer().type, codeOf(MessageType::setQuality));
            EXPECT_EQ(rig.fromViewer(), RawMessage::of(FrameAck{1}));
        }
        if (moment == Moment::closeWhileWaitingForMain || moment == Moment::closeWhilePainting) {
            rig.session->close();
            ASSERT_TRUE(rig.session->waitForTasks(test::kWaitBudget));
        } else {
            std::weak_ptr<RemoteSession> gone = rig.session;
            rig.session.reset();
            EXPECT_TRUE(gone.expired());
            // The dropped session closed its connection.
            rig.drainUntilViewerEnds();
        }
        rig.executor->runPending();
        EXPECT_EQ(rig.session ? rig.session->framesShown().get() : 0, 0);
    }
}

}  // namespace
}  // namespace kit
