#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>

#include <gtest/gtest.h>

#include "kit/Link/BulkWindow.hpp"
#include "kit/Net/TCPInfo.hpp"

namespace kit {
namespace {

constexpr std::uint32_t kSegment = 1448;
constexpr double kLeast = BulkWindow::kLeastSegments * double{kSegment};
constexpr double kTarget = BulkWindow::kTargetSeconds;

TCPInfo line(std::uint64_t acked, double roundTrip, double least, std::uint64_t retransmitted = 0,
             double deliveryRate = 0)
{
    return TCPInfo{.bytes = acked,
                   .roundTrip = roundTrip,
                   .leastRoundTrip = least,
                   .retransmitted = retransmitted,
                   .deliveryRate = deliveryRate,
                   .segmentSize = kSegment};
}

// A writer that fills the window every look, on a line whose round trip is
// `base` plus `queued`: each look the peer has acknowledged the window.
struct Writer
{
    BulkWindow window;
    double now = 100;
    std::uint64_t acked = 0;

    // One round trip; returns the window after it.
    double round(double base, double queued, std::uint64_t retransmitted = 0)
    {
        const std::uint64_t full = window.bytes();
        (void)window.admits(full, full);
        now += base + queued;
        acked += full;
        window.look(now, line(acked, base + queued, base, retransmitted), acked + full);
        return static_cast<double>(window.bytes());
    }
};

TEST(BulkWindow, StartsAtItsLeastAndDoublesEachRoundTripWithNothingQueued)
{
    Writer w;
    EXPECT_EQ(w.window.bytes(), static_cast<std::uint64_t>(kLeast));
    w.window.look(w.now, line(0, 0.001, 0.001), 0);
    double before = static_cast<double>(w.window.bytes());
    for (int i = 0; i < 6; ++i) {
        const double after = w.round(0.001, 0);
        EXPECT_NEAR(after, 2 * before, 2);
        before = after;
    }
}

// The window moves by how far the delay is from the target, for each byte
// the peer acknowledged: it stands still at the target, shrinks above it
// (by at most kMostShrink for each byte acknowledged), and never falls below
// its least, a few of the line's segments.
TEST(BulkWindow, MovesByTheDelaysDistanceFromTheTarget)
{
    struct Case
    {
        const char* name;
        double queued;
        double factor;  // of the window after one round trip
    };
    const Case cases[] = {
        {"nothing queued", 0, 2},           {"half the target", kTarget / 2, 1.5},
        {"at the target", kTarget, 1},      {"twice the target", 2 * kTarget, 0},
        {"far above it", 100 * kTarget, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Writer w;
        w.window.look(w.now, line(0, 0.02, 0.02), 0);
        // Grown to 16 times its least first.
        while (static_cast<double>(w.window.bytes()) < 16 * kLeast) {
            (void)w.round(0.02, 0);
        }
        const double before = static_cast<double>(w.window.bytes());
        EXPECT_NEAR(w.round(0.02, c.queued), std::max(c.factor * before, kLeast), 2);
    }
}

// A window the writer does not fill says nothing of the line: it does not
// grow, however short the delay, though it still shrinks for a queue.
TEST(BulkWindow, GrowsOnlyWhileItHoldsTheWriterBack)
{
    BulkWindow window;
    std::uint64_t acked = 0;
    window.look(0, line(acked, 0.001, 0.001), 0);
    for (int i = 1; i <= 10; ++i) {
        acked += 500;
        window.look(i * 0.01, line(acked, 0.001, 0.001), acked + 100);
    }
    EXPECT_EQ(window.bytes(), static_cast<std::uint64_t>(kLeast));
    // One refusal, and the next look lets it grow.
    EXPECT_TRUE(window.admits(0, 1000));
    EXPECT_FALSE(window.admits(4000, 1000));
    acked += 4000;
    window.look(1, line(acked, 0.001, 0.001), acked);
    EXPECT_GT(window.bytes(), static_cast<std::uint64_t>(kLeast));
}

TEST(BulkWindow, ALossHalvesItOnceARoundTrip)
{
    Writer w;
    w.window.look(w.now, line(0, 0.01, 0.01), 0);
    while (static_cast<double>(w.window.bytes()) < 64 * kLeast) {
        (void)w.round(0.01, 0);
    }
    const double before = static_cast<double>(w.window.bytes());
    // Acknowledgements within the round trip after the loss bring no second
    // halving.
    w.window.look(w.now + 0.001, line(w.acked, 0.01 + kTarget, 0.01, 1), w.acked);
    EXPECT_NEAR(static_cast<double>(w.window.bytes()), before / 2, 1);
    w.window.look(w.now + 0.005, line(w.acked, 0.01 + kTarget, 0.01, 2), w.acked);
    EXPECT_NEAR(static_cast<double>(w.window.bytes()), before / 2, 1);
    w.window.look(w.now + 0.03, line(w.acked, 0.01 + kTarget, 0.01, 3), w.acked);
    EXPECT_NEAR(static_cast<double>(w.window.bytes()), before / 4, 1);
}

// A router's queue holds packets, not time: at 20 Mbit/s one that holds
// 0.9 s of a 200 kbit/s line holds 7 ms, short of the target, so the delay
// never brakes the window there and only the loss of what overflows would.
// The rate the kernel measured holds it to what the line delivers in twice
// its base round trip and the target; a faster rate lets it grow at once.
TEST(BulkWindow, IsHeldToTheLinesRateWhereItsQueueIsShorterThanTheTarget)
{
    constexpr double kRate = 2.5e6;  // 20 Mbit/s
    constexpr double kBase = 0.0005;
    const double cap = kRate * (2 * kBase + kTarget) + kLeast;
    Writer w;
    for (int i = 0; i < 40; ++i) {
        const std::uint64_t full = w.window.bytes();
        (void)w.window.admits(full, full);
        w.now += kBase + 0.005;
        w.acked += full;
        w.window.look(w.now, line(w.acked, kBase + 0.005, kBase, 0, kRate), w.acked + full);
    }
    EXPECT_NEAR(static_cast<double>(w.window.bytes()), cap, 2);
    // The line's rate doubles: so does the window, at the next look.
    w.window.look(w.now + 0.001, line(w.acked, kBase + 0.005, kBase, 0, 2 * kRate), w.acked);
    EXPECT_GT(static_cast<double>(w.window.bytes()), 1.5 * cap);
    // A fall: the best rate of the last tenth of a second still counts, the
    // delay meanwhile shrinks the window; after it only the new rate does.
    w.window.look(w.now + 0.05, line(w.acked, kBase + 0.005, kBase, 0, kRate / 100), w.acked);
    EXPECT_GT(static_cast<double>(w.window.bytes()), 1.5 * cap);
    w.window.look(w.now + 0.2, line(w.acked, kBase + 0.005, kBase, 0, kRate / 100), w.acked);
    EXPECT_NEAR(static_cast<double>(w.window.bytes()), kRate / 100 * (2 * kBase + kTarget) + kLeast,
                2);
}

// A line of `bitsPerSecond` whose round trip with its queues empty is
// `base`: the writer keeps the window full, the line takes its rate, the
// kernel's smoothed round trip follows the queue by an eighth an
// acknowledgement (one every two segments). The window settles where our
// data queues about the target, or at its least where a few segments take
// longer than that to cross, and the line stays busy.
TEST(BulkWindow, HoldsTheQueueNearTheTargetAndTheLineBusy)
{
    struct Case
    {
        const char* name;
        double bitsPerSecond;
        double base;
    };
    const Case cases[] = {
        {"200 kbit/s", 200e3, 0.003},   {"2 Mbit/s", 2e6, 0.002},
        {"20 Mbit/s", 20e6, 0.001},     {"100 Mbit/s across a country", 100e6, 0.03},
        {"a gigabit LAN", 1e9, 0.0002},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double rate = c.bitsPerSecond / 8;
        const double step = std::min(c.base, 2 * kSegment / rate);
        BulkWindow window;
        double now = 0;
        double written = 0;
        double served = 0;  // by the line
        double smoothed = c.base;
        // What the line served, acknowledged a base round trip later.
        std::deque<std::pair<double, double>> acks;
        double acked = 0;
        // The kernel's last measure of the rate: what was acknowledged over
        // the last step.
        double delivered = 0;
        double busy = 0;
        double queuedSum = 0;
        int samples = 0;
        for (double end = 20; now < end; now += step) {
            window.look(now,
                        line(static_cast<std::uint64_t>(acked), smoothed, c.base, 0, delivered),
                        static_cast<std::uint64_t>(written));
            // The writer fills the window whenever a segment fits.
            const double ahead = written - acked;
            const double room = static_cast<double>(window.bytes()) - ahead;
            if (window.admits(static_cast<std::uint64_t>(ahead),
                              static_cast<std::uint64_t>(std::max<double>(room, kSegment)))) {
                written += room;
            }
            // The line serves what waits in it, at its rate.
            const double waiting = written - served;
            const double taken = std::min(waiting, rate * step);
            served += taken;
            acks.emplace_back(now + c.base, served);
            const double ackedBefore = acked;
            while (!acks.empty() && acks.front().first <= now) {
                acked = acks.front().second;
                acks.pop_front();
            }
            if (acked > ackedBefore) {
                delivered = (acked - ackedBefore) / step;
            }
            const double queued = std::max(0.0, written - served - rate * step) / rate;
            const double acksThisStep = taken / (2 * kSegment);
            smoothed += (c.base + queued - smoothed) * std::min(1.0, acksThisStep / 8);
            if (now > end / 2) {
                busy += taken / (rate * step);
                queuedSum += queued;
                ++samples;
            }
        }
        const double meanQueued = queuedSum / samples;
        EXPECT_GE(busy / samples, 0.95);
        const double leastQueue = kLeast / rate;
        EXPECT_LE(meanQueued, std::max(2 * kTarget, leastQueue)) << "seconds queued";
    }
}

TEST(BulkWindow, PausesForWhatTheLineNeedsToTakeTheExcess)
{
    struct Case
    {
        const char* name;
        std::uint64_t excess;
        double bytesPerSecond;
        double roundTrip;
        double pause;
    };
    const Case cases[] = {
        {"a record at 200 kbit/s", 2000, 25'000, 0.2, 0.05},
        {"a segment at 2 Mbit/s", 1448, 250'000, 0.02, 1448 / 250'000.0},
        {"half a round trip at most", 100'000, 250'000, 0.02, 0.01},
        {"not even half a millisecond", 100, 1e9, 0.0001, BulkWindow::kLeastPause},
        {"the rate not known yet", 1000, 0, 0, BulkWindow::kMostPause},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BulkWindow window;
        window.look(0, line(0, c.roundTrip, c.roundTrip, 0, c.bytesPerSecond), 0);
        EXPECT_NEAR(window.pauseFor(c.excess), c.pause, 1e-9);
    }
}

}  // namespace
}  // namespace kit
