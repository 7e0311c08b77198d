#include <cstdint>

#include <gtest/gtest.h>

#include "kit/Link/SendRate.hpp"

namespace kit {
namespace {

constexpr double kWindow = SendRate::kWindow;

// Rates from window lengths that binary fractions only come near.
void expectRate(const SendRate& rate, double bytesPerSecond)
{
    EXPECT_NEAR(rate.rate(), bytesPerSecond, bytesPerSecond * 1e-9);
}

// A writer that keeps the socket full on a line taking `perWindow` bytes
// every window, the kernel holding `held` of what was written.
struct Line
{
    SendRate rate;
    double now = 100;
    std::uint64_t written = 0;
    std::uint64_t acked = 0;

    void window(std::uint64_t taken, std::uint64_t held = 4096)
    {
        now += kWindow;
        acked += taken;
        written = acked + held;
        (void)rate.look(now, written, held);
    }
};

TEST(SendRate, IsKnownFromTheSecondLookAsWhatThePeerAcknowledged)
{
    Line line;
    EXPECT_TRUE(line.rate.due(line.now, 0));
    EXPECT_EQ(line.rate.look(line.now, 1000, 1000), std::nullopt);
    EXPECT_EQ(line.rate.rate(), 0);
    // Only what was acknowledged counts, not what the kernel took: at
    // 200 kbit/s 1250 bytes a window, however much the writer hands over.
    line.written = 1000;
    line.window(1250, 64 * 1024);
    expectRate(line.rate, 25000);
    line.window(1250);
    expectRate(line.rate, 25000);
}

TEST(SendRate, TakesTheLowerOfTheLastTwoWindows)
{
    Line line;
    (void)line.rate.look(line.now, 0, 0);
    line.window(1250);
    // A token bucket lets a burst through after a pause: one window high.
    line.window(16 * 1024);
    expectRate(line.rate, 25000);
    // A line that slows shows at once; one that speeds up after two windows.
    line.window(125);
    expectRate(line.rate, 2500);
    line.window(12500);
    expectRate(line.rate, 2500);
    line.window(12500);
    expectRate(line.rate, 250000);
    // A window in which nothing was acknowledged holds the rate at 0 until
    // two windows take bytes again.
    line.window(0);
    line.window(12500);
    EXPECT_EQ(line.rate.rate(), 0);
}

TEST(SendRate, LooksEveryWindowOrOnceAFastLineOutrunsTheRate)
{
    Line line;
    (void)line.rate.look(line.now, 0, 0);
    line.window(1250);
    line.window(1250);
    expectRate(line.rate, 25000);
    const double last = line.now;
    struct Case
    {
        const char* name;
        double after;
        std::uint64_t writtenSince;
        bool due;
    };
    const Case cases[] = {
        {"within the window", 0.01, 1024, false},
        {"a window later", kWindow + 0.001, 0, true},
        // What the slow rate promised 50 ms for went in a millisecond: the
        // line is faster now.
        {"64 KiB written within it", 0.001, SendRate::kOutrunBytes, true},
        {"63 KiB written within it", 0.001, SendRate::kOutrunBytes - 1024, false},
        {"64 KiB at the same instant", 0, SendRate::kOutrunBytes, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(line.rate.due(last + c.after, line.written + c.writtenSince), c.due);
    }
    // A rate that expects 64 KiB in a window is looked at only every window.
    for (int i = 0; i < 2; ++i) {
        line.window(SendRate::kOutrunBytes * 2);
    }
    EXPECT_FALSE(line.rate.due(line.now + 0.001, line.written + SendRate::kOutrunBytes));
}

}  // namespace
}  // namespace kit
