/*
 * Exercises TestHostSession::run from the viewer end of a SealedPair. HostRun starts run on a
 * jthread with the host connection, collects every message the session passes to its callback, and
 * returns them once the thread has been joined. The tests check the fixed block and picture
 * contents. They check that a fresh session sends screen info, cursor shape and one frame, in that
 * order. They check that Pings of at most 64 bytes are echoed as Pongs while every incoming
 * message is handed on, and that closing the viewer or stopping the thread ends run and closes the
 * host connection.
 */
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Handshake/TestHostSession.hpp"
#include "kit/Link/Connection.hpp"
#include "kit/Messages/CursorShape.hpp"
#include "kit/Messages/Frame.hpp"
#include "kit/Messages/FrameAck.hpp"
#include "kit/Messages/Ping.hpp"
#include "kit/Messages/ScreenInfo.hpp"
#include "kit/Picture/LosslessTile.hpp"

#include "tests/support/Link/ConnectionThreadsSettle.hpp"
#include "tests/support/Link/SealedPair.hpp"
#include "tests/support/Picture/PaintFrame.hpp"

namespace kit {
namespace {

using test::SealedPair;

// The host side running TestHostSession::run on its own thread, recording
// what it hands on.
class HostRun
{
public:
    explicit HostRun(std::shared_ptr<Connection> host)
        : m_thread([this, host = std::move(host)](std::stop_token stop) {
              // The jthread's own stop_token goes to run, so destroying a HostRun, which requests
              // stop and then joins, is how a test ends the session from outside.
              TestHostSession::run(
                  host,
                  [this](const RawMessage& message) {
                      // The callback runs on the session thread, so every append to m_seen happens
                      // under m_mutex.
                      std::lock_guard lock(m_mutex);
                      m_seen.push_back(message);
                  },
                  stop);
          })
    {}

    // Waits for run() to return and gives what it handed on.
    std::vector<RawMessage> finish()
    {
        // Blocks until run returns, which needs the viewer closed or a stop request. A second call
        // throws because the thread is no longer joinable.
        m_thread.join();
        // No lock is taken here: join has already waited for the thread whose callback writes
        // m_seen.
        return m_seen;
    }

private:
    std::mutex m_mutex;
    std::vector<RawMessage> m_seen;
    // Declared last, so it is constructed after m_mutex and m_seen and destroyed before them. The
    // thread therefore never touches those members before they exist or after they are gone.
    std::jthread m_thread;
};

TEST(TestHostSessionTest, PictureHasTheBlockAtTheTopLeft)
{
    const Bytes block = TestHostSession::block();
    const Bytes picture = TestHostSession::picture();
    // 64 × 64 pixels × 4 bytes gives 16384 for the block, and 640 × 360 × 4 gives 921600 for the
    // picture.
    ASSERT_EQ(block.size(), 16384u);
    ASSERT_EQ(picture.size(), 921600u);
    // Pixel (x, y) starts at byte (y × width + x) × 4. Here that is row 5, column 7 of the 64-wide
    // block.
    EXPECT_EQ((Bytes{block.begin() + (5 * 64 + 7) * 4, block.begin() + (5 * 64 + 8) * 4}),
              (Bytes{28, 20, 32, 255}));
    // (63, 63) is the block's bottom-right pixel inside the 640-wide picture, so the block sits
    // unscaled at the origin.
    EXPECT_EQ((Bytes{picture.begin() + (63 * 640 + 63) * 4, picture.begin() + (63 * 640 + 64) * 4}),
              (Bytes{252, 252, 32, 255}));
    // One pixel to the right of the block, the value matches the picture's last pixel, so it is
    // the colour everywhere outside the block.
    EXPECT_EQ((Bytes{picture.begin() + (63 * 640 + 64) * 4, picture.begin() + (63 * 640 + 65) * 4}),
              (Bytes{64, 128, 192, 255}));
    EXPECT_EQ((Bytes{picture.end() - 4, picture.end()}), (Bytes{64, 128, 192, 255}));
}

TEST(TestHostSessionTest, ServesScreenCursorAndTheTestPicture)
{
    SealedPair link;
    HostRun run(link.host);

    const auto screen = link.viewer->receive();
    ASSERT_TRUE(screen);
    ASSERT_EQ(screen->type, codeOf(MessageType::screenInfo));
    // The single monitor has the same 640 × 360 size as the picture.
    ScreenInfo expected{0, 640, 360, "Test", {MonitorDesc{"Test display", 0, 0, 640, 360, true}}};
    EXPECT_EQ(screen->decode<ScreenInfo>(), expected);

    const auto cursor = link.viewer->receive();
    ASSERT_TRUE(cursor);
    EXPECT_EQ(cursor->type, codeOf(MessageType::cursorShape));
    EXPECT_EQ(cursor->payload, (Bytes{0, 0, 0, 0}));

    const auto frameMessage = link.viewer->receive();
    ASSERT_TRUE(frameMessage);
    ASSERT_EQ(frameMessage->type, codeOf(MessageType::frame));
    const Frame frame = frameMessage->decode<Frame>();
    EXPECT_EQ(frame.seq, 1u);
    // Two rects: the first carries four bytes of colour data, the second the block.
    ASSERT_EQ(frame.rects.size(), 2u);
    EXPECT_EQ(frame.rects[0].data, (Bytes{64, 128, 192, 0}));
    // The block goes out row-delta encoded and then raw-deflated. 256 equals 64 pixels × 4 bytes,
    // one block row.
    EXPECT_EQ(frame.rects[1].data, LosslessTile::rawDeflate(LosslessTile::deltaRows(
                                       TestHostSession::block(), 256, 64, 64)));
    // paintFrame composes the rects back into a full image; matching the picture shows the two
    // rects cover all 640 × 360 pixels.
    EXPECT_EQ(test::paintFrame(frame), TestHostSession::picture());

    link.viewer->close();
    // The viewer sent nothing, so run hands on nothing; closing the viewer alone is enough for run
    // to return.
    EXPECT_TRUE(run.finish().empty());
    EXPECT_TRUE(link.host->isClosed());
}

TEST(TestHostSessionTest, EchoesShortPingsAndHandsOnEveryMessage)
{
    SealedPair link;
    HostRun run(link.host);
    // Skips the screen info, cursor shape and frame that every session opens with.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(link.viewer->receive());
    }

    const Bytes eight = {1, 2, 3, 4, 5, 6, 7, 8};
    // 64 and 65 bytes sit on either side of the echo limit.
    const Bytes sixtyFour(64, 0x5A);
    const Bytes sixtyFive(65, 0xA5);
    const std::vector<RawMessage> sent = {
        RawMessage::of(Ping{eight}),     RawMessage::of(FrameAck{1}),
        RawMessage::of(Ping{sixtyFive}), RawMessage::of(Ping{sixtyFour}),
        RawMessage::of(Ping{Bytes{}}),
    };
    for (const RawMessage& message : sent) {
        link.viewer->send(message.type, message.payload);
    }
    // Only the Pings of at most 64 bytes come back, in order, and nothing for
    // the FrameAck.
    for (const Bytes& echoed : {eight, sixtyFour, Bytes{}}) {
        const auto pong = link.viewer->receive();
        ASSERT_TRUE(pong);
        EXPECT_EQ(pong->type, codeOf(MessageType::pong));
        EXPECT_EQ(pong->payload, echoed);
    }

    // Flushing first makes sure all five messages reach the host before the close ends run.
    link.viewer->flushAndClose();
    // Every message is handed on in send order, including the FrameAck and the 65-byte Ping that
    // got no Pong.
    EXPECT_EQ(run.finish(), sent);
    // No Pong for the 65-byte Ping arrives before the connection ends.
    EXPECT_EQ(link.viewer->receive(), std::nullopt);
}

TEST(TestHostSessionTest, StopEndsTheSessionAndClosesTheConnection)
{
    SealedPair link;
    // Held by unique_ptr so the test can destroy it while the viewer is still open.
    auto run = std::make_unique<HostRun>(link.host);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(link.viewer->receive());
    }
    run.reset();  // requests stop and joins
    // A stop request alone, with no close from the viewer, makes the session close the host
    // connection.
    EXPECT_TRUE(link.host->isClosed());
    EXPECT_EQ(link.viewer->receive(), std::nullopt);
}

}  // namespace
}  // namespace kit
