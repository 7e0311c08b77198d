/*
 * Tests the message texts and equality of TollivaneError's factory functions, the sleep and wait
 * behaviour of ManualClock and SystemClock, and repairUtf8. Equality compares both the error's
 * case and its payload, so a defaulted text and an explicit empty one count as different.
 * ManualClock time moves only through sleep and advance. A waitUntil on it ends when advanced time
 * reaches its deadline.
 */
#include <errno.h>

#include <thread>

#include <gtest/gtest.h>

#include "kit/Util/MonotonicClock.hpp"
#include "kit/Util/TollivaneError.hpp"
#include "kit/Util/Utf8.hpp"

namespace kit {
namespace {

TEST(TollivaneError, Texts)
{
    EXPECT_STREQ(TollivaneError::closed().what(), "The connection was closed.");
    // An explicit empty text is kept as given, not replaced by the default message.
    EXPECT_STREQ(TollivaneError::closed("").what(), "");
    EXPECT_STREQ(TollivaneError::closed("bye").what(), "bye");
    EXPECT_STREQ(TollivaneError::protocolViolation("bad string length").what(),
                 "Invalid data: bad string length");
    // The refusal code does not appear in the message; only the given text does.
    EXPECT_STREQ(TollivaneError::refused(6, "Busy now").what(), "Busy now");
    EXPECT_STREQ(TollivaneError::refused(99, "Odd").what(), "Odd");
    // The message joins the operation's name with the C library's text for the errno value.
    EXPECT_STREQ(TollivaneError::io("connect", ECONNREFUSED).what(),
                 "connect failed: Connection refused");
    EXPECT_STREQ(TollivaneError::cancelled().what(), "Cancelled.");
    EXPECT_STREQ(TollivaneError::timeout().what(), "The connection timed out.");
    EXPECT_STREQ(TollivaneError::tooSlow().what(), "The network connection is too slow.");
    EXPECT_STREQ(TollivaneError::cutShort().what(),
                 "The connection ended in the middle of a message.");
    EXPECT_STREQ(TollivaneError::connect("Too many failed attempts.").what(),
                 "Too many failed attempts.");
}

TEST(TollivaneError, EqualityBySameCaseAndPayload)
{
    EXPECT_EQ(TollivaneError::io("read", EIO), TollivaneError::io("read", EIO));
    EXPECT_NE(TollivaneError::io("read", EIO), TollivaneError::io("write", EIO));
    EXPECT_NE(TollivaneError::io("read", EIO), TollivaneError::io("read", EAGAIN));
    // Calling closed() with no argument and closed("") give the same kind of error with different
    // payloads, so they are unequal.
    EXPECT_NE(TollivaneError::closed(), TollivaneError::closed(""));
    EXPECT_NE(TollivaneError::refused(1, "x"), TollivaneError::refused(2, "x"));
    EXPECT_NE(TollivaneError::connect("x"), TollivaneError::protocolViolation("x"));
    EXPECT_EQ(TollivaneError::timeout(), TollivaneError::timeout());
}

TEST(Clock, ManualClockSleepMovesTime)
{
    ManualClock clock(100);
    // On a ManualClock, sleep moves time forward instead of blocking: 100 + 5 = 105.
    clock.sleep(5);
    EXPECT_EQ(clock.now(), 105);
    // advance takes a negative step, moving time back from 105 to 104.
    clock.advance(-1);
    EXPECT_EQ(clock.now(), 104);
}

TEST(Clock, SystemClockSleepEndsOnStopAndNegative)
{
    SystemClock clock;
    const double start = clock.now();
    // A negative sleep returns at once.
    clock.sleep(-1);
    std::stop_source stop;
    // The stop may be requested before the sleep starts or during it; either way the sleep of 10 s
    // ends well under 5 s.
    std::jthread stopper([&] { stop.request_stop(); });
    clock.sleep(10, stop.get_token());
    EXPECT_LT(clock.now() - start, 5.0);
}

TEST(Clock, ManualWaitEndsWhenAdvancedPastDeadline)
{
    auto clock = std::make_shared<ManualClock>(0);
    std::mutex mutex;
    std::condition_variable_any cv;
    bool timedOut = false;
    std::jthread waiter([&] {
        std::unique_lock lock(mutex);
        // The predicate never holds, so only the deadline ends the wait, and waitUntil then
        // returns false.
        timedOut = !clock->waitUntil(lock, cv, 120, {}, [] { return false; });
    });
    // The waiter must be registered before the clock moves, or the advances could pass before the
    // wait starts.
    ASSERT_TRUE(clock->awaitWaiters(1));
    // 119 stays short of the deadline at 120; the second step of 1 reaches it and ends the wait.
    clock->advance(119);
    clock->advance(1);
    waiter.join();
    EXPECT_TRUE(timedOut);
}

TEST(Utf8, RepairsIllFormedSequences)
{
    const struct
    {
        std::string in;
        std::string out;
    } cases[] = {
        {"plain", "plain"},
        {"\xC3\xA9", "\xC3\xA9"},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"\xFF", "\xEF\xBF\xBD"},
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
        {"\xF0\x9F\x98", "\xEF\xBF\xBD"},                          // cut short
        {"a\xE2\x82z", "a\xEF\xBF\xBDz"},
    };
    // In the expected outputs, the overlong and surrogate cases get one replacement per byte,
    // while the cut-short sequence gets a single one. A byte after a broken sequence, such as the
    // z, is kept.
    for (const auto& c : cases) {
        EXPECT_EQ(repairUtf8(c.in), c.out);
    }
}

}  // namespace
}  // namespace kit
