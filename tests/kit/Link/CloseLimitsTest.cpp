#include <algorithm>
#include <cstdint>
#include <optional>

#include <gtest/gtest.h>

#include "kit/Link/CloseLimits.hpp"
#include "kit/Net/TCPInfo.hpp"

namespace kit {
namespace {

constexpr double kClosed = 100;
constexpr double kLook = CloseLimits::kLookSeconds;

// A short line: loopback's round trip.
constexpr double kShortTrip = 0.00005;

// What the kernel says of a line: its retransmission time-out as it
// reckons one before any back-off, unless `timeout` says otherwise.
TCPInfo acked(std::uint64_t bytes, std::uint64_t delivered = 0, double roundTrip = kShortTrip,
              double deviation = 0, std::optional<double> timeout = std::nullopt)
{
    return TCPInfo{.bytesAcked = bytes,
                   .delivered = delivered,
                   .roundTrip = roundTrip,
                   .roundTripDeviation = deviation,
                   .retransmitTimeout = timeout.value_or(roundTrip + std::max(4 * deviation, 0.2))};
}

// How long a peer on loopback may take nothing: three of the kernel's
// shortest time-outs.
const double kLoopbackStall = CloseLimits::stallSecondsFor(acked(0));

// Looks every kLook from the close on, the peer taking `perLook` bytes each
// time, a copied text that ends at byte `textEnd` (0: none) on its way, and
// gives the time of the first look at which a limit has passed (nothing
// within `seconds`).
std::optional<double> cutAt(std::uint64_t perLook, std::uint64_t textEnd, double seconds)
{
    CloseLimits limits(kClosed);
    std::uint64_t taken = 0;
    for (int i = 0; i * kLook <= seconds; ++i) {
        const double now = kClosed + i * kLook;
        taken += perLook;
        if (limits.passed(now, acked(taken), textEnd > 0 ? std::optional(textEnd) : std::nullopt)) {
            return now - kClosed;
        }
    }
    return std::nullopt;
}

TEST(CloseLimits, CutsAStalledPeerOrALongCloseButLetsACopiedTextFinish)
{
    struct Case
    {
        const char* name;
        std::uint64_t perLook;
        // Where the copied text on its way at the close ends: at 100 bytes a
        // look from 100 at the close, 1000 bytes are a second of the line.
        std::uint64_t textEnd;
        std::optional<double> cut;
    };
    const Case cases[] = {
        {"a peer that takes nothing", 0, 0, kLoopbackStall},
        {"a peer that takes nothing, a text on its way", 0, 60'000, kLoopbackStall},
        {"a live peer", 100, 0, CloseLimits::kMostSeconds},
        // Whether its write still goes on or the kernel holds its end: it is
        // on its way until the peer acknowledged its last byte.
        {"a live peer taking a text of 40 s", 100, 40'100, 40 + CloseLimits::kMostSeconds},
        {"a live peer taking a text of three minutes", 100, 180'000, CloseLimits::kTextMostSeconds},
        {"a live peer, the text acknowledged before the close", 100, 1, CloseLimits::kMostSeconds},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto cut = cutAt(c.perLook, c.textEnd, 200);
        ASSERT_TRUE(cut);
        // Within a look of the limit.
        EXPECT_NEAR(*cut, *c.cut, kLook + 1e-9);
    }
}

TEST(CloseLimits, JudgesAStallOverTheLinesOwnRetransmissionTimeOut)
{
    struct Line
    {
        const char* name;
        std::optional<TCPInfo> acks;
        double stall;
    };
    const Line lines[] = {
        {"no measure", std::nullopt, CloseLimits::kStallSeconds},
        // Three of the kernel's shortest time-outs (0.2 s above the round
        // trip), not half a second.
        {"loopback", acked(0, 0, kShortTrip, kShortTrip / 2), 3 * (kShortTrip + 0.2)},
        {"a LAN", acked(0, 0, 0.0005, 0.0002, 0.204), 3 * 0.2005},
        // 200 kbit/s behind a queue of 0.7 s: three time-outs of 1.2 s.
        {"a deep queue", acked(0, 0, 0.8, 0.1), 3.6},
        // The kernel waits out a time-out doubled twice (9.6 s) after a fall
        // of the line's rate: its answer can come a round trip after that.
        {"a time-out backed off", acked(0, 0, 2, 0.3, 9.6), 11.6},
        {"a line that says its round trip is 3 s", acked(0, 0, 3, 0.5), 15},
    };
    for (const Line& line : lines) {
        SCOPED_TRACE(line.name);
        EXPECT_NEAR(CloseLimits::stallSecondsFor(line.acks), line.stall, 1e-9);
    }

    // On the deep queue's line, the close's text on its way: a lost packet
    // holds the byte count for 0.9 s while the segments behind it still
    // arrive, then a time-out leaves nothing delivered for 1.5 s; neither
    // cuts the text. A peer that then stops reading is cut three time-outs
    // after the last segment it took.
    CloseLimits limits(kClosed);
    std::uint64_t bytes = 0;
    std::uint64_t delivered = 0;
    double now = kClosed;
    const auto look = [&](double seconds, bool bytesMove, bool deliveredMoves) {
        for (const double end = now + seconds; now < end - 1e-9;) {
            now += kLook;
            bytes += bytesMove ? 1000 : 0;
            delivered += deliveredMoves ? 1 : 0;
            if (limits.passed(now, acked(bytes, delivered, 0.8, 0.1), 10'000'000)) {
                return false;
            }
        }
        return true;
    };
    EXPECT_TRUE(look(2, true, true));
    EXPECT_TRUE(look(0.9, false, true)) << "cut in a loss recovery";
    EXPECT_TRUE(look(2, true, true));
    EXPECT_TRUE(look(1.5, false, false)) << "cut during a retransmission time-out";
    EXPECT_TRUE(look(2, true, true));
    const double lastTaken = now;
    EXPECT_FALSE(look(10, false, false));
    EXPECT_NEAR(now - lastTaken, 3.6, kLook + 1e-9);
}

TEST(CloseLimits, LooksAgainSoonOrAtTheLimit)
{
    CloseLimits limits(kClosed);
    EXPECT_FALSE(limits.passed(kClosed, acked(10), std::nullopt));
    EXPECT_EQ(limits.nextLook(kClosed), kClosed + kLook);
    EXPECT_FALSE(limits.passed(kClosed + 0.55, acked(10), std::nullopt));
    EXPECT_EQ(limits.nextLook(kClosed + 0.55), kClosed + kLoopbackStall);
    // The first count known only starts the watch.
    CloseLimits blind(kClosed);
    EXPECT_FALSE(blind.passed(kClosed + 0.4, std::nullopt, std::nullopt));
    EXPECT_FALSE(blind.passed(kClosed + 0.45, acked(10), std::nullopt));
    EXPECT_TRUE(blind.passed(kClosed + kLoopbackStall, acked(10), std::nullopt));
}

}  // namespace
}  // namespace kit
