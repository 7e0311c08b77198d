#include <chrono>
#include <future>
#include <optional>

#include <gtest/gtest.h>

#include "kit/Net/Connection.hpp"
#include "kit/Util/MonotonicClock.hpp"
#include "kit/Util/TollivaneError.hpp"

#include "tests/kit/Net/ConnectionTestSupport.hpp"
#include "tests/support/Util/WaitBudget.hpp"

namespace kit {
namespace {

using namespace test;  // NOLINT(google-build-using-namespace)

// The next record the connection wrote, or nothing when the stream ends
// before a whole one has come.
std::optional<RawMessage> wholeRecordOrEnd(RawPeer& peer)
{
    try {
        return peer.readRecord();
    } catch (const TollivaneError& e) {
        if (e.kind() != TollivaneError::Kind::closed) {
            throw;
        }
        return std::nullopt;
    }
}

// Waits until the writer is stuck inside a record the peer has begun to
// receive: some of it lies unread at the peer, and the kernel takes no more.
bool stuckInsideARecord(RawPeer& peer)
{
    return eventually([&] {
        return unreadBytes(peer.fd()) > 0 && writerAsleepInSend() &&
               !writable(peer.pair.clientFd());
    });
}

// The writer is stuck in the first record of a pass that also holds file
// data; the close lets that record finish as the peer reads on, and then
// ends the stream without the rest of the pass or anything sent after it.
// The clock stands still, so only the record's end lets the close go on.
TEST(ConnectionCloseTest, CloseFinishesTheRecordBeingWrittenAndStartsNoOther)
{
    auto clock = std::make_shared<ManualClock>();
    RawPeer peer(Connection::Role::viewer, clock);
    auto& c = *peer.connection;
    c.send(kClipboard, pattern(8 * kMiB, 1));
    ASSERT_TRUE(stuckInsideARecord(peer));
    // The next pass: one control record, then file data.
    c.send(kClipboard, pattern(8 * kMiB, 2));
    c.sendBulk(kFileData, {1, 2, 3});
    EXPECT_EQ(peer.readRecord(), (RawMessage{kClipboard, pattern(8 * kMiB, 1)}));
    ASSERT_TRUE(stuckInsideARecord(peer));

    auto closing = std::async(std::launch::async, [&] { c.close("bye"); });
    // Closed for its callers at once, while the record is still going out.
    ASSERT_TRUE(eventually([&] { return c.isClosed(); }));
    c.send(kKey, {4});
    EXPECT_EQ(c.queuedByteCount(), 0);

    const auto second = wholeRecordOrEnd(peer);
    ASSERT_TRUE(second) << "the stream ended inside the record";
    EXPECT_TRUE(*second == (RawMessage{kClipboard, pattern(8 * kMiB, 2)}));
    EXPECT_EQ(LoopbackPair::readToEnd(peer.fd()).size(), 0U);
    EXPECT_EQ(closing.wait_for(kWaitBudgetDuration), std::future_status::ready);
    EXPECT_EQ(c.closeReason(), "bye");
}

// A peer that stopped reading holds the close for kCloseSeconds on the
// connection's clock, and not a moment longer; then the stream ends inside
// the record, as nothing else can end it.
TEST(ConnectionCloseTest, CloseGivesUpOnAPeerThatStoppedReadingAtItsDeadline)
{
    auto clock = std::make_shared<ManualClock>();
    RawPeer peer(Connection::Role::viewer, clock);
    auto& c = *peer.connection;
    c.send(kClipboard, pattern(8 * kMiB));
    ASSERT_TRUE(stuckInsideARecord(peer));

    auto closing = std::async(std::launch::async, [&] { c.close(); });
    ASSERT_TRUE(clock->awaitWaiters(1));
    clock->advance(Connection::kCloseSeconds - 0.01);
    EXPECT_EQ(closing.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
    clock->advance(0.01);
    EXPECT_EQ(closing.wait_for(kWaitBudgetDuration), std::future_status::ready);

    const Bytes cut = LoopbackPair::readToEnd(peer.fd());
    EXPECT_GT(cut.size(), 0U);
    EXPECT_LT(cut.size(), 5 + 8 * kMiB);
    // A later close does not wait again.
    c.close();
}

}  // namespace
}  // namespace kit
