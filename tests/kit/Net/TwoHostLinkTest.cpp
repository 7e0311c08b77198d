/*
 * Tests the two-host test link: a relaying wire with settable delay, jitter, shaping, a router
 * queue and holds, plus CrossFlow background traffic. Each test measures effects from outside. It
 * times single bytes crossing each way on the shared steady clock, reads the link's byte counters
 * from /proc, and counts threads and descriptors. prepare must run on both ends of each TCP
 * connection before timing, so a single byte is sent at once and a stalled link fails within the
 * wait budget.
 */
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Util/UniqueFd.hpp"

#include "tests/support/Net/CrossFlow.hpp"
#include "tests/support/Net/SlowLink.hpp"
#include "tests/support/Net/TwoHostLink.hpp"
#include "tests/support/Util/WaitBudget.hpp"

namespace kit {
namespace {

using std::chrono::milliseconds;
using test::CrossFlow;
using test::TwoHostLink;
using Clock = std::chrono::steady_clock;
using Delay = TwoHostLink::Delay;
using Way = TwoHostLink::Way;

// What a loaded machine may add to a crossing of the wire: scheduling, the
// relay's own work, a sanitizer's. A wire that adds a delay of its own, or
// one not set, shows well beyond it.
constexpr double kSlackMs = 25;

double msSince(Clock::time_point from)
{
    // Fractional milliseconds, so crossings under a millisecond keep their size when compared
    // against the slack.
    return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

double msOf(std::chrono::microseconds delay)
{
    // Puts a set delay in the same fractional-millisecond unit as the measured samples.
    return std::chrono::duration<double, std::milli>(delay).count();
}

// Small messages go out at once, and a broken link fails the test within
// the wait budget instead of hanging it.
void prepare(int fd)
{
    // TCP_NODELAY stops a lone byte from waiting to be coalesced, which would add to every sample.
    // A failing ASSERT here returns only from prepare, not from the calling test.
    const int on = 1;
    ASSERT_EQ(::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on), 0);
    // The budget is cast to whole seconds with no microseconds. A blocked send or recv then fails
    // after that long, ending the timing loop or the stream read instead of hanging.
    const timeval limit{static_cast<time_t>(test::kWaitBudget), 0};
    for (const int option : {SO_RCVTIMEO, SO_SNDTIMEO}) {
        ASSERT_EQ(::setsockopt(fd, SOL_SOCKET, option, &limit, sizeof limit), 0);
    }
}

// One-way times in ms, `count` of each: a byte from `local` to `peer`, and
// its answer back. Both ends share the machine's clock, so each way is
// timed on its own.
struct OneWay
{
    std::vector<double> toPeer;
    std::vector<double> fromPeer;
};

OneWay timeBothWays(int local, int peer, int count)
{
    OneWay times;
    std::uint8_t byte = 0;
    const auto cross = [&](int from, int to, std::vector<double>& into) {
        const Clock::time_point sent = Clock::now();
        // MSG_NOSIGNAL keeps a gone peer from raising SIGPIPE. The sample runs from just before
        // send until recv has the byte, so it is one crossing in one direction.
        if (::send(from, &byte, 1, MSG_NOSIGNAL) != 1 || ::recv(to, &byte, 1, MSG_WAITALL) != 1) {
            ADD_FAILURE() << "a byte did not cross the link";
            return false;
        }
        into.push_back(msSince(sent));
        return true;
    };
    for (int i = 0; i < count; ++i) {
        // Only one byte is in flight at a time. The first failed crossing ends the loop, so the
        // vectors may hold fewer than count samples and may differ in length by one.
        if (!cross(local, peer, times.toPeer) || !cross(peer, local, times.fromPeer)) {
            break;
        }
    }
    return times;
}

double least(const std::vector<double>& samples)
{
    // An empty sample list gives 0, so a link where nothing crossed still fails the lower bounds
    // of any test that sets a delay.
    return samples.empty() ? 0 : *std::min_element(samples.begin(), samples.end());
}

double most(const std::vector<double>& samples)
{
    return samples.empty() ? 0 : *std::max_element(samples.begin(), samples.end());
}

// The bytes the calling thread's namespace's `link` has received and sent.
struct Counters
{
    std::int64_t received = 0;
    std::int64_t sent = 0;
};

Counters countersOf(std::string_view link)
{
    // Each interface line reads "name: fields". The two header lines have no colon and are
    // skipped.
    std::ifstream file("/proc/thread-self/net/dev");
    std::string line;
    while (std::getline(file, line)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        std::string name = line.substr(0, colon);
        // Interface names are right-aligned with leading spaces.
        name.erase(0, name.find_first_not_of(' '));
        if (name != link) {
            continue;
        }
        std::istringstream fields(line.substr(colon + 1));
        std::int64_t values[9] = {};
        for (std::int64_t& value : values) {
            fields >> value;
        }
        // The first field is bytes received. The ninth, after the eight receive columns, is bytes
        // sent.
        return {values[0], values[8]};
    }
    ADD_FAILURE() << "no " << link << " in /proc/thread-self/net/dev";
    return {};
}

std::size_t entriesIn(const char* folder)
{
    const std::filesystem::directory_iterator entries(folder);
    // Counts directory entries; used on /proc/self/task for threads and /proc/self/fd for
    // descriptors.
    return static_cast<std::size_t>(std::distance(begin(entries), end(entries)));
}

TEST(TwoHostLink, TheWireDelaysEachWayByWhatIsSet)
{
    TwoHostLink link(TwoHostLink::Wiring::router);
    auto [local, peer] = link.connectTcp(std::nullopt);
    prepare(local.get());
    prepare(peer.get());
    const struct
    {
        const char* name;
        milliseconds toPeer;
        milliseconds fromPeer;
    } cases[] = {
        {"no delay: the wire forwards at once", milliseconds(0), milliseconds(0)},
        {"30 ms to the peer only", milliseconds(30), milliseconds(0)},
        {"30 ms from the peer only", milliseconds(0), milliseconds(30)},
        {"15 ms each way", milliseconds(15), milliseconds(15)},
        {"back to none", milliseconds(0), milliseconds(0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A Delay is a base and a jitter; an empty jitter makes every crossing take exactly the
        // base plus the machine's own slack.
        link.setDelay(Way::toPeer, {c.toPeer, {}});
        link.setDelay(Way::fromPeer, {c.fromPeer, {}});
        const OneWay times = timeBothWays(local.get(), peer.get(), 10);
        // The least of several crossings: a busy machine delays some, rarely
        // all of them.
        EXPECT_GE(least(times.toPeer), msOf(c.toPeer));
        // The upper bound catches a wire that adds delay of its own or applies a delay to the
        // wrong way.
        EXPECT_LT(least(times.toPeer), msOf(c.toPeer) + kSlackMs);
        EXPECT_GE(least(times.fromPeer), msOf(c.fromPeer));
        EXPECT_LT(least(times.fromPeer), msOf(c.fromPeer) + kSlackMs);
    }
}

TEST(TwoHostLink, JitterSpreadsTheCrossingsAndKeepsTheStreamWhole)
{
    // Each crossing takes the 2 ms base plus a draw of up to 16 ms.
    constexpr Delay kJittery{milliseconds(2), milliseconds(16)};
    TwoHostLink link(TwoHostLink::Wiring::router);
    // The single-argument form sets both ways, since both are checked against the same base below.
    link.setDelay(kJittery);
    {
        auto [local, peer] = link.connectTcp(std::nullopt);
        prepare(local.get());
        prepare(peer.get());
        const OneWay times = timeBothWays(local.get(), peer.get(), 30);
        for (const auto* way : {&times.toPeer, &times.fromPeer}) {
            SCOPED_TRACE(way == &times.toPeer ? "to the peer" : "from the peer");
            EXPECT_GE(least(*way), msOf(kJittery.base));
            // 30 draws of 0..16 ms spread over far more than half of it.
            EXPECT_GE(most(*way) - least(*way), msOf(kJittery.jitter) / 2);
        }
    }

    // Whole streams, each byte in its place, at full speed and on a shaped
    // line, each way: the wire neither cuts, changes nor reorders frames.
    const struct
    {
        const char* name;
        std::optional<std::int64_t> bitsPerSecond;
        std::int64_t bytes;
    } lines[] = {
        {"unshaped", std::nullopt, std::int64_t{24} * 1024 * 1024},
        {"20 Mbit/s", 20'000'000, std::int64_t{3} * 1024 * 1024},
    };
    for (const auto& line : lines) {
        SCOPED_TRACE(line.name);
        if (line.bitsPerSecond) {
            // The shaping is never undone, so the unshaped line must run first.
            link.shape(*line.bitsPerSecond);
        }
        for (const Way way : {Way::toPeer, Way::fromPeer}) {
            SCOPED_TRACE(way == Way::toPeer ? "to the peer" : "from the peer");
            auto [local, peer] = link.connectTcp(std::nullopt);
            prepare(local.get());
            prepare(peer.get());
            const int from = way == Way::toPeer ? local.get() : peer.get();
            const int to = way == Way::toPeer ? peer.get() : local.get();
            // Writer and reader seed the same generator, so the reader rebuilds each 64 KiB block
            // the writer sent without the data being shared.
            constexpr std::uint64_t kSeed = 0x5eed;
            std::jthread writer([from, total = line.bytes] {
                std::mt19937_64 random(kSeed);
                std::vector<std::uint64_t> block(8192);
                for (std::int64_t sent = 0; sent < total;) {
                    std::generate(block.begin(), block.end(), std::ref(random));
                    const auto size = static_cast<std::size_t>(std::min<std::int64_t>(
                        total - sent, static_cast<std::int64_t>(block.size() * 8)));
                    if (::send(from, block.data(), size, MSG_NOSIGNAL) !=
                        static_cast<ssize_t>(size)) {
                        // A short or failed send ends the writer without shutting down. The reader
                        // then times out, and the received total comes up short.
                        return;
                    }
                    sent += static_cast<std::int64_t>(size);
                }
                ::shutdown(from, SHUT_WR);
            });
            std::mt19937_64 random(kSeed);
            std::vector<std::uint64_t> expected(8192);
            std::vector<std::uint64_t> got(8192);
            std::int64_t received = 0;
            std::int64_t firstWrong = -1;
            for (;;) {
                std::generate(expected.begin(), expected.end(), std::ref(random));
                // MSG_WAITALL fills the whole 64 KiB except at the stream's end, so each read
                // lines up with one generated block. One expected block is generated and unused at
                // the end.
                const ssize_t read = ::recv(to, got.data(), got.size() * 8, MSG_WAITALL);
                if (read <= 0) {
                    break;
                }
                const auto size = static_cast<std::size_t>(read);
                if (firstWrong < 0 && std::memcmp(got.data(), expected.data(), size) != 0) {
                    // Records the byte offset of the first differing block and compares only the
                    // bytes actually read.
                    firstWrong = received;
                }
                received += read;
            }
            EXPECT_EQ(received, line.bytes);
            EXPECT_EQ(firstWrong, -1) << "the first block that differs starts there";
        }
    }
}

TEST(TwoHostLink, TheDelayChangesWhileAFlowRuns)
{
    constexpr std::int64_t kRate = 20'000'000;
    // The queue's time to drain at kRate is what a byte may wait behind the flow; it widens the
    // upper bound below.
    const auto queue = TwoHostLink::Queue::holding(kRate, 0.01);
    TwoHostLink link(TwoHostLink::Wiring::router);
    link.shape(kRate, queue);
    link.setDelay({milliseconds(1), {}});
    // A flow to the peer keeps the router's queue busy while the delay changes under it.
    CrossFlow flow(link, Way::toPeer);
    auto [local, peer] = link.connectTcp(std::nullopt);
    prepare(local.get());
    prepare(peer.get());
    // A path whose base round trip grows from 2 to 40 ms (a tunnel that
    // falls back to a relay) and shrinks back.
    for (const milliseconds oneWay : {milliseconds(1), milliseconds(20), milliseconds(1)}) {
        SCOPED_TRACE(std::to_string(oneWay.count()) + " ms each way");
        link.setDelay({oneWay, {}});
        const std::int64_t before = flow.delivered();
        const OneWay times = timeBothWays(local.get(), peer.get(), 10);
        std::vector<double> roundTrips;
        // Pairs each crossing with its answer, up to the shorter list, into round trips.
        for (std::size_t i = 0; i < times.toPeer.size() && i < times.fromPeer.size(); ++i) {
            roundTrips.push_back(times.toPeer[i] + times.fromPeer[i]);
        }
        // The byte to the peer may wait behind the flow in the router's queue.
        const double set = 2 * msOf(oneWay);
        EXPECT_GE(least(roundTrips), set);
        // With 20 ms each way, the bound is 40 ms plus the queue's drain time in milliseconds plus
        // 25.
        EXPECT_LT(least(roundTrips), set + queue.seconds(kRate) * 1000 + kSlackMs);
        // Another 256 KiB delivered during each step shows the flow survived the delay change.
        EXPECT_TRUE(test::eventually([&] { return flow.delivered() > before + 256 * 1024; }))
            << "the flow stopped";
    }
    EXPECT_EQ(flow.failure(), 0);
}

TEST(TwoHostLink, ACrossFlowMovesBytesEitherWayOnTheControlItIsGiven)
{
    constexpr std::int64_t kRate = 20'000'000;
    constexpr std::int64_t kBytes = 1024 * 1024;
    TwoHostLink link(TwoHostLink::Wiring::router);
    link.shape(kRate);
    link.setDelay({milliseconds(2), milliseconds(2)});
    std::string standard;
    // The system default congestion control, read so the flow without a chosen control can be
    // checked against it.
    std::ifstream("/proc/sys/net/ipv4/tcp_congestion_control") >> standard;
    std::vector<std::optional<std::string>> controls = {std::nullopt, "reno"};
    // bbr is tried only where the system supports it.
    if (test::SlowLink::supported("bbr")) {
        controls.emplace_back("bbr");
    }
    for (const auto& control : controls) {
        for (const Way way : {Way::toPeer, Way::fromPeer}) {
            SCOPED_TRACE(control.value_or("the default") +
                         (way == Way::toPeer ? ", to the peer" : ", from the peer"));
            // Counters of the link interface in this thread's namespace, before the flow starts.
            const Counters start = countersOf(TwoHostLink::kLinkName);
            CrossFlow flow(link, way, control);
            // A flow with no control given must run on the system default.
            EXPECT_EQ(flow.congestion(), control.value_or(standard));
            EXPECT_TRUE(test::eventually([&] { return flow.delivered() >= kBytes; }));
            flow.stop();
            EXPECT_EQ(flow.failure(), 0);
            const std::int64_t delivered = flow.delivered();
            const Counters end = countersOf(TwoHostLink::kLinkName);
            // Data to the peer shows as sent on this side and data from it as received. Headers
            // make these counts at least the payload delivered.
            const std::int64_t out = end.sent - start.sent;
            const std::int64_t in = end.received - start.received;
            // The data went the flow's way; the other way carried only
            // acknowledgements.
            EXPECT_GE(way == Way::toPeer ? out : in, delivered);
            // The reverse direction carries only acknowledgements: with 1 MiB delivered, under 256
            // KiB may come back.
            EXPECT_LT(way == Way::toPeer ? in : out, delivered / 4);
        }
    }
}

// A hold stops the wire both ways for its span and then lets through what it
// kept, in order; the wire counts every frame it relays, and a frame held on
// purpose is not late. A flow in bursts sends each burst whole and then
// nothing until the next.
TEST(TwoHostLink, AHoldStopsTheWireAndAFlowInBurstsPausesBetweenThem)
{
    constexpr auto kHold = milliseconds(300);
    TwoHostLink link(TwoHostLink::Wiring::router);
    link.setDelay({milliseconds(1), {}});
    auto [local, peer] = link.connectTcp(std::nullopt);
    prepare(local.get());
    prepare(peer.get());
    // A snapshot, so that only the frames crossing during this test are counted after the
    // subtraction.
    const test::DelayWire::Lateness before = *link.wireLateness();
    for (const Way way : {Way::toPeer, Way::fromPeer}) {
        SCOPED_TRACE(way == Way::toPeer ? "to the peer" : "from the peer");
        const int from = way == Way::toPeer ? local.get() : peer.get();
        const int to = way == Way::toPeer ? peer.get() : local.get();
        // Each way is held in turn, and the three bytes must arrive no sooner than the hold, with
        // 1 ms allowed for clock granularity.
        link.hold(kHold);
        const Clock::time_point sent = Clock::now();
        const std::array<std::uint8_t, 3> bytes{1, 2, 3};
        ASSERT_EQ(::send(from, bytes.data(), bytes.size(), MSG_NOSIGNAL), 3);
        std::array<std::uint8_t, 3> got{};
        ASSERT_EQ(::recv(to, got.data(), got.size(), MSG_WAITALL), 3);
        EXPECT_GE(msSince(sent), msOf(kHold) - 1);
        EXPECT_EQ(got, bytes);
    }
    const test::DelayWire::Lateness crossed = *link.wireLateness() - before;
    // Each byte's segment and its acknowledgement, at the least.
    EXPECT_GE(crossed.frames, 4U);
    // Only bounded by the frame count; held frames are not required to show as late.
    EXPECT_LE(crossed.late, crossed.frames);

    constexpr std::int64_t kBurst = 256 * 1024;
    // Bursts of 256 KiB, each two seconds after the last.
    CrossFlow flow(link, Way::toPeer, std::nullopt, CrossFlow::Bursts{kBurst, milliseconds(2000)});
    ASSERT_TRUE(test::eventually([&] { return flow.delivered() >= kBurst; }));
    // The next burst is two seconds off.
    EXPECT_EQ(flow.delivered(), kBurst);
    ASSERT_TRUE(test::eventually([&] { return flow.delivered() >= 2 * kBurst; }));
    EXPECT_EQ(flow.failure(), 0);
    // A default-built link is direct, so it reports no wire lateness.
    EXPECT_FALSE(TwoHostLink().wireLateness()) << "a direct link has no wire";
}

TEST(TwoHostLink, ALinkEndsWithItsWireAndFlowsLeavingNoThreadOrDescriptor)
{
    // Counts before the link, to show that everything it starts is gone after it.
    const std::size_t threads = entriesIn("/proc/self/task");
    const std::size_t descriptors = entriesIn("/proc/self/fd");
    {
        test::SlowLink line(2'000'000, std::nullopt, std::nullopt,
                            {milliseconds(5), milliseconds(5)});
        // One flow each way, so both directions of the slow line carry traffic at once.
        const auto there = line.startCrossFlow(Way::toPeer);
        const auto back = line.startCrossFlow(Way::fromPeer);
        EXPECT_TRUE(test::eventually([&] { return there->delivered() > 0; }));
        EXPECT_TRUE(test::eventually([&] { return back->delivered() > 0; }));
        // The flows run on threads of their own while the line lives.
        EXPECT_GT(entriesIn("/proc/self/task"), threads);
    }
    // Polled, since finished threads may take a moment to leave /proc/self/task.
    EXPECT_TRUE(test::eventually([&] { return entriesIn("/proc/self/task") == threads; }))
        << entriesIn("/proc/self/task") << " threads, " << threads << " before the link";
    // Descriptors must be back to the earlier count at once when the line's scope ends.
    EXPECT_EQ(entriesIn("/proc/self/fd"), descriptors);
}

}  // namespace
}  // namespace kit
