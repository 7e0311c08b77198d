#include <chrono>
#include <cstdint>
#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Link/ReceiveTimeout.hpp"
#include "kit/Net/TCPSocket.hpp"
#include "kit/Util/TollivaneError.hpp"

#include "tests/support/Net/LoopbackSockets.hpp"

namespace kit {
namespace {

using namespace std::chrono_literals;

// A ping answered at once, before its writer has done anything else: the
// answer ends the read that waited for it, and the next read counts the
// peer's silence afresh, so a peer that goes on taking this side's bytes
// keeps the session however long the next answer takes. (Marked after its
// write, a ping the peer had already answered counted as one still owed, and
// the next read gave up a time-out after it although the peer kept taking a
// long text.)
TEST(ReceiveTimeout, APingAnsweredAtOnceIsNotOwedByTheNextRead)
{
    test::ListenerPair pair = test::listenerPair();
    TCPSocket& own = *pair.client;
    TCPSocket& peer = *pair.server;
    ReceiveTimeout timeout(own);
    constexpr double kTimeout = 0.4;
    timeout.set(kTimeout);

    const Bytes ping(4, 0x50);
    timeout.answerAsking(ping.size());
    own.write(ping);
    peer.read(ping.size());
    peer.write(Bytes{0x51});
    std::vector<std::uint8_t> in(16);
    ASSERT_EQ(timeout.receiveSome(in, {}), 1U);

    // The next read waits for an answer that comes only after the peer has
    // taken a long text, which it keeps taking, a piece at a time, for three
    // time-outs.
    auto read = std::async(std::launch::async, [&] { return timeout.receiveSome(in, {}); });
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(3 * kTimeout);
    const Bytes text(256, 0x54);
    while (std::chrono::steady_clock::now() < until) {
        own.write(text);
        peer.read(text.size());
        ASSERT_NE(read.wait_for(50ms), std::future_status::ready) << "the read gave up early";
    }
    peer.write(Bytes{0x52});
    EXPECT_EQ(read.get(), 1U);
}

}  // namespace
}  // namespace kit
