#include <cstdint>
#include <optional>

#include <gtest/gtest.h>

#include "kit/Net/PeerSilence.hpp"

namespace kit {
namespace {

constexpr double kTimeout = 15;
constexpr double kStart = 1000;
constexpr double kLook = PeerSilence::kLookSeconds;

// A read that begins to wait at kStart, the peer having acknowledged 5000
// bytes then.
PeerSilence waiting()
{
    PeerSilence silence;
    silence.readBegan(kStart, 5000);
    return silence;
}

TEST(PeerSilence, CountsFromTheReadWhileNoAnswerIsAskedFor)
{
    PeerSilence silence = waiting();
    EXPECT_EQ(silence.expiresAt(kTimeout), kStart + kTimeout);
    EXPECT_EQ(silence.nextLook(kTimeout, kStart), kStart + kLook);
    EXPECT_EQ(silence.nextLook(kTimeout, kStart + kTimeout - 0.5), kStart + kTimeout);
    // Keys and pointer moves written whole ask for nothing.
    silence.writeBegan();
    silence.writeEnded();
    EXPECT_EQ(silence.expiresAt(kTimeout), kStart + kTimeout);
    // A new read starts the count again.
    silence.readBegan(kStart + 10, 5000);
    EXPECT_EQ(silence.expiresAt(kTimeout), kStart + 10 + kTimeout);
}

TEST(PeerSilence, CountsFromTheFirstPingWrittenAfterTheReadBegan)
{
    PeerSilence silence = waiting();
    // A ping written whole 0.4 s into the wait: the peer can answer it from
    // then on. The next pings do not put the count off.
    silence.answerAsked(kStart + 0.4);
    EXPECT_EQ(silence.expiresAt(kTimeout), kStart + 0.4 + kTimeout);
    for (int i = 1; i <= 20; ++i) {
        silence.answerAsked(kStart + 0.4 + i);
    }
    EXPECT_EQ(silence.expiresAt(kTimeout), kStart + 0.4 + kTimeout);
    // Nor does a long write after it: the peer had the ping before it.
    silence.writeBegan();
    EXPECT_EQ(silence.expiresAt(kTimeout), kStart + 0.4 + kTimeout);
}

// The fault this clock mends: a long copied text going out on a slow line
// holds the pings back, and the peer cannot answer until it has the text.
TEST(PeerSilence, WaitsForAWriteInProgressWhileThePeerTakesBytes)
{
    PeerSilence silence = waiting();
    // A key went just before the text: no answer to wait for.
    silence.writeBegan();
    silence.writeEnded();
    silence.writeBegan();  // 40 s of the line
    std::uint64_t acked = 5000;
    for (double t = kStart + kLook; t < kStart + 40; t += kLook) {
        acked += 25000;
        silence.looked(t, acked);
        EXPECT_EQ(silence.expiresAt(kTimeout), t + kTimeout) << t - kStart;
        EXPECT_EQ(silence.nextLook(kTimeout, t), t + kLook);
    }
    // The text is whole at the peer, and the ping behind it goes.
    silence.writeEnded();
    silence.answerAsked(kStart + 40.01);
    EXPECT_EQ(silence.expiresAt(kTimeout), kStart + 40.01 + kTimeout);
}

TEST(PeerSilence, GivesUpAPeerThatTakesNothingForTheTimeOut)
{
    struct Case
    {
        const char* name;
        // The last look at which the count grew, after the read began.
        std::optional<double> lastGrowth;
        double expiry;
    };
    const Case cases[] = {
        {"took nothing since the read began", std::nullopt, kStart + kTimeout},
        {"stopped after 20 s", kStart + 20, kStart + 20 + kTimeout},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PeerSilence silence = waiting();
        silence.writeBegan();
        std::uint64_t acked = 5000;
        for (double t = kStart + kLook; c.lastGrowth && t <= *c.lastGrowth; t += kLook) {
            silence.looked(t, ++acked);
        }
        silence.looked(kStart + 30, acked);
        silence.looked(kStart + 31, acked);
        EXPECT_EQ(silence.expiresAt(kTimeout), c.expiry);
    }

    // Where the system cannot tell, nothing counts as progress.
    PeerSilence blind;
    blind.readBegan(kStart, std::nullopt);
    blind.writeBegan();
    blind.looked(kStart + kLook, std::nullopt);
    EXPECT_EQ(blind.expiresAt(kTimeout), kStart + kTimeout);
    // The first count known is where progress is measured from.
    blind.looked(kStart + 2 * kLook, 100);
    blind.looked(kStart + 3 * kLook, 200);
    EXPECT_EQ(blind.expiresAt(kTimeout), kStart + 3 * kLook + kTimeout);
}

}  // namespace
}  // namespace kit
