/*
 * Checks the keepalive pinger and its payload helpers. The pinger runs on its own NamedThread,
 * sends a Ping over the viewer end of a SealedPair, then waits one interval on the given clock
 * before the next. A ManualClock lets each test decide when that interval passes, and awaitWaiters
 * makes sure the thread is already waiting before the clock moves. The static helpers turn a clock
 * reading into an 8-byte payload, read the reading back from an echo and work out the round trip.
 */
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

#include <gtest/gtest.h>

#include "kit/Handshake/SessionKeepalive.hpp"
#include "kit/Link/Connection.hpp"

#include "tests/support/Link/ConnectionThreadsSettle.hpp"
#include "tests/support/Link/SealedPair.hpp"
#include "tests/support/Util/WaitBudget.hpp"

namespace kit {
namespace {

using test::SealedPair;

// Takes one message the host received, checks that it is a Ping with an 8-byte payload and returns
// the nanoseconds in it; a missing message counts as a failure and gives 0.
std::uint64_t pingTime(const std::optional<RawMessage>& message)
{
    EXPECT_TRUE(message.has_value());
    if (!message) {
        return 0;
    }
    EXPECT_EQ(message->type, codeOf(MessageType::ping));
    EXPECT_EQ(message->payload.size(), 8u);
    return SessionKeepalive::echoedNanoseconds(message->payload).value_or(0);
}

TEST(SessionKeepaliveTest, PingsAtOnceAndThenEverySecondOfTheClock)
{
    SealedPair link;
    auto clock = std::make_shared<ManualClock>(100.25);
    NamedThread task = SessionKeepalive::startPinging(link.viewer, clock);

    // There is no pause before the first ping: a clock at 100.25 s gives 100,250,000,000 ns at
    // once.
    EXPECT_EQ(pingTime(link.host->receive()), 100'250'000'000u);
    for (std::uint64_t i = 1; i <= 2; ++i) {
        // Waiting until the pinger sleeps means the advance ends that pause rather than passing
        // before it starts, so ping i carries 100.25 + i seconds.
        ASSERT_TRUE(clock->awaitWaiters(1));
        clock->advance(1.0);
        EXPECT_EQ(pingTime(link.host->receive()), 100'250'000'000u + i * 1'000'000'000u);
    }
    task.requestStop();
    EXPECT_TRUE(task.wait(test::kWaitBudget, *SystemClock::shared()));
}

TEST(SessionKeepaliveTest, ClosedConnectionGetsNoPing)
{
    SealedPair link;
    link.viewer->close();
    // The connection is already closed when the pinger starts, so its thread has to end without
    // sending anything.
    NamedThread task =
        SessionKeepalive::startPinging(link.viewer, std::make_shared<ManualClock>(5));
    EXPECT_TRUE(task.wait(test::kWaitBudget, *SystemClock::shared()));
    // The host sees the end of the stream and nothing before it.
    EXPECT_EQ(link.host->receive(), std::nullopt);
}

TEST(SessionKeepaliveTest, CancelOrDropDuringThePauseSendsNothingMore)
{
    for (const bool drop : {false, true}) {
        SCOPED_TRACE(drop ? "handle dropped" : "cancelled");
        SealedPair link;
        auto clock = std::make_shared<ManualClock>(0);
        std::optional<NamedThread> task = SessionKeepalive::startPinging(link.viewer, clock);
        // Consumes the first ping, so anything the host reads later could only come from a later
        // ping.
        pingTime(link.host->receive());
        ASSERT_TRUE(clock->awaitWaiters(1));

        if (drop) {
            task.reset();
        } else {
            task->requestStop();
            EXPECT_TRUE(task->wait(test::kWaitBudget, *SystemClock::shared()));
        }
        // Five seconds would be several more intervals for a running pinger; closing the viewer
        // end then lets the host read straight to the end of the stream.
        clock->advance(5);
        link.viewer->flushAndClose();
        EXPECT_EQ(link.host->receive(), std::nullopt);
    }
}

TEST(SessionKeepaliveTest, EndsWithinAnIntervalOfTheClose)
{
    SealedPair link;
    auto clock = std::make_shared<ManualClock>(0);
    NamedThread task = SessionKeepalive::startPinging(link.viewer, clock);
    pingTime(link.host->receive());
    ASSERT_TRUE(clock->awaitWaiters(1));

    link.viewer->close();
    // Closing alone does not end the thread while it sleeps; it finishes once the interval it is
    // waiting in runs out.
    EXPECT_FALSE(task.isFinished());
    clock->advance(1.0);
    EXPECT_TRUE(task.wait(test::kWaitBudget, *SystemClock::shared()));
}

TEST(SessionKeepaliveTest, PayloadIsLittleEndianNanoseconds)
{
    struct Case
    {
        double seconds;
        std::uint64_t ns;
    };
    // Negative and NaN readings become 0. Infinity and very large values saturate at the same cap,
    // and the top byte staying below 0x80 shows that the cap fits a signed 64-bit count.
    const Case cases[] = {
        {0, 0},
        {1.5, 1'500'000'000},
        {-3, 0},
        {std::nan(""), 0},
        {std::numeric_limits<double>::infinity(), 9223372036854774784u},
        {1e300, 9223372036854774784u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        const Bytes payload = SessionKeepalive::payloadAt(c.seconds);
        ASSERT_EQ(payload.size(), 8u);
        EXPECT_LT(payload[7], 0x80);
        EXPECT_EQ(SessionKeepalive::echoedNanoseconds(payload), c.ns);
    }
    // Fixes the byte order: the least significant byte of 1,500,000,000 ns comes first.
    EXPECT_EQ(SessionKeepalive::payloadAt(1.5),
              (Bytes{0x00, 0x2f, 0x68, 0x59, 0x00, 0x00, 0x00, 0x00}));
}

TEST(SessionKeepaliveTest, RoundTripFromTheEcho)
{
    const Bytes sent = SessionKeepalive::payloadAt(10);
    Bytes longer = sent;
    longer.push_back(0xAB);
    // Sent at 10 s and echoed at 10.012 s gives 12 ms. A byte after the first eight is ignored,
    // while an echo that seems to come from the future or a payload shorter than eight bytes gives
    // no value.
    EXPECT_DOUBLE_EQ(*SessionKeepalive::roundTripMs(sent, 10.012), 12.0);
    EXPECT_NEAR(*SessionKeepalive::roundTripMs(longer, 10.0004), 0.4, 1e-6);
    EXPECT_EQ(SessionKeepalive::roundTripMs(sent, 9.5), std::nullopt);
    EXPECT_EQ(SessionKeepalive::roundTripMs(Bytes(sent.begin(), sent.begin() + 7), 11),
              std::nullopt);
}

}  // namespace
}  // namespace kit
