// A viewer signs in to a real HostListener whose sessions run the built-in
// host's test session, over loopback inside a private network namespace.

#include <memory>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Handshake/HostListener.hpp"
#include "kit/Handshake/SessionKeepalive.hpp"
#include "kit/Handshake/TestHostSession.hpp"
#include "kit/Handshake/ViewerHandshake.hpp"
#include "kit/Link/Connection.hpp"
#include "kit/Messages/CursorShape.hpp"
#include "kit/Messages/Frame.hpp"
#include "kit/Messages/FrameAck.hpp"
#include "kit/Messages/Ping.hpp"
#include "kit/Messages/ScreenInfo.hpp"

#include "tests/kit/Handshake/ScriptedPrompts.hpp"
#include "tests/kit/Handshake/SignInStores.hpp"
#include "tests/support/Picture/PaintFrame.hpp"
#include "tests/support/Util/TempDir.hpp"
#include "tests/support/Util/WaitBudget.hpp"

namespace kit {
namespace {

// Starts a real HostListener on port 0 when each test is built, with a manual clock and a sign-in
// store for each side in its own temporary directory; the test then connects to the port the
// listener reports. Every accepted session runs the test host's session loop, which hands each
// message it gets to a callback that appends it to hostSaw under the fixture's mutex. The same
// mutex guards sessionEnded, which the session thread sets once that loop returns. The test reads
// both only after the listener is reset.
class TestHostEndToEndTest : public ::testing::Test
{
protected:
    TestHostEndToEndTest()
    {
        listener = std::make_unique<HostListener>(
            0,
            HostContext{host, std::make_shared<AbuseLimits>(clock),
                        std::make_shared<ApprovalGate>(clock), clock},
            [this](std::shared_ptr<Connection> connection, const AuthenticatedPeer&,
                   std::stop_token stop) {
                // The loop returns when its connection ends or the listener's stop token fires;
                // only after that is sessionEnded set, so seeing it true shows the loop finished.
                TestHostSession::run(
                    connection,
                    [this](const RawMessage& message) {
                        std::lock_guard lock(mutex);
                        hostSaw.push_back(message);
                    },
                    stop);
                std::lock_guard lock(mutex);
                sessionEnded = true;
            });
        listener->start();
    }

    // Hands back a copy taken under the lock, so the caller can read it while the session thread
    // may still be appending.
    std::vector<RawMessage> seenByHost()
    {
        std::lock_guard lock(mutex);
        return hostSaw;
    }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1000);
    test::TempDir hostDir;
    test::TempDir viewerDir;
    std::shared_ptr<SettingsStore> host =
        test::makeSignInStore(hostDir.path(), "0123456789abcdef0123456789abcdef", "Demo host");
    std::shared_ptr<SettingsStore> viewer =
        test::makeSignInStore(viewerDir.path(), "00112233445566778899aabbccddeeff", "Laptop");
    test::ScriptedPrompts prompts;
    std::mutex mutex;
    std::vector<RawMessage> hostSaw;  // Guarded by mutex.
    bool sessionEnded = false;        // Guarded by mutex.
    std::unique_ptr<HostListener> listener;
};

TEST_F(TestHostEndToEndTest, SignedInViewerGetsTheTestScreenAndStaysAliveWithPings)
{
    // The host store's password and the scripted password answer are both "demo", and one identity
    // answer of true is queued, so the handshake gets what it asks the prompts for.
    host->setPassword("demo");
    prompts.identities.push_back(true);
    prompts.passwords.push_back(PasswordAnswer{"demo", false});
    const ViewerSession session = ViewerHandshake::connect(
        IPAddr::v4(127, 0, 0, 1), listener->port(), *viewer, prompts, std::nullopt, "ann");
    const std::shared_ptr<Connection>& link = session.connection;

    // The host's first three messages come in a fixed order: screen info naming the "Test" method,
    // the default arrow cursor at 0,0, then frame 1, whose painted result must equal the test
    // picture.
    const auto screen = link->receive();
    ASSERT_TRUE(screen);
    ASSERT_EQ(screen->kind(), MessageType::screenInfo);
    EXPECT_EQ(screen->decode<ScreenInfo>().method, "Test");
    const auto cursor = link->receive();
    ASSERT_TRUE(cursor);
    EXPECT_EQ(cursor->decode<CursorShape>(), (CursorShape{CursorShape::DefaultArrow{0, 0}}));
    const auto frame = link->receive();
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->kind(), MessageType::frame);
    EXPECT_EQ(frame->decode<Frame>().seq, 1u);
    EXPECT_EQ(test::paintFrame(frame->decode<Frame>()), TestHostSession::picture());
    // This ack is the first message the host records, which the check on seen[0] relies on.
    link->send(FrameAck{1});

    // A Ping of 65 bytes is handed on but not answered; the marker after it
    // is the first Pong to come.
    const Bytes marker(8, 0xEE);
    link->send(Ping{Bytes(65, 0x11)});
    link->send(Ping{marker});
    const auto markerPong = link->receive();
    ASSERT_TRUE(markerPong);
    EXPECT_EQ(markerPong->kind(), MessageType::pong);
    EXPECT_EQ(markerPong->payload, marker);

    // With the real pinger the session outlives both sides' 15 s receive
    // time-outs, and every Pong echoes a Ping's timestamp.
    NamedThread pinger = SessionKeepalive::startPinging(link);
    // first is set from the first echoed timestamp; the loop ends once the echoes span
    // 17,000,000,000 ns, that is 17 s, and each echo must be no earlier than the one before.
    std::optional<std::uint64_t> first;
    std::uint64_t last = 0;
    while (!first || last - *first < 17'000'000'000u) {
        const auto pong = link->receive();
        ASSERT_TRUE(pong) << "the session ended";
        ASSERT_EQ(pong->kind(), MessageType::pong);
        const auto echoed = SessionKeepalive::echoedNanoseconds(pong->payload);
        ASSERT_TRUE(echoed);
        EXPECT_GE(*echoed, last);
        EXPECT_TRUE(SessionKeepalive::roundTripMs(pong->payload, SystemClock().now()));
        last = *echoed;
        first = first.value_or(*echoed);
    }
    EXPECT_FALSE(link->isClosed());

    // The pinger is stopped and waited for before the link closes.
    pinger.requestStop();
    ASSERT_TRUE(pinger.wait(test::kWaitBudget, *SystemClock::shared()));
    link->close();
    listener.reset();  // waits for the session thread
    EXPECT_TRUE(sessionEnded);
    const std::vector<RawMessage> seen = seenByHost();
    ASSERT_GE(seen.size(), 20u);
    // The first three records show the 65-byte Ping reached the session in send order even though
    // no Pong answered it.
    EXPECT_EQ(seen[0], RawMessage::of(FrameAck{1}));
    EXPECT_EQ(seen[1], RawMessage::of(Ping{Bytes(65, 0x11)}));
    EXPECT_EQ(seen[2], RawMessage::of(Ping{marker}));
}

}  // namespace
}  // namespace kit
