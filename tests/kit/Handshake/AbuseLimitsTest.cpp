/*
 * Tests for AbuseLimits, driven by a ManualClock so time moves only when a test advances it. They
 * check how an address is reduced to its key: IPv4 and v4-mapped addresses share one key, loopback
 * keeps its full address, and other IPv6 addresses keep only their /64 with the scope dropped.
 * They also cover the per-key and host-wide caps on pending handshakes, the budget of ten password
 * attempts shared by all sources, the lock-out that grows with failures in a row, and the pruning
 * that bounds the per-key table. Each fixture builds its own limits, so every count starts empty.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Handshake/AbuseLimits.hpp"

namespace kit {
namespace {

// Parses text into an IPAddr. EXPECT_TRUE fails the test without stopping it, so the caller still
// gets a value: a default IPAddr when parsing fails.
IPAddr addr(const std::string& text)
{
    auto parsed = IPAddr::parse(text);
    EXPECT_TRUE(parsed) << text;
    return parsed.value_or(IPAddr());
}

class AbuseLimitsTest : public ::testing::Test
{
protected:
    // Tests advance this clock by hand, so each window and lock-out edge is crossed exactly rather
    // than by sleeping.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1000);
    AbuseLimits limits{clock};
};

TEST(AbuseLimitsKey, ReducesAddressesToTheirSource)
{
    struct Case
    {
        std::string address;
        std::string key;
    };
    // Each case pairs an address with the key it must reduce to. For example,
    // 2001:db8:1:2:aaaa:bbbb:cccc:dddd keeps its first 64 bits and becomes 2001:db8:1:2::, while
    // ::2 falls into the all-zero /64.
    const Case cases[] = {
        {"192.0.2.7", "192.0.2.7"},
        {"::ffff:192.0.2.7", "192.0.2.7"},
        {"::1", "::1"},
        {"::2", "::"},
        {"2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2::"},
        {"fe80::1234%1", "fe80::"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        const IPAddr key = AbuseLimits::key(addr(c.address));
        EXPECT_EQ(key, addr(c.key));
        // The key never carries a zone scope; the %1 case shows the scope is dropped along with
        // the host bits.
        EXPECT_EQ(key.scope(), 0u);
    }
    // Builds ::1 with scope 3 directly, so loopback's own key is also shown to lose the scope.
    EXPECT_EQ(AbuseLimits::key(IPAddr::v6(addr("::1").bytes(), 3)), addr("::1"));
}

TEST_F(AbuseLimitsTest, CapsPendingSignInsPerKeyAndForTheHost)
{
    const IPAddr one = addr("192.0.2.7");
    // Four pending handshakes fill the key's cap. The fifth is refused, and so is the v4-mapped
    // form, because it reduces to the same key.
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(limits.beginHandshake(one));
    }
    EXPECT_FALSE(limits.beginHandshake(one));
    EXPECT_FALSE(limits.beginHandshake(addr("::ffff:192.0.2.7")));
    // Ending one handshake frees exactly one slot for that key.
    limits.endHandshake(one);
    EXPECT_TRUE(limits.beginHandshake(one));

    // Twelve more sources bring the host to 16 pending.
    for (int i = 0; i < 12; ++i) {
        // Each 10.0.0.x address is its own key with one pending handshake, so the refusal that
        // follows comes from the host-wide cap, not from a per-key one.
        EXPECT_TRUE(limits.beginHandshake(IPAddr::v4(10, 0, 0, static_cast<std::uint8_t>(i))));
    }
    EXPECT_FALSE(limits.beginHandshake(addr("10.0.1.1")));
    limits.endHandshake(addr("10.0.0.3"));
    EXPECT_TRUE(limits.beginHandshake(addr("10.0.1.1")));

    // A key without pending sign-ins is left alone, and the host stays full.
    limits.endHandshake(addr("10.9.9.9"));
    EXPECT_FALSE(limits.beginHandshake(addr("10.0.1.2")));
}

TEST_F(AbuseLimitsTest, OneIpv6NetworkSharesItsCount)
{
    for (int i = 0; i < 4; ++i) {
        const std::string text = "2001:db8::" + std::to_string(i + 1);
        EXPECT_TRUE(limits.beginHandshake(addr(text)));
    }
    // The four 2001:db8::n addresses share one /64 key and fill its cap. 2001:db8::ffff:1 is in
    // that /64 and is refused, while 2001:db8:0:1::1 is in the next /64 and counts afresh.
    EXPECT_FALSE(limits.beginHandshake(addr("2001:db8::ffff:1")));
    EXPECT_TRUE(limits.beginHandshake(addr("2001:db8:0:1::1")));
    // Loopback keeps its own key; ::2 is an ordinary /64 member.
    EXPECT_TRUE(limits.beginHandshake(addr("::1")));
    EXPECT_TRUE(limits.beginHandshake(addr("::2")));
}

TEST_F(AbuseLimitsTest, SharedBudgetAllowsTenThenOnePerMinute)
{
    // Ten attempts from ten different keys drain the single budget that every source draws on.
    for (int i = 0; i < 10; ++i) {
        EXPECT_TRUE(
            limits.tryBeginPasswordAttempt(IPAddr::v4(10, 0, 0, static_cast<std::uint8_t>(i))));
    }
    EXPECT_FALSE(limits.tryBeginPasswordAttempt(addr("10.0.0.99")));
    // 59 seconds refill nothing. The 60th second returns one unit, which the very next attempt
    // spends.
    clock->advance(59);
    EXPECT_FALSE(limits.tryBeginPasswordAttempt(addr("10.0.0.99")));
    clock->advance(1);
    EXPECT_TRUE(limits.tryBeginPasswordAttempt(addr("10.0.0.99")));
    EXPECT_FALSE(limits.tryBeginPasswordAttempt(addr("10.0.0.99")));
    // A right password returns a unit at once.
    limits.recordPasswordSuccess(addr("10.0.0.1"));
    EXPECT_TRUE(limits.tryBeginPasswordAttempt(addr("10.0.0.1")));
}

TEST_F(AbuseLimitsTest, LockOutGrowsWithFailuresInARow)
{
    const IPAddr who = addr("192.0.2.7");
    const IPAddr sameNet = addr("::ffff:192.0.2.7");
    // Lock-out after the nth wrong password in a row, in seconds.
    const double expected[] = {0, 0, 0, 0, 60, 120, 240, 480, 960, 1920, 3600, 3600};
    // Each round first advances two hours, so the budget and any earlier lock-out have lapsed. It
    // then spends an attempt and records the nth failure. For a nonzero entry it checks that the
    // key is refused half a second before the lock-out ends and allowed once it ends. A two-hour
    // gap does not break the run, and alternating who with its v4-mapped form shows both feed one
    // count.
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE("failure " + std::to_string(i + 1));
        clock->advance(7200);  // keeps the shared budget full
        ASSERT_TRUE(limits.tryBeginPasswordAttempt(who));
        limits.recordPasswordFailure(i % 2 == 0 ? who : sameNet);
        if (expected[i] > 0) {
            clock->advance(expected[i] - 0.5);
            EXPECT_FALSE(limits.tryBeginPasswordAttempt(who));
            clock->advance(0.5);
        }
        EXPECT_TRUE(limits.tryBeginPasswordAttempt(who));
        // Reported for an unrelated address, so the shared unit comes back without resetting who's
        // failure run.
        limits.recordPasswordSuccess(addr("10.1.1.1"));  // give the unit back
    }

    // A right password starts the count again.
    limits.recordPasswordSuccess(who);
    // After the reset, four failures still leave the key open, as in the zero entries above; the
    // fifth locks it again.
    for (int i = 0; i < 4; ++i) {
        limits.recordPasswordFailure(who);
        EXPECT_TRUE(limits.tryBeginPasswordAttempt(who));
        limits.recordPasswordSuccess(addr("10.1.1.1"));
    }
    limits.recordPasswordFailure(who);
    EXPECT_FALSE(limits.tryBeginPasswordAttempt(who));
}

TEST_F(AbuseLimitsTest, LockedKeyDoesNotSpendTheBudget)
{
    const IPAddr who = addr("192.0.2.7");
    // Five failures lock the key. Its refused attempts spend nothing, as the ten later attempts
    // from a different key show.
    for (int i = 0; i < 5; ++i) {
        limits.recordPasswordFailure(who);
    }
    for (int i = 0; i < 20; ++i) {
        EXPECT_FALSE(limits.tryBeginPasswordAttempt(who));
    }
    for (int i = 0; i < 10; ++i) {
        EXPECT_TRUE(limits.tryBeginPasswordAttempt(addr("192.0.2.8")));
    }
}

TEST_F(AbuseLimitsTest, PruningKeepsTheTableBounded)
{
    // 1024 stale entries, neither locked nor recent: all go.
    for (int i = 0; i < 1024; ++i) {
        limits.recordPasswordFailure(IPAddr::v4(10, 1, static_cast<std::uint8_t>(i / 256),
                                                static_cast<std::uint8_t>(i % 256)));
    }
    // 3601 s later no entry is locked (one failure each) and none is recent, so the next failure
    // prunes them all.
    clock->advance(3601);
    const IPAddr fresh = addr("192.0.2.7");
    limits.recordPasswordFailure(fresh);
    // Had an old entry survived, its next failure would be its second.
    const IPAddr old = addr("10.1.0.0");
    for (int i = 0; i < 4; ++i) {
        limits.recordPasswordFailure(old);
    }
    EXPECT_TRUE(limits.tryBeginPasswordAttempt(old));

    // 1024 recent entries: the 768 most recent stay.
    AbuseLimits busy(clock);
    // Each entry is one second newer than the last, giving the pruning a strict age order.
    for (int i = 0; i < 1024; ++i) {
        clock->advance(1);
        busy.recordPasswordFailure(IPAddr::v4(10, 2, static_cast<std::uint8_t>(i / 256),
                                              static_cast<std::uint8_t>(i % 256)));
    }
    busy.recordPasswordFailure(fresh);
    const IPAddr oldest = IPAddr::v4(10, 2, 0, 0);  // pruned: counts from 1 again
    const IPAddr kept = IPAddr::v4(10, 2, 3, 255);  // kept: already at 1
    for (int i = 0; i < 3; ++i) {
        busy.recordPasswordFailure(oldest);
        busy.recordPasswordFailure(kept);
    }
    busy.recordPasswordFailure(kept);  // its fifth
    // kept reached five failures (one before the prune plus four) and is locked. oldest has three
    // since the prune and is open, and still open after a fourth.
    EXPECT_FALSE(busy.tryBeginPasswordAttempt(kept));
    EXPECT_TRUE(busy.tryBeginPasswordAttempt(oldest));
    busy.recordPasswordFailure(oldest);  // its fourth since the prune
    EXPECT_TRUE(busy.tryBeginPasswordAttempt(oldest));
}

}  // namespace
}  // namespace kit
