/*
 * Tests TransferMeter, which turns file-transfer progress into a line of text and a fraction.
 * Static helpers format byte sizes, time-left estimates and shortened names. progress() combines
 * them and keeps per-run state across calls to measure the rate. A ManualClock shared with the
 * meter is advanced by hand, so rates and estimates are deterministic. reset() separates scenarios
 * that reuse one meter.
 */
#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "kit/Util/Graphemes.hpp"
#include "kit/Viewer/TransferMeter.hpp"

namespace kit {
namespace {

TEST(TransferMeterTest, SizeTexts)
{
    // Sizes step by 1024, with one decimal below 10 units and whole numbers from 10 up. 10199 B is
    // 9.96 KB and shows as 10.0 KB, while 10240 is 10 KB. 1048575 rounds to 1024 KB instead of
    // moving to MB, and TB is the largest unit used.
    struct Case
    {
        std::int64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 B"},
        {512, "512 B"},
        {-5, "-5 B"},
        {1023, "1023 B"},
        {1024, "1.0 KB"},
        {1536, "1.5 KB"},
        {10199, "10.0 KB"},
        {10240, "10 KB"},
        {20480, "20 KB"},
        {1048575, "1024 KB"},
        {1048576, "1.0 MB"},
        {std::int64_t{5} << 40, "5.0 TB"},
        {std::int64_t{3000} << 40, "3000 TB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(TransferMeter::size(c.bytes), c.text);
    }
    // The optional second argument replaces the decimal point.
    EXPECT_EQ(TransferMeter::size(1536, ","), "1,5 KB");
}

TEST(TransferMeterTest, TimeLeft)
{
    const double inf = std::numeric_limits<double>::infinity();
    // Below a minute the estimate rounds up to 5 s steps: 0 and 3 give 5, 52 gives 55, and 57
    // gives 1 min. Minutes round to nearest, so 89 gives 1 and 90 gives 2. Hours add minutes only
    // when nonzero: 3630 is 60.5 min, which rounds to 1 h 1 min. Negative or non-finite input
    // gives no text, and so does anything from 100 h up.
    struct Case
    {
        double seconds;
        const char* text;  // nullptr: none
    } cases[] = {
        {0, "about 5 s left"},
        {-0.0, "about 5 s left"},
        {3, "about 5 s left"},
        {52, "about 55 s left"},
        {57, "about 1 min left"},
        {89, "about 1 min left"},
        {90, "about 2 min left"},
        {3570, "about 1 h left"},
        {3630, "about 1 h 1 min left"},
        {359999, "about 100 h left"},
        {-1, nullptr},
        {inf, nullptr},
        {std::nan(""), nullptr},
        {360000, nullptr},
        {1e300, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        auto text = TransferMeter::left(c.seconds);
        if (c.text == nullptr) {
            EXPECT_FALSE(text.has_value());
        } else {
            EXPECT_EQ(text.value_or("<none>"), c.text);
        }
    }
}

TEST(TransferMeterTest, ShortNamesCountUserPerceivedCharacters)
{
    // Names of up to 40 characters pass through unchanged; longer ones keep their first 23 and
    // last 17 characters around an ellipsis.
    const std::string forty(40, 'a');
    EXPECT_EQ(TransferMeter::shortName(forty), forty);

    // 41 characters: 23, an ellipsis and 17.
    const std::string name = "abcdefghijklmnopqrstuvw" + std::string("x") + "ABCDEFGHIJKLMNOPQ";
    ASSERT_EQ(name.size(), 41u);
    EXPECT_EQ(TransferMeter::shortName(name), "abcdefghijklmnopqrstuvw\u2026ABCDEFGHIJKLMNOPQ");

    // Blanks at the cut are trimmed from the first part.
    const std::string spaced = "  abcdefghijklmnopqrs   " + std::string(17, 'z');
    ASSERT_EQ(spaced.size(), 41u);
    // The first 23 characters are two blanks, 19 letters and two blanks, and both ends are
    // trimmed; the third blank is the 24th character, which is dropped.
    EXPECT_EQ(TransferMeter::shortName(spaced), "abcdefghijklmnopqrs\u2026" + std::string(17, 'z'));

    // A flag is two code points but one character: 40 flags stay whole, and a
    // cut never splits one.
    std::string flags;
    for (int i = 0; i < 41; ++i) {
        flags += "\U0001F1E9\U0001F1EA";
    }
    const std::string cut = TransferMeter::shortName(flags);
    // The 41-flag name cuts to 23 flags, an ellipsis and 17 flags; substr(8) drops the first
    // flag's two 4-byte code points, leaving 40 flags.
    EXPECT_EQ(graphemeCount(cut), 23u + 1 + 17);
    EXPECT_EQ(graphemeCount(flags.substr(8)), 40u);
    EXPECT_EQ(TransferMeter::shortName(flags.substr(8)), flags.substr(8));
}

TEST(TransferMeterTest, AmountsAndCounter)
{
    auto clock = std::make_shared<ManualClock>(100);
    TransferMeter meter(clock);
    // This is 3.4 MiB in bytes. When the sent and total amounts share a unit, the unit is written
    // once, as in "1.5 of 3.4 MB"; otherwise each amount keeps its own unit, as in "900 KB".
    const std::int64_t mb34 = std::llround(3.4 * 1048576);
    EXPECT_EQ(meter.progress(true, "a.bin", 0, 1, 1572864, mb34).text,
              "Sending a.bin \u00B7 1.5 of 3.4 MB");
    meter.reset();
    EXPECT_EQ(meter.progress(true, "a.bin", 0, 1, 900 * 1024, mb34).text,
              "Sending a.bin \u00B7 900 KB of 3.4 MB");
    meter.reset();
    // In a batch of more than one file the 0-based index is shown 1-based, so index 0 of 3 reads
    // as "1 of 3".
    EXPECT_EQ(meter.progress(false, "b.txt", 0, 3, 0, 100).text,
              "Receiving b.txt (1 of 3) \u00B7 0 of 100 B");
}

// The view says where the name lies in its text, so that a narrow line can
// cut the name and keep the figures.
TEST(TransferMeterTest, TheViewSaysWhereTheNameIs)
{
    auto clock = std::make_shared<ManualClock>(0);
    TransferMeter meter(clock);
    const std::string longName =
        "Site survey of the riverside parcel with boundary notes and measured drawings.pdf";
    struct Case
    {
        bool outgoing;
        std::string name;
        int count;
    };
    for (const Case& c : {Case{true, "a.bin", 1}, Case{false, "b (1 of 2).txt", 3},
                          Case{true, longName, 3}, Case{false, "", 1}}) {
        SCOPED_TRACE(c.name);
        meter.reset();
        // nameStart and nameSize must cover exactly the shortened name after the direction word,
        // even for a name that holds its own "(1 of 2)" and for an empty name.
        const auto view = meter.progress(c.outgoing, c.name, 0, c.count, 10, 100);
        EXPECT_EQ(view.text.substr(view.nameStart, view.nameSize),
                  TransferMeter::shortName(c.name));
        EXPECT_EQ(view.text.substr(0, view.nameStart), c.outgoing ? "Sending " : "Receiving ");
    }
}

TEST(TransferMeterTest, RateOnlyAfterTwoSecondsAndTimeLeftWhenSending)
{
    auto clock = std::make_shared<ManualClock>(0);
    TransferMeter meter(clock);
    const std::int64_t total = 10 * 1048576;
    EXPECT_EQ(meter.progress(true, "f", 0, 1, 0, total).text, "Sending f \u00B7 0 of 10 MB");
    clock->advance(1.5);
    // At 1.5 s no rate is shown yet, even with 1 MiB sent.
    EXPECT_EQ(meter.progress(true, "f", 0, 1, 1048576, total).text,
              "Sending f \u00B7 1.0 of 10 MB");
    clock->advance(0.5);
    // 2 MiB in 2 s: 1 MiB/s, 8 MiB left.
    EXPECT_EQ(meter.progress(true, "f", 0, 1, 2 * 1048576, total).text,
              "Sending f \u00B7 2.0 of 10 MB \u00B7 1.0 MB/s \u00B7 about 10 s left");
    // Done: no rate, no estimate.
    clock->advance(1);
    auto done = meter.progress(true, "f", 0, 1, total, total);
    EXPECT_EQ(done.text, "Sending f \u00B7 10 of 10 MB");
    // fraction is sent over total, here exactly 1.
    EXPECT_EQ(done.fraction, 1.0);
}

// A sender reports what the line took four times a second, also while the
// line is down: the rate shown falls and the time left grows.
TEST(TransferMeterTest, AStalledSendShowsItsRateFalling)
{
    auto clock = std::make_shared<ManualClock>(0);
    TransferMeter meter(clock);
    const std::int64_t total = 1048576;
    const auto report = [&](std::int64_t sent) {
        return meter.progress(true, "f", 0, 1, sent, total).text;
    };
    std::string shown = report(0);
    // Sixteen reports 0.25 s apart add 6144 bytes each, 96 KiB over 4 s, which is 24 KB/s. The
    // remaining 928 KiB then takes about 38.7 s, which rounds up to 40.
    for (int i = 1; i <= 16; ++i) {
        clock->advance(0.25);
        shown = report(i * 6144);
    }
    EXPECT_NE(shown.find("24 KB/s \u00B7 about 40 s left"), std::string::npos) << shown;
    // No new bytes for 4 s. 4.8 KB/s is 24 KiB over 5 s, so the rate is the bytes moved in the
    // last five seconds divided by five. 928 KiB at that rate is about 193 s, shown as 3 min.
    for (int i = 1; i <= 16; ++i) {
        clock->advance(0.25);
        shown = report(16 * 6144);
    }
    // One second of the five moved.
    EXPECT_NE(shown.find("4.8 KB/s \u00B7 about 3 min left"), std::string::npos) << shown;
}

TEST(TransferMeterTest, ReceivingBatchOfThreeFiles)
{
    auto clock = std::make_shared<ManualClock>(0);
    TransferMeter meter(clock);
    meter.progress(false, "a", 0, 3, 0, 100);
    meter.progress(false, "a", 0, 3, 100, 100);
    // The next file's opening report changes nothing.
    const auto before = meter.progress(false, "a", 0, 3, 100, 100);
    // The first report of the next file, at 0 bytes, returns the view of the finished file
    // unchanged.
    EXPECT_EQ(meter.progress(false, "b", 1, 3, 0, 100), before);
    const auto half = meter.progress(false, "b", 1, 3, 50, 100);
    EXPECT_DOUBLE_EQ(half.fraction, 0.5);
    EXPECT_EQ(half.text, "Receiving b (2 of 3) \u00B7 50 of 100 B");

    // With time passing, the rate counts the batch's bytes (150 after 2 s),
    // but a file that is not the last shows no time left.
    clock->advance(2);
    EXPECT_EQ(meter.progress(false, "b", 1, 3, 100, 100).text,
              "Receiving b (2 of 3) \u00B7 100 of 100 B \u00B7 100 B/s");
}

TEST(TransferMeterTest, EmptyIncomingFileMovesOnOnItsSecondReport)
{
    auto clock = std::make_shared<ManualClock>(0);
    TransferMeter meter(clock);
    const auto first = meter.progress(false, "a", 0, 2, 10, 10);
    // The empty file's first report still shows the previous file; only its second report moves
    // on, and 0 of 0 counts as complete.
    EXPECT_EQ(meter.progress(false, "empty", 1, 2, 0, 0), first);
    const auto moved = meter.progress(false, "empty", 1, 2, 0, 0);
    EXPECT_EQ(moved.text, "Receiving empty (2 of 2) \u00B7 0 of 0 B");
    EXPECT_DOUBLE_EQ(moved.fraction, 1.0);
}

TEST(TransferMeterTest, NewSendingBatchStartsAFreshRun)
{
    auto clock = std::make_shared<ManualClock>(0);
    TransferMeter meter(clock);
    meter.progress(true, "f", 0, 1, 0, 1000);
    clock->advance(3);
    // After 3 s a rate is shown.
    EXPECT_NE(meter.progress(true, "f", 0, 1, 500, 1000).text.find("/s"), std::string::npos);
    // Fewer bytes than before: a new batch, so no rate yet.
    EXPECT_EQ(meter.progress(true, "g", 0, 1, 10, 1000).text, "Sending g \u00B7 10 of 1000 B");
    // After ended(true) the next report still shows no rate.
    meter.ended(true);
    EXPECT_EQ(meter.progress(true, "g", 0, 1, 20, 1000).text, "Sending g \u00B7 20 of 1000 B");
}

}  // namespace
}  // namespace kit
