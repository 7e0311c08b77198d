#include <array>
#include <cstdint>
#include <new>
#include <optional>

#include <gtest/gtest.h>

#include "kit/Link/AckProgress.hpp"
#include "kit/Link/PeerSilence.hpp"
#include "kit/Net/TCPInfo.hpp"

namespace kit {
namespace {

constexpr double kTimeout = 15;
constexpr double kStart = 1000;
constexpr double kLook = PeerSilence::kLookSeconds;

TCPInfo acked(std::uint64_t bytes, std::uint64_t delivered = 0, double sinceLastAck = 0)
{
    return TCPInfo{.bytesAcked = bytes, .delivered = delivered, .sinceLastAck = sinceLastAck};
}

// A read that begins to wait at kStart, the peer having acknowledged 5000
// bytes then.
PeerSilence waiting()
{
    PeerSilence silence;
    silence.readBegan(kStart, acked(5000));
    return silence;
}

TEST(PeerSilence, CountsFromTheReadWhileThePeerTakesNothingAndHasNoPing)
{
    PeerSilence silence = waiting();
    EXPECT_EQ(silence.expiresAt(kTimeout), kStart + kTimeout);
    EXPECT_EQ(silence.nextLook(kTimeout, kStart), kStart + kLook);
    EXPECT_EQ(silence.nextLook(kTimeout, kStart + kTimeout - 0.5), kStart + kTimeout);
    silence.looked(kStart + 3, acked(5000));
    EXPECT_EQ(silence.expiresAt(kTimeout), kStart + kTimeout);
    // A ping the peer has not taken changes nothing, but that the read looks
    // more often for the moment it has.
    silence.answerAsked(5100);
    silence.looked(kStart + 4, acked(5000));
    EXPECT_EQ(silence.expiresAt(kTimeout), kStart + kTimeout);
    EXPECT_EQ(silence.nextLook(kTimeout, kStart + 4), kStart + 4 + PeerSilence::kPingLookSeconds);
    // A new read starts the count again.
    silence.readBegan(kStart + 10, acked(5000));
    EXPECT_EQ(silence.expiresAt(kTimeout), kStart + 10 + kTimeout);
}

TEST(PeerSilence, CountsFromWhenThePeerAcknowledgedTheFirstPingAfterTheReadBegan)
{
    PeerSilence silence = waiting();
    // A ping that ends at byte 5100, written 0.4 s into the wait; the
    // peer's acknowledgement of it arrived 0.3 s before the look at 1 s.
    silence.answerAsked(5100);
    silence.looked(kStart + kLook, acked(5100, 0, 0.3));
    EXPECT_EQ(silence.expiresAt(kTimeout), kStart + kLook - 0.3 + kTimeout);
    EXPECT_EQ(silence.nextLook(kTimeout, kStart + kLook), kStart + 2 * kLook);
    // Neither the next pings nor more bytes taken after it put the count
    // off: the peer has had something to answer.
    for (int i = 2; i <= 20; ++i) {
        silence.answerAsked(5100 + 100 * static_cast<std::uint64_t>(i));
        silence.looked(kStart + i * kLook, acked(5100 + 1000 * static_cast<std::uint64_t>(i)));
    }
    EXPECT_EQ(silence.expiresAt(kTimeout), kStart + kLook - 0.3 + kTimeout);

    // Where the system does not say when the acknowledgement came, the look
    // that saw it counts; and it came after the look before, whatever the
    // system says (its clock and the looks' may differ).
    const struct
    {
        const char* name;
        double sinceLastAck;
        double answerable;
    } cases[] = {
        {"not told", 0, kStart + 2 * kLook},
        {"told 0.5 s", 0.5, kStart + 2 * kLook - 0.5},
        {"told longer than since the look before", 3, kStart + kLook},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PeerSilence late = waiting();
        late.answerAsked(5100);
        late.looked(kStart + kLook, acked(5000));
        late.looked(kStart + 2 * kLook, acked(5100, 0, c.sinceLastAck));
        EXPECT_EQ(late.expiresAt(kTimeout), c.answerable + kTimeout);
    }
}

// The faults this clock mends: a long copied text going out on a slow line
// holds the pings back, and the peer cannot answer until it has the text
// and the ping. Neither the moment the text's write returns (the writer may
// then wait for room, with file data queued, before it writes the ping) nor
// the moment the ping goes into the kernel (the text ahead of it may still
// lie there, or in the line's deep queue) is a moment the peer could answer.
TEST(PeerSilence, WaitsWhileThePeerTakesBytesUntilItHasThePing)
{
    PeerSilence silence = waiting();
    // 40 s of text taken 25 kB a second; its write returned at 39.3 s, the
    // line's queue holding the rest.
    std::uint64_t taken = 5000;
    double t = kStart;
    for (; t < kStart + 40; t += kLook) {
        taken += 25'000;
        silence.looked(t + kLook, acked(taken));
        EXPECT_EQ(silence.expiresAt(kTimeout), t + kLook + kTimeout) << t - kStart;
        EXPECT_EQ(silence.nextLook(kTimeout, t + kLook), t + 2 * kLook);
    }
    // Between the write's end and the ping: the peer took the text's last
    // bytes at the last look and nothing since.
    const double lastTaken = t;
    silence.looked(lastTaken + 0.5, acked(taken));
    EXPECT_EQ(silence.expiresAt(kTimeout), lastTaken + kTimeout);
    // The ping goes into the kernel behind more file data; until the peer
    // has acknowledged its end, the count follows what it takes.
    const std::uint64_t pingEnd = taken + 60'000;
    silence.answerAsked(pingEnd);
    silence.looked(lastTaken + 1, acked(taken + 25'000));
    silence.looked(lastTaken + 2, acked(taken + 50'000));
    EXPECT_EQ(silence.expiresAt(kTimeout), lastTaken + 2 + kTimeout);
    silence.looked(lastTaken + 3, acked(pingEnd + 500));
    EXPECT_EQ(silence.expiresAt(kTimeout), lastTaken + 3 + kTimeout);
}

// The first look of a read may be told of an acknowledgement that arrived
// before the read began (the kernel's clock and the looks' are not one): it
// counts from the read's start, never from before it, nor from whatever the
// memory held before the watch was made.
TEST(PeerSilence, AnAcknowledgementOlderThanTheReadCountsFromTheReadsStart)
{
    PeerSilence silence = waiting();
    silence.answerAsked(5100);
    silence.looked(kStart + 0.5, acked(5100, 0, 5));
    EXPECT_EQ(silence.expiresAt(kTimeout), kStart + kTimeout);
    EXPECT_EQ(silence.nextLook(kTimeout, kStart + 0.5), kStart + 0.5 + kLook);

    // The watch itself, made in memory that held something else before.
    alignas(AckProgress) std::array<unsigned char, sizeof(AckProgress)> storage{};
    storage.fill(0x7f);
    auto* progress = new (storage.data()) AckProgress(kStart, acked(5000));
    EXPECT_TRUE(progress->look(kStart + 0.5, acked(5100, 0, 5)));
    EXPECT_EQ(progress->lastAckAt(), kStart);
    EXPECT_EQ(progress->movedAt(), kStart);
    progress->~AckProgress();
}

TEST(PeerSilence, GivesUpAPeerThatTakesNothingForTheTimeOut)
{
    struct Case
    {
        const char* name;
        // The last look at which the peer took more, after the read began.
        std::optional<double> lastGrowth;
        // Whether that growth was of selectively acknowledged segments only,
        // the byte count standing behind a lost packet.
        bool selectively;
        double expiry;
    };
    const Case cases[] = {
        {"took nothing since the read began", std::nullopt, false, kStart + kTimeout},
        {"stopped after 20 s", kStart + 20, false, kStart + 20 + kTimeout},
        {"stopped after 20 s, the last 5 s past a lost packet", kStart + 20, true,
         kStart + 20 + kTimeout},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PeerSilence silence = waiting();
        silence.answerAsked(1'000'000);
        std::uint64_t bytes = 5000;
        std::uint64_t delivered = 0;
        for (double t = kStart + kLook; c.lastGrowth && t <= *c.lastGrowth; t += kLook) {
            if (!c.selectively || t <= *c.lastGrowth - 5) {
                ++bytes;
            }
            silence.looked(t, acked(bytes, ++delivered));
        }
        silence.looked(kStart + 30, acked(bytes, delivered));
        silence.looked(kStart + 31, acked(bytes, delivered));
        EXPECT_EQ(silence.expiresAt(kTimeout), c.expiry);
    }

    // Where the system cannot tell, nothing counts as progress.
    PeerSilence blind;
    blind.readBegan(kStart, std::nullopt);
    blind.looked(kStart + kLook, std::nullopt);
    EXPECT_EQ(blind.expiresAt(kTimeout), kStart + kTimeout);
    // The first count known is where progress is measured from.
    blind.looked(kStart + 2 * kLook, acked(100));
    blind.looked(kStart + 3 * kLook, acked(200));
    EXPECT_EQ(blind.expiresAt(kTimeout), kStart + 3 * kLook + kTimeout);
}

}  // namespace
}  // namespace kit
