#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <optional>
#include <random>

#include <gtest/gtest.h>

#include "kit/Link/BulkWindow.hpp"
#include "kit/Net/TCPInfo.hpp"

namespace kit {
namespace {

constexpr std::uint32_t kSegment = 1448;

// What the file's records meet on their way: the file's share of the line
// (`rate`, bytes per second), served in order, then a delay that is not the
// file's: the line's own round trip (`base`), another flow's standing queue
// (`standing`, which no holding back of ours shortens) and a random delay
// of up to `jitter` that never reorders the records, as a Wi-Fi link's.
struct Path
{
    double rate = 0;
    double base = 0;
    double standing = 0;
    double jitter = 0;
};

// A writer that keeps the window full (or writes `writerRate` bytes a
// second at most) into a kernel as Linux's: it holds at most the unsent
// mark's bytes not yet sent, and sends no more than its congestion window
// ahead of the acknowledgements, which starts at ten segments and grows by
// what each acknowledgement takes (a slow start that a router's deep queue
// never stops). It reports the acknowledged bytes of each record once it
// has crossed the path, a smoothed round trip that moves an eighth of the
// way for each acknowledgement (of two segments) and its mean deviation a
// quarter, and the time since the last acknowledgement. A plain simulation
// on its own clock: no socket, no thread.
class Model
{
public:
    explicit Model(Path path) : m_path(path) {}

    BulkWindow window;
    double now = 100;

    void setPath(Path path) { m_path = path; }
    void setWriterRate(std::optional<double> bytesPerSecond) { m_writerRate = bytesPerSecond; }

    // Runs for `seconds`; returns the bytes the peer acknowledged meanwhile.
    std::uint64_t run(double seconds)
    {
        const std::uint64_t before = m_acked;
        const double end = now + seconds;
        while (now < end) {
            step();
        }
        return m_acked - before;
    }

    // The file's share of the path over the next `seconds`.
    double share(double seconds)
    {
        return static_cast<double>(run(seconds)) / (m_path.rate * seconds);
    }

    // The most a key written since the last call waited behind the file's
    // bytes ahead of it, beyond what it would wait on the path at rest.
    double takeMostKeyWait() { return std::exchange(m_mostKeyWait, 0.0); }

    int pauses() const { return m_pauses; }

private:
    struct Record
    {
        std::uint64_t end = 0;
        double sentAt = 0;
        double ackAt = 0;
    };

    void acknowledge()
    {
        while (!m_flight.empty() && m_flight.front().ackAt <= now) {
            const Record& record = m_flight.front();
            const double sample = record.ackAt - record.sentAt;
            // An acknowledgement every other segment.
            m_oddSegment = !m_oddSegment;
            if (m_smoothed == 0) {
                m_smoothed = sample;
                m_deviation = sample / 2;
            } else if (!m_oddSegment) {
                m_deviation += (std::abs(sample - m_smoothed) - m_deviation) / 4;
                m_smoothed += (sample - m_smoothed) / 8;
            }
            m_congestionWindow += static_cast<double>(record.end - m_acked);
            m_acked = record.end;
            m_lastAckAt = record.ackAt;
            m_flight.pop_front();
        }
    }

    // Sends what the congestion window allows of the unsent bytes, a
    // segment at a time.
    void transmit()
    {
        while (m_sent < m_written) {
            const std::uint64_t size = std::min<std::uint64_t>(kSegment, m_written - m_sent);
            if (static_cast<double>(m_sent + size - m_acked) > m_congestionWindow) {
                return;
            }
            m_sent += size;
            const double crossed =
                std::max(now, m_lineFreeAt) + static_cast<double>(size) / m_path.rate;
            m_lineFreeAt = crossed;
            std::uniform_real_distribution<double> jitter(0, m_path.jitter);
            const double ackAt =
                std::max(crossed + m_path.base + m_path.standing + jitter(m_random), m_lastAck);
            m_lastAck = ackAt;
            m_flight.push_back({m_sent, now, ackAt});
        }
    }

    std::optional<TCPInfo> report() const
    {
        return TCPInfo{.bytesAcked = m_acked,
                       .roundTrip = m_smoothed,
                       .roundTripDeviation = m_deviation,
                       .sinceLastAck = m_lastAckAt > 0 ? now - m_lastAckAt : 0,
                       .segmentSize = kSegment};
    }

    void step()
    {
        acknowledge();
        transmit();
        // A key written now waits for the unsent bytes and for those ahead
        // of it at the path's rate.
        const std::uint64_t unsent = m_written - m_sent;
        m_mostKeyWait = std::max(m_mostKeyWait, std::max(0.0, m_lineFreeAt - now) +
                                                    static_cast<double>(unsent) / m_path.rate);
        window.look(now, report());
        const std::uint64_t ahead = m_written - m_acked;
        // Records of 25 ms of the line, as far as the writer knows it, and
        // what the window lets a record carry at most.
        const auto record = static_cast<std::uint64_t>(std::max(1024.0, 0.025 * window.rate()));
        const std::uint64_t piece =
            std::min<std::uint64_t>(record, std::max<std::uint64_t>(1024, window.largestPiece()));
        const bool kernelFull = unsent >= kUnsentMark;
        const bool writerReady = !m_writerRate || m_writerReadyAt <= now;
        if (!kernelFull && writerReady && (window.admits(ahead, piece) || ahead == 0)) {
            write(piece);
            return;
        }
        // Till the next acknowledgement, the writer's next read, or the end
        // of the window's pause.
        double until = m_flight.empty() ? now + 1 : m_flight.front().ackAt;
        if (!kernelFull && writerReady) {
            ++m_pauses;
            until = now + window.pauseFor(ahead + piece - window.bytes());
        } else if (!writerReady) {
            until = std::min(until, m_writerReadyAt);
        }
        now = std::max(until, now + 1e-6);
    }

    void write(std::uint64_t piece)
    {
        m_written += piece;
        transmit();
        window.wrote(now, m_written);
        if (m_writerRate) {
            m_writerReadyAt = now + static_cast<double>(piece) / *m_writerRate;
        }
        // Writing takes the writer a moment.
        now += 20e-6;
    }

    static constexpr std::uint64_t kUnsentMark = 16 * 1024;

    Path m_path;
    std::mt19937 m_random{7};
    std::optional<double> m_writerRate;
    double m_writerReadyAt = 0;
    std::deque<Record> m_flight;
    std::uint64_t m_written = 0;
    std::uint64_t m_sent = 0;
    std::uint64_t m_acked = 0;
    double m_congestionWindow = 10.0 * kSegment;
    double m_lineFreeAt = 0;
    double m_lastAck = 0;
    double m_lastAckAt = 0;
    double m_smoothed = 0;
    double m_deviation = 0;
    bool m_oddSegment = false;
    double m_mostKeyWait = 0;
    int m_pauses = 0;
};

// The file keeps its share of the path, whatever stands in the way that is
// not its own, and a key waits behind the file's own bytes about the room
// the window allows them: the target on a short steady path, the path's
// jitter where it has some, the base on a long one.
TEST(BulkWindow, KeepsTheFilesShareWhileItsOwnQueueStaysSmall)
{
    struct Case
    {
        const char* name;
        Path path;
        double leastShare;
        double mostKeyWait;
    };
    const Case cases[] = {
        {"2 Mbit/s, alone", {250e3, 0.001}, 0.95, 0.06},
        // Three segments ahead at least: 0.17 s.
        {"200 kbit/s, alone", {25e3, 0.001}, 0.95, 0.25},
        {"20 Mbit/s, alone", {2.5e6, 0.001}, 0.95, 0.05},
        // Another flow's queue delays every key as much whatever the file
        // does.
        {"half of 2 Mbit/s behind another flow's queue of 0.3 s", {125e3, 0.002, 0.3}, 0.9, 0.8},
        {"2 Mbit/s, its acknowledgements behind a queue of 0.4 s", {250e3, 0.002, 0.4}, 0.9, 1.0},
        {"20 Mbit/s over 10 ms", {2.5e6, 0.010}, 0.9, 0.06},
        {"20 Mbit/s over 40 ms", {2.5e6, 0.040}, 0.9, 0.15},
        {"20 Mbit/s over 80 ms", {2.5e6, 0.080}, 0.9, 0.3},
        {"20 Mbit/s with up to 10 ms of jitter each way", {2.5e6, 0.001, 0, 0.020}, 0.85, 0.1},
        {"20 Mbit/s with up to 20 ms of jitter each way", {2.5e6, 0.001, 0, 0.040}, 0.85, 0.2},
        {"2 Mbit/s with up to 10 ms of jitter each way", {250e3, 0.001, 0, 0.020}, 0.85, 0.15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Model model(c.path);
        model.run(5);
        (void)model.takeMostKeyWait();
        EXPECT_GE(model.share(20), c.leastShare);
        EXPECT_LE(model.takeMostKeyWait(), c.mostKeyWait);
    }
}

// A path whose round trip grows (a Tailscale link that falls back to a
// relay) is the window's base within seconds, not minutes; one that shrinks
// back, at once.
TEST(BulkWindow, FollowsAPathWhoseRoundTripChanges)
{
    Model model({2.5e6, 0.002});
    model.run(10);
    model.setPath({2.5e6, 0.040});
    model.run(15);
    EXPECT_GE(model.share(5), 0.8);
    model.setPath({2.5e6, 0.002});
    model.run(5);
    EXPECT_GE(model.share(5), 0.9);
    (void)model.takeMostKeyWait();
    model.run(5);
    EXPECT_LE(model.takeMostKeyWait(), 0.05);
}

// After the line's rate falls a hundredfold, the file's bytes ahead of a key
// drain within a second or two, and the window follows the new rate, so
// later keys wait little; when the rate rises again the file has it back
// within a second.
TEST(BulkWindow, FollowsAFallOfTheLinesRate)
{
    Model model({2.5e6, 0.001});
    model.run(5);
    model.setPath({25e3, 0.001});
    (void)model.takeMostKeyWait();
    model.run(3);
    EXPECT_LE(model.takeMostKeyWait(), 2.0);
    model.run(2);
    (void)model.takeMostKeyWait();
    model.run(5);
    EXPECT_LE(model.takeMostKeyWait(), 0.25);
    model.setPath({2.5e6, 0.001});
    model.run(1);
    EXPECT_GE(model.share(3), 0.9);
}

// A writer slower than the line is never held back; the rate it gets does
// not shrink the window below what lets the file take the line again once
// the writer catches up: it doubles each round trip at least.
TEST(BulkWindow, AFileReadSlowerThanTheLineTakesItAgainAtOnce)
{
    Model model({2.5e6, 0.040});
    model.run(10);
    model.setWriterRate(250e3);
    model.run(10);
    model.setWriterRate(std::nullopt);
    model.run(1);
    EXPECT_GE(model.share(5), 0.9);
}

// A writer held back sleeps for the time the line needs to take what is in
// excess, at least half the target: on a 2 Mbit/s line that is a few hundred
// wake-ups a second at most, however small the excess.
TEST(BulkWindow, AWriterHeldBackSleepsForWhatTheLineNeeds)
{
    Model model({250e3, 0.001});
    model.run(5);
    const int before = model.pauses();
    model.run(10);
    EXPECT_LE((model.pauses() - before) / 10, 200);

    BulkWindow fresh;
    EXPECT_EQ(fresh.pauseFor(1), BulkWindow::kMostPause);
    EXPECT_EQ(model.window.pauseFor(1), BulkWindow::kLeastPause);
    EXPECT_EQ(model.window.pauseFor(1'000'000'000), BulkWindow::kMostPause);
}

// Until the line's round trip is known nothing is held back; a window never
// falls below its least.
TEST(BulkWindow, HoldsNothingBackUntilItKnowsTheLineAndNeverLessThanItsLeast)
{
    BulkWindow window;
    EXPECT_TRUE(window.admits(10'000'000, 10'000'000));
    window.look(1, std::nullopt);
    EXPECT_TRUE(window.admits(10'000'000, 10'000'000));

    Model model({2'000, 0.001});  // 16 kbit/s
    model.run(20);
    EXPECT_GE(model.window.bytes(), BulkWindow::kLeastSegments * kSegment);
    EXPECT_GE(model.share(10), 0.95);
}

}  // namespace
}  // namespace kit
