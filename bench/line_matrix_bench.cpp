// Links: kit::link
//
// File data against a key on the lines people have: one matrix of cases,
// each run through the real connection (a sealed pair of Connections, file
// data queued as the file transfer queues it, a key every 0.2 s) over a
// router between two network namespaces (TwoHostLink: a token bucket behind
// a deep queue on each port, a wire that only delays between them, another
// program's flow beside ours), and each beside the same connection with
// nothing held back (Connection::setFileWindow(false)), so the window's cost
// is told from the kernel's. Run inside a private network namespace
// (unshare -rn), which it needs to make its own.
//
// For each case it prints, per arm:
// - share: the file data the host read over the case's window, as a share
//   of the line's rate (the token bucket counts whole Ethernet frames, so
//   about 0.956 is all a file gets);
// - key50, keymax: a key's extra wait over a key's at rest (ms), rest being
//   the keys typed before anything else went;
// - own50, ownmax: our own bytes ahead of a key (written and not yet
//   acknowledged, unsent and in flight) beyond what the bare path needs, in
//   ms of the line: (unsent + in flight) / rate - base round trip, sampled
//   every 5 ms;
// - the case's own figures (the time until our own bytes are back within
//   the target after a change, a first key after a fall, ...);
// - late: the frames the wire relayed more than 2 ms late while
//   the case measured, of all it relayed (DelayWire::lateness()). A case
//   with too many of them late (DelayWire::Lateness::tooMany()) is
//   marked unreliable: on a busy
//   machine the wire's relay threads wait for a processor, and the figure
//   would be the machine's.
//
// Arguments:
//   --cases=REGEX   only the cases whose names match (std::regex, searched)
//   --arms=A,B      new (the connection as built), open (nothing held
//                   back), before (as built, a label for this file built
//                   against an earlier commit); new,open by default
//   --runs=N        each case N times (the fall cases 3 times at least)
//   --out=FILE      appends each row to FILE too
//   --list          prints the cases' names and ends
//   --table F...    prints the rows of the files side by side per case,
//                   one column per arm, and ends
//
// The whole matrix takes about 15 minutes an arm.

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kit/Link/Connection.hpp"
#include "kit/Messages/FileData.hpp"
#include "kit/Net/TCPSocket.hpp"
#include "kit/Util/TollivaneError.hpp"
#include "kit/Wire/MessageType.hpp"

#include "tests/support/Link/SealedPair.hpp"
#include "tests/support/Net/CrossFlow.hpp"
#include "tests/support/Net/LoopbackPair.hpp"
#include "tests/support/Net/SlowLink.hpp"
#include "tests/support/Net/TwoHostLink.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using kit::Connection;
using kit::test::SlowLink;
using kit::test::TwoHostLink;
using std::chrono::milliseconds;
using std::chrono::seconds;
using Way = TwoHostLink::Way;

constexpr std::uint8_t kKey = kit::codeOf(kit::MessageType::key);
constexpr std::uint8_t kFileData = kit::codeOf(kit::MessageType::fileData);
// The target our own bytes ahead of a key keep within, where the window can
// tell they are ours, and the segments it may add to it.
constexpr double kTargetMs = 10;
constexpr int kFewSegments = 3;
constexpr double kFrameBytes = 1514;
constexpr auto kKeyEvery = milliseconds(200);
constexpr auto kSampleEvery = milliseconds(5);
constexpr auto kRest = milliseconds(2000);
constexpr auto kSettle = seconds(5);
constexpr auto kWindow = seconds(12);
// The file transfer keeps about this much queued ahead, in chunks as large
// as a file record takes.
constexpr std::int64_t kQueuedAhead = std::int64_t{2} * 1024 * 1024;
constexpr std::size_t kChunk = kit::FileData::kMaxChunk;

double secondsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

double median(std::vector<double> values)
{
    if (values.empty()) {
        return NAN;
    }
    std::sort(values.begin(), values.end());
    return values[(values.size() - 1) / 2];
}

double most(const std::vector<double>& values)
{
    return values.empty() ? NAN : *std::max_element(values.begin(), values.end());
}

// A line through the router, or a direct link, or loopback.
struct LineSpec
{
    enum class Wiring
    {
        router,
        direct,
        loopback
    };
    std::int64_t bits = 0;
    double queueSeconds = 0.2;
    std::chrono::microseconds oneWay{1000};
    std::chrono::microseconds jitter{0};
    std::string congestion = "reno";
    Wiring wiring = Wiring::router;
    // A queue of its own rather than one holding queueSeconds.
    std::optional<SlowLink::Queue> ownQueue;

    double bytesPerSecond() const { return static_cast<double>(bits) / 8; }
    double baseSeconds() const { return 2 * std::chrono::duration<double>(oneWay).count(); }
    SlowLink::Queue queue() const
    {
        return ownQueue.value_or(SlowLink::Queue::holding(bits, queueSeconds));
    }
};

// One case's figures for one arm, by name, in the order they were set.
struct Row
{
    std::string name;
    std::string arm;
    std::vector<std::pair<std::string, double>> figures;
    kit::test::DelayWire::Lateness late;

    void set(const std::string& key, double value) { figures.emplace_back(key, value); }
};

// A connection over a line with the file data, the keys and the samples of
// what lies ahead of a key, all noted as they come.
class Bed
{
public:
    Bed(const LineSpec& line, bool window) : m_line(line)
    {
        std::shared_ptr<kit::TCPSocket> viewer;
        std::shared_ptr<kit::TCPSocket> host;
        if (line.wiring == LineSpec::Wiring::router) {
            m_slow = std::make_unique<SlowLink>(line.bits, line.queue(), line.congestion,
                                                SlowLink::Delay{line.oneWay, line.jitter});
            viewer = m_slow->takeViewer();
            host = m_slow->takeHost();
        } else if (line.wiring == LineSpec::Wiring::direct) {
            m_direct = std::make_unique<TwoHostLink>();
            m_direct->shape(line.bits);
            auto [client, server] = m_direct->connectTcp(line.congestion);
            viewer = std::make_shared<kit::TCPSocket>(client.release());
            host = std::make_shared<kit::TCPSocket>(server.release());
        } else {
            kit::test::LoopbackPair pair;
            viewer = pair.takeClient();
            host = pair.takeServer();
        }
        m_pair = std::make_unique<kit::test::SealedPair>(viewer, host);
        if (!window) {
            m_pair->viewer->setFileWindow(false);
        }
        m_threads.emplace_back([this](std::stop_token stop) { hostLoop(stop); });
        m_threads.emplace_back([this](std::stop_token stop) { sample(stop); });
        m_threads.emplace_back([this](std::stop_token stop) { feed(stop); });
        m_threads.emplace_back([this](std::stop_token stop) { type(stop); });
        m_started = Clock::now();
    }

    ~Bed()
    {
        for (auto& thread : m_threads) {
            thread.request_stop();
        }
        m_wake.notify_all();
        m_pair->viewer->close();
        m_pair->host->close();
        m_threads.clear();
        m_cross.reset();
        m_pair.reset();
    }

    Bed(const Bed&) = delete;
    Bed& operator=(const Bed&) = delete;

    SlowLink* slow() { return m_slow.get(); }
    Clock::time_point started() const { return m_started; }
    const LineSpec& line() const { return m_line; }

    // Starts or stops queuing file data; `total` bytes in all, or without
    // end.
    void feed(bool on, std::optional<std::int64_t> total = std::nullopt)
    {
        {
            std::lock_guard lock(m_mutex);
            m_feeding = on;
            m_feedTotal = total;
        }
        m_wake.notify_all();
    }
    // The file data queued so far.
    std::int64_t fed()
    {
        std::lock_guard lock(m_mutex);
        return m_fed;
    }

    // Whether every byte written was acknowledged and nothing is queued.
    bool idle() const
    {
        const auto info = m_pair->viewer->socket()->info();
        return info && info->bytesAcked >= m_pair->viewer->socket()->written() &&
               m_pair->viewer->queuedBulkByteCount() == 0;
    }

    void startCross(Way way, const std::string& congestion,
                    std::optional<kit::test::CrossFlow::Bursts> bursts = std::nullopt)
    {
        m_cross = m_slow->startCrossFlow(way, congestion, bursts);
    }
    void stopCross() { m_cross.reset(); }
    double crossDelivered() const
    {
        return m_cross ? static_cast<double>(m_cross->delivered()) : 0;
    }

    kit::test::DelayWire::Lateness lateness() const
    {
        return m_slow ? m_slow->wireLateness() : kit::test::DelayWire::Lateness{};
    }

    // Sends a key now, numbered apart from the typed ones; returns its
    // number.
    std::uint32_t sendKey()
    {
        std::uint32_t number = 0;
        {
            std::lock_guard lock(m_mutex);
            number = m_nextKey++;
            m_keySent[number] = Clock::now();
        }
        m_pair->viewer->send(kKey, kit::Bytes{static_cast<std::uint8_t>(number),
                                              static_cast<std::uint8_t>(number >> 8),
                                              static_cast<std::uint8_t>(number >> 16), 0});
        return number;
    }

    // The wait of each key sent in [from, to), in seconds: the wait until
    // `deadline` for one that had not come by then.
    std::vector<double> keyWaits(Clock::time_point from, Clock::time_point to,
                                 Clock::time_point deadline)
    {
        std::unique_lock lock(m_mutex);
        const auto allIn = [&] {
            for (const auto& [number, at] : m_keySent) {
                if (at >= from && at < to && m_keySeen.count(number) == 0) {
                    return false;
                }
            }
            return true;
        };
        m_changed.wait_until(lock, deadline, allIn);
        std::vector<double> waits;
        for (const auto& [number, at] : m_keySent) {
            if (at < from || at >= to) {
                continue;
            }
            const auto seen = m_keySeen.find(number);
            waits.push_back(secondsBetween(at, seen == m_keySeen.end() ? deadline : seen->second));
        }
        return waits;
    }
    std::optional<double> keyWait(std::uint32_t number, Clock::time_point deadline)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait_until(lock, deadline, [&] { return m_keySeen.count(number) > 0; });
        const auto seen = m_keySeen.find(number);
        if (seen == m_keySeen.end()) {
            return std::nullopt;
        }
        return secondsBetween(m_keySent[number], seen->second);
    }

    // The file data the host read between two moments, in bytes per second.
    double fileRate(Clock::time_point from, Clock::time_point to)
    {
        return static_cast<double>(fileBytesAt(to) - fileBytesAt(from)) / secondsBetween(from, to);
    }
    std::int64_t fileBytesAt(Clock::time_point at)
    {
        std::lock_guard lock(m_mutex);
        const auto after = std::upper_bound(
            m_fileBytes.begin(), m_fileBytes.end(), at,
            [](Clock::time_point t, const auto& entry) { return t < entry.first; });
        return after == m_fileBytes.begin() ? 0 : std::prev(after)->second;
    }
    // When the host first read file data at or after `from`.
    std::optional<Clock::time_point> firstFileData(Clock::time_point from)
    {
        std::lock_guard lock(m_mutex);
        for (const auto& [at, bytes] : m_fileBytes) {
            if (at >= from) {
                return at;
            }
        }
        return std::nullopt;
    }
    // Waits until the host has read `bytes` of file data in all.
    bool awaitFileBytes(std::int64_t bytes, Clock::time_point deadline)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_until(lock, deadline, [&] {
            return !m_fileBytes.empty() && m_fileBytes.back().second >= bytes;
        });
    }

    // A sample of what lay ahead of a key.
    struct Sample
    {
        Clock::time_point at;
        double ahead = 0;  // bytes written and not acknowledged
        double acked = 0;  // bytes acknowledged so far
        double srtt = 0;   // the kernel's smoothed round trip, s
    };
    std::vector<Sample> samples(Clock::time_point from, Clock::time_point to)
    {
        std::lock_guard lock(m_mutex);
        std::vector<Sample> in;
        for (const Sample& s : m_samples) {
            if (s.at >= from && s.at < to) {
                in.push_back(s);
            }
        }
        return in;
    }

private:
    void hostLoop(const std::stop_token& stop)
    {
        try {
            while (auto message = m_pair->host->receive(stop)) {
                const Clock::time_point now = Clock::now();
                std::lock_guard lock(m_mutex);
                if (message->type == kFileData) {
                    const std::int64_t before = m_fileBytes.empty() ? 0 : m_fileBytes.back().second;
                    m_fileBytes.emplace_back(
                        now, before + static_cast<std::int64_t>(message->payload.size()) - 4);
                } else if (message->type == kKey && message->payload.size() >= 3) {
                    const auto& p = message->payload;
                    m_keySeen.emplace(
                        std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16,
                        now);
                }
                m_changed.notify_all();
            }
        } catch (const kit::TollivaneError&) {
            // closed at the end
        }
    }

    void sample(const std::stop_token& stop)
    {
        const auto& socket = m_pair->viewer->socket();
        for (auto next = Clock::now(); !stop.stop_requested(); next += kSampleEvery) {
            std::this_thread::sleep_until(next);
            const std::uint64_t written = socket->written();
            const auto info = socket->info();
            if (!info) {
                continue;
            }
            const Sample s{Clock::now(),
                           static_cast<double>(written - std::min(written, info->bytesAcked)),
                           static_cast<double>(info->bytesAcked), info->roundTrip};
            std::lock_guard lock(m_mutex);
            m_samples.push_back(s);
        }
    }

    void feed(const std::stop_token& stop)
    {
        Connection& viewer = *m_pair->viewer;
        while (!stop.stop_requested()) {
            std::size_t chunk = 0;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait_for(lock, stop, milliseconds(5), [&] {
                    return m_feeding && (!m_feedTotal || m_fed < *m_feedTotal);
                });
                if (!m_feeding || (m_feedTotal && m_fed >= *m_feedTotal)) {
                    continue;
                }
                chunk = m_feedTotal ? static_cast<std::size_t>(std::min<std::int64_t>(
                                          *m_feedTotal - m_fed, static_cast<std::int64_t>(kChunk)))
                                    : kChunk;
            }
            if (viewer.queuedBulkByteCount() > kQueuedAhead) {
                viewer.waitForWriter(0.01, stop);
                continue;
            }
            kit::Bytes payload = viewer.bulkBuffer(4 + chunk);
            std::fill_n(payload.begin(), 4, std::uint8_t{1});
            viewer.sendBulk(kFileData, std::move(payload), 4);
            std::lock_guard lock(m_mutex);
            m_fed += static_cast<std::int64_t>(chunk);
        }
    }

    void type(const std::stop_token& stop)
    {
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        while (!stop.stop_requested()) {
            (void)sendKey();
            wake.wait_for(lock, stop, kKeyEvery, [] { return false; });
        }
    }

    const LineSpec m_line;
    std::unique_ptr<SlowLink> m_slow;
    std::unique_ptr<TwoHostLink> m_direct;
    std::unique_ptr<kit::test::SealedPair> m_pair;
    std::unique_ptr<kit::test::CrossFlow> m_cross;
    Clock::time_point m_started;

    std::mutex m_mutex;
    std::condition_variable_any m_wake;
    std::condition_variable m_changed;
    bool m_feeding = false;                                               // Guarded by m_mutex.
    std::optional<std::int64_t> m_feedTotal;                              // Guarded by m_mutex.
    std::int64_t m_fed = 0;                                               // Guarded by m_mutex.
    std::uint32_t m_nextKey = 0;                                          // Guarded by m_mutex.
    std::map<std::uint32_t, Clock::time_point> m_keySent;                 // Guarded by m_mutex.
    std::map<std::uint32_t, Clock::time_point> m_keySeen;                 // Guarded by m_mutex.
    std::vector<std::pair<Clock::time_point, std::int64_t>> m_fileBytes;  // Guarded by m_mutex.
    std::vector<Sample> m_samples;                                        // Guarded by m_mutex.
    // Last, so they end before what they use goes.
    std::vector<std::jthread> m_threads;
};

void sleepFor(Clock::duration span) { std::this_thread::sleep_for(span); }

// Lets the bed's keys go alone for kRest and returns a key's median wait
// then, at rest.
double waitAtRest(Bed& bed)
{
    sleepFor(kRest);
    const Clock::time_point from = bed.started();
    return median(bed.keyWaits(from, from + kRest, Clock::now() + seconds(5)));
}

// Keys typed in [from, to): their extra wait over `rest` (less `less`, a
// delay the path gained since), p50 and most, in ms.
void keys(Row& row, Bed& bed, double rest, Clock::time_point from, Clock::time_point to,
          const std::string& prefix = "key", double less = 0)
{
    std::vector<double> extra = bed.keyWaits(from, to, Clock::now() + seconds(10));
    for (double& wait : extra) {
        wait = (wait - rest - less) * 1000;
    }
    row.set(prefix + "50", median(extra));
    row.set(prefix + "max", most(extra));
}

// Our own bytes ahead beyond the bare path's need, in ms at `rate`, of each
// sample in [from, to).
std::vector<double> ownMs(Bed& bed, Clock::time_point from, Clock::time_point to, double rate,
                          double base)
{
    std::vector<double> own;
    for (const auto& s : bed.samples(from, to)) {
        own.push_back((s.ahead / rate - base) * 1000);
    }
    return own;
}

// The rate the peer acknowledged over [from, to), bytes a second.
double ackRate(Bed& bed, Clock::time_point from, Clock::time_point to)
{
    const auto in = bed.samples(from, to);
    if (in.size() < 2) {
        return 0;
    }
    return (in.back().acked - in.front().acked) / secondsBetween(in.front().at, in.back().at);
}

// own50 and ownmax over [from, to) at `rate`.
void ownAt(Row& row, Bed& bed, Clock::time_point from, Clock::time_point to, double rate,
           double base)
{
    const std::vector<double> ms = ownMs(bed, from, to, rate, base);
    row.set("own50", median(ms));
    row.set("ownmax", most(ms));
}

// own50, ownmax and the median srtt over a steady window, at the rate the
// file got there.
void own(Row& row, Bed& bed, Clock::time_point from, Clock::time_point to, double base)
{
    const double rate = ackRate(bed, from, to);
    if (rate <= 0) {
        return;
    }
    ownAt(row, bed, from, to, rate, base);
    std::vector<double> srtt;
    for (const auto& s : bed.samples(from, to)) {
        srtt.push_back(s.srtt * 1000);
    }
    row.set("srtt50", median(srtt));
}

// The time from `event` until our own bytes ahead are back within the
// target and a few segments at `rate` (over `base`), and stay there: the
// first moment on a 50 ms grid from which every 250 ms slice of the next
// second has its median within it. Infinity when not before `until`.
double backWithinTarget(Bed& bed, Clock::time_point event, Clock::time_point until, double rate,
                        double base)
{
    const double bound = kTargetMs + kFewSegments * kFrameBytes / rate * 1000;
    constexpr auto kSlice = milliseconds(250);
    for (auto t = event; t + seconds(1) <= until; t += milliseconds(50)) {
        bool holds = true;
        for (auto slice = t; slice < t + seconds(1) && holds; slice += kSlice) {
            holds = median(ownMs(bed, slice, slice + kSlice, rate, base)) <= bound;
        }
        if (holds) {
            return secondsBetween(event, t);
        }
    }
    return INFINITY;
}

// The first moment after `from`, on a 0.1 s grid, from which the file's
// share is at least `share` in each second of the next two, before
// `until`; infinity when there is none.
double shareHolds(Bed& bed, Clock::time_point from, Clock::time_point until, double share,
                  double rate)
{
    for (auto t = from; t + seconds(2) <= until; t += milliseconds(100)) {
        if (bed.fileRate(t, t + seconds(1)) >= share * rate &&
            bed.fileRate(t + seconds(1), t + seconds(2)) >= share * rate) {
            return secondsBetween(from, t);
        }
    }
    return INFINITY;
}

// ---- The kinds of case -----------------------------------------------------

struct Cross
{
    Way way;
    bool before;  // started before the file, else once it settled
    std::string congestion;
};

// The file alone or beside another flow, measured over a steady window.
Row steady(const LineSpec& line, bool window, std::optional<Cross> cross)
{
    Row row;
    Bed bed(line, window);
    const double rest = waitAtRest(bed);
    if (cross && cross->before) {
        bed.startCross(cross->way, cross->congestion);
        sleepFor(seconds(3));
    }
    bed.feed(true);
    sleepFor(kSettle);
    if (cross && !cross->before) {
        bed.startCross(cross->way, cross->congestion);
        sleepFor(kSettle);
    }
    const auto late = bed.lateness();
    const double crossFrom = bed.crossDelivered();
    const Clock::time_point from = Clock::now();
    sleepFor(kWindow);
    const Clock::time_point to = Clock::now();
    row.late = bed.lateness() - late;
    row.set("share", bed.fileRate(from, to) / line.bytesPerSecond());
    if (cross) {
        row.set("other", (bed.crossDelivered() - crossFrom) / secondsBetween(from, to) /
                             line.bytesPerSecond());
    }
    keys(row, bed, rest, from, to);
    own(row, bed, from, to, line.baseSeconds());
    return row;
}

// A fast line, a gigabit link or loopback: the file's rate and a key's wait.
Row lan(const LineSpec& line, bool window)
{
    Row row;
    Bed bed(line, window);
    const double rest = waitAtRest(bed);
    bed.feed(true);
    sleepFor(seconds(2));
    const Clock::time_point from = Clock::now();
    sleepFor(seconds(5));
    const Clock::time_point to = Clock::now();
    const double rate = bed.fileRate(from, to);
    row.set("MB/s", rate / 1e6);
    if (line.bits > 0) {
        row.set("share", rate / line.bytesPerSecond());
    }
    keys(row, bed, rest, from, to);
    own(row, bed, from, to, 0);
    return row;
}

// A 5 MB file against a plain TCP copy of 5 MB over the same line, three of
// each by turns, each on a line of its own: the median times and their
// ratio.
Row copy(const LineSpec& line, bool window)
{
    constexpr std::int64_t kBytes = 5'000'000;
    Row row;
    std::vector<double> files;
    std::vector<double> plains;
    kit::test::DelayWire::Lateness late;
    for (int run = 0; run < 3; ++run) {
        Bed bed(line, window);
        const auto lateFrom = bed.lateness();
        {
            auto [writing, reading] = bed.slow()->connectPlain();
            const Clock::time_point start = Clock::now();
            std::thread reader([fd = reading.get()] {
                std::vector<std::uint8_t> buffer(256 * 1024);
                std::int64_t got = 0;
                while (got < kBytes) {
                    const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
                    if (n <= 0) {
                        break;
                    }
                    got += n;
                }
            });
            const std::vector<std::uint8_t> bytes(kBytes, 0x5a);
            std::size_t done = 0;
            while (done < bytes.size()) {
                const ssize_t n =
                    ::send(writing.get(), bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
                if (n <= 0) {
                    break;
                }
                done += static_cast<std::size_t>(n);
            }
            reader.join();
            plains.push_back(secondsBetween(start, Clock::now()));
        }
        sleepFor(milliseconds(500));
        const Clock::time_point start = Clock::now();
        bed.feed(true, kBytes);
        if (!bed.awaitFileBytes(kBytes, start + seconds(60))) {
            throw std::runtime_error("the file did not arrive");
        }
        files.push_back(secondsBetween(start, Clock::now()));
        const auto lateTo = bed.lateness();
        late.frames += (lateTo - lateFrom).frames;
        late.late += (lateTo - lateFrom).late;
    }
    row.late = late;
    row.set("file_s", median(files));
    row.set("plain_s", median(plains));
    row.set("ratio", median(files) / median(plains));
    return row;
}

// Another flow started before the file, stopped once the file settled
// beside it: how soon our own bytes ahead are back within the target, and
// the share and keys after.
Row stop(const LineSpec& line, bool window, Way way)
{
    Row row;
    Bed bed(line, window);
    const double rest = waitAtRest(bed);
    bed.startCross(way, line.congestion);
    sleepFor(seconds(3));
    bed.feed(true);
    sleepFor(seconds(8));
    const auto late = bed.lateness();
    const Clock::time_point before = Clock::now();
    row.set("share_beside", bed.fileRate(before - seconds(4), before) / line.bytesPerSecond());
    bed.stopCross();
    const Clock::time_point stopped = Clock::now();
    sleepFor(seconds(6));
    const Clock::time_point end = Clock::now();
    row.late = bed.lateness() - late;
    const double rate = line.bytesPerSecond();
    row.set("back_s", backWithinTarget(bed, stopped, end, rate, line.baseSeconds()));
    row.set("share_after", bed.fileRate(stopped + seconds(1), end) / rate);
    keys(row, bed, rest, stopped + seconds(2), end);
    ownAt(row, bed, stopped + seconds(2), end, rate, line.baseSeconds());
    return row;
}

// A file that has gone for kSettle after the keys' rest, and the wire's
// late frames from then on.
struct Settled
{
    Settled(const LineSpec& line, bool window) : bed(line, window), rest(waitAtRest(bed))
    {
        bed.feed(true);
        sleepFor(kSettle);
        lateFrom = bed.lateness();
    }
    kit::test::DelayWire::Lateness late() const { return bed.lateness() - lateFrom; }

    Bed bed;
    double rest;
    kit::test::DelayWire::Lateness lateFrom;
};

// A 2 MB download every 10 s beside the file, as web pages.
Row web(const LineSpec& line, bool window)
{
    Row row;
    Settled run(line, window);
    run.bed.startCross(Way::fromPeer, line.congestion,
                       kit::test::CrossFlow::Bursts{2'000'000, milliseconds(10'000)});
    const Clock::time_point from = Clock::now();
    sleepFor(seconds(20));
    const Clock::time_point to = Clock::now();
    row.late = run.late();
    row.set("share", run.bed.fileRate(from, to) / line.bytesPerSecond());
    keys(row, run.bed, run.rest, from, to);
    own(row, run.bed, from, to, line.baseSeconds());
    return row;
}

// A base round trip that grows mid-send to `grown` each way (a path that
// falls back to a relay) and shrinks back.
Row baseChange(const LineSpec& line, bool window, std::chrono::microseconds grown)
{
    Row row;
    Settled run(line, window);
    Bed& bed = run.bed;
    const double rate = line.bytesPerSecond();
    const Clock::time_point grew = Clock::now();
    bed.slow()->setDelay({grown, line.jitter});
    sleepFor(seconds(8));
    const Clock::time_point shrank = Clock::now();
    bed.slow()->setDelay({line.oneWay, line.jitter});
    sleepFor(seconds(6));
    const Clock::time_point end = Clock::now();
    row.late = run.late();
    const double grownBase = 2 * std::chrono::duration<double>(grown).count();
    row.set("grow_back_s", backWithinTarget(bed, grew, shrank, rate, grownBase));
    row.set("grow_0.8_s", shareHolds(bed, grew, shrank, 0.8, rate));
    row.set("share_grown", bed.fileRate(grew + seconds(4), shrank) / rate);
    keys(row, bed, run.rest, grew + seconds(2), shrank, "key_grown",
         grownBase - line.baseSeconds());
    row.set("shrink_back_s", backWithinTarget(bed, shrank, end, rate, line.baseSeconds()));
    row.set("share_shrunk", bed.fileRate(shrank + seconds(1), end) / rate);
    return row;
}

// A 0.3 s hiccup of the line every 6 s.
Row hiccup(const LineSpec& line, bool window)
{
    Row row;
    Settled run(line, window);
    Bed& bed = run.bed;
    const Clock::time_point from = Clock::now();
    const double rate = line.bytesPerSecond();
    double back = 0;
    for (int k = 0; k < 3; ++k) {
        const Clock::time_point at = Clock::now();
        bed.slow()->hold(milliseconds(300));
        sleepFor(seconds(6));
        back = std::max(back, backWithinTarget(bed, at + milliseconds(300), Clock::now(), rate,
                                               line.baseSeconds()));
    }
    const Clock::time_point to = Clock::now();
    row.late = run.late();
    row.set("back_s", back);
    row.set("share", bed.fileRate(from, to) / rate);
    keys(row, bed, run.rest, from, to);
    own(row, bed, from, to, line.baseSeconds());
    return row;
}

// The line's rate falls a hundredfold mid-send, its router's queue holding
// as many bytes: the first key typed then, and one a second for five more.
constexpr std::int64_t kSlow = 200'000;
const SlowLink::Queue slowQueue = SlowLink::Queue::holding(kSlow, 0.9);

Row fall(const LineSpec& line, bool window)
{
    Row row;
    Bed bed(line, window);
    const double rest = waitAtRest(bed);
    bed.feed(true);
    (void)bed.awaitFileBytes(static_cast<std::int64_t>(line.bytesPerSecond() * 2),
                             Clock::now() + seconds(30));
    sleepFor(seconds(1));
    const auto late = bed.lateness();
    bed.slow()->setRate(kSlow, slowQueue);
    const Clock::time_point fell = Clock::now();
    std::vector<std::uint32_t> numbers;
    for (int k = 0; k < 6; ++k) {
        numbers.push_back(bed.sendKey());
        std::this_thread::sleep_until(fell + seconds(k + 1));
    }
    std::vector<double> waits;
    for (const std::uint32_t number : numbers) {
        waits.push_back(bed.keyWait(number, Clock::now() + seconds(30)).value_or(30) - rest);
    }
    row.late = bed.lateness() - late;
    row.set("first_key_s", waits.front());
    row.set("later_max_s", *std::max_element(waits.begin() + 1, waits.end()));
    row.set("back_s", backWithinTarget(bed, fell, Clock::now(), kSlow / 8.0, line.baseSeconds()));
    return row;
}

// The line's rate rises tenfold mid-send, its router's queue holding as many
// bytes.
Row rise(const LineSpec& line, bool window)
{
    const std::int64_t fast = line.bits * 10;
    Row row;
    Settled run(line, window);
    run.bed.slow()->setRate(fast, line.queue().sameBytes(line.bits, fast));
    const Clock::time_point rose = Clock::now();
    sleepFor(seconds(6));
    const Clock::time_point end = Clock::now();
    row.late = run.late();
    const double rate = static_cast<double>(fast) / 8;
    row.set("back_s", backWithinTarget(run.bed, rose, end, rate, line.baseSeconds()));
    row.set("share_0.9_s", shareHolds(run.bed, rose, end, 0.9, rate));
    row.set("share_after", run.bed.fileRate(rose + seconds(2), end) / rate);
    ownAt(row, run.bed, rose + seconds(2), end, rate, line.baseSeconds());
    return row;
}

// File data that stops until all of it was acknowledged, then 3 s idle, then
// more: the share over the first second of the new data and the four after.
Row idle(const LineSpec& line, bool window)
{
    Row row;
    Bed bed(line, window);
    (void)waitAtRest(bed);
    bed.feed(true);
    sleepFor(kSettle);
    bed.feed(false);
    const Clock::time_point stopped = Clock::now();
    while (!bed.idle() && Clock::now() < stopped + seconds(20)) {
        sleepFor(milliseconds(10));
    }
    sleepFor(seconds(3));
    const auto late = bed.lateness();
    const Clock::time_point again = Clock::now();
    bed.feed(true);
    sleepFor(seconds(6));
    row.late = bed.lateness() - late;
    const auto first = bed.firstFileData(again);
    if (!first) {
        throw std::runtime_error("no file data after the idle");
    }
    const double rate = line.bytesPerSecond();
    row.set("first_s", secondsBetween(again, *first));
    row.set("share_1s", bed.fileRate(*first, *first + seconds(1)) / rate);
    row.set("share_1-5s", bed.fileRate(*first + seconds(1), *first + seconds(5)) / rate);
    return row;
}

// ---- The matrix ------------------------------------------------------------

struct Case
{
    std::string name;
    std::function<Row(bool window)> run;
    int runs = 1;
};

LineSpec router(std::int64_t bits, double queueSeconds, int baseMs, int jitterMs,
                const std::string& congestion)
{
    LineSpec line;
    line.bits = bits;
    line.queueSeconds = queueSeconds;
    line.oneWay = std::chrono::microseconds(baseMs * 500);
    line.jitter = std::chrono::microseconds(jitterMs * 1000);
    line.congestion = congestion;
    return line;
}

std::vector<Case> matrix()
{
    std::vector<Case> cases;
    const auto add = [&](std::string name, std::function<Row(bool)> run, int runs = 1) {
        cases.push_back({std::move(name), std::move(run), runs});
    };
    constexpr std::int64_t k2M = 2'000'000;
    constexpr std::int64_t k20M = 20'000'000;
    for (const char* cc : {"reno", "bbr"}) {
        const std::string c = cc;
        add("alone/2M-0.4s/" + c, [=](bool w) { return steady(router(k2M, 0.4, 2, 0, c), w, {}); });
        add("alone/2M-1s/" + c, [=](bool w) { return steady(router(k2M, 1.0, 2, 0, c), w, {}); });
        add("alone/200k-0.9s/" + c,
            [=](bool w) { return steady(router(200'000, 0.9, 2, 0, c), w, {}); });
    }
    for (const int base : {10, 40, 80, 200}) {
        add("long/20M-" + std::to_string(base) + "ms/reno",
            [=](bool w) { return steady(router(k20M, 0.2, base, 0, "reno"), w, {}); });
    }
    for (const int base : {2, 30}) {
        for (const int jitter : {10, 20}) {
            add("jitter/20M-" + std::to_string(base) + "ms-0-" + std::to_string(jitter) + "ms/reno",
                [=](bool w) { return steady(router(k20M, 0.2, base, jitter, "reno"), w, {}); });
        }
    }
    add("copy5MB/100M-30ms-0-10ms/reno",
        [=](bool w) { return copy(router(100'000'000, 0.1, 30, 10, "reno"), w); });
    for (const auto& [way, wayName] :
         {std::pair{Way::toPeer, "files-way"}, std::pair{Way::fromPeer, "other-way"}}) {
        for (const bool before : {true, false}) {
            for (const char* cc : {"reno", "cubic", "bbr"}) {
                const std::string c = cc;
                const Way w0 = way;
                add(std::string("beside/") + wayName + (before ? "/before/" : "/after/") + c,
                    [=](bool w) {
                        return steady(router(k2M, 0.4, 2, 0, c), w, Cross{w0, before, c});
                    });
            }
        }
        const Way w0 = way;
        add(std::string("stop/") + wayName + "/cubic",
            [=](bool w) { return stop(router(k2M, 0.4, 2, 0, "cubic"), w, w0); });
    }
    add("web/20M-10ms/cubic", [=](bool w) { return web(router(k20M, 0.2, 10, 0, "cubic"), w); });
    for (const int grown : {40, 100}) {
        add("base/2-" + std::to_string(grown) + "ms/cubic", [=](bool w) {
            return baseChange(router(k20M, 0.4, 2, 0, "cubic"), w,
                              std::chrono::microseconds(grown * 500));
        });
    }
    add("hiccup/20M-10ms/cubic",
        [=](bool w) { return hiccup(router(k20M, 0.4, 10, 0, "cubic"), w); });
    for (const char* cc : {"reno", "bbr"}) {
        const std::string c = cc;
        add(
            "fall/20M-200k/" + c,
            [=](bool w) {
                // A router's queue holds as many bytes whatever the rate:
                // 0.9 s at the slow rate, 7 ms at the fast one.
                LineSpec line = router(k20M, 0, 2, 0, c);
                line.ownQueue = slowQueue.sameBytes(kSlow, k20M);
                return fall(line, w);
            },
            3);
    }
    add("rise/2M-20M/reno", [=](bool w) { return rise(router(k2M, 0.4, 2, 0, "reno"), w); });
    add("idle/20M-40ms/reno", [=](bool w) { return idle(router(k20M, 0.2, 40, 0, "reno"), w); });
    add("lan/100M/reno", [=](bool w) { return lan(router(100'000'000, 0.05, 0, 0, "reno"), w); });
    add("lan/1G-direct/reno", [=](bool w) {
        LineSpec line;
        line.bits = 1'000'000'000;
        line.wiring = LineSpec::Wiring::direct;
        return lan(line, w);
    });
    add("lan/loopback", [=](bool w) {
        LineSpec line;
        line.wiring = LineSpec::Wiring::loopback;
        return lan(line, w);
    });
    return cases;
}

std::string rowText(const Row& row)
{
    std::ostringstream out;
    out << "row\t" << row.name << '\t' << row.arm;
    for (const auto& [key, value] : row.figures) {
        out << '\t' << key << '=' << value;
    }
    out << "\tlate=" << row.late.late << "\tframes=" << row.late.frames;
    return out.str();
}

// ---- The table of several runs ---------------------------------------------

int printTable(const std::vector<std::string>& files)
{
    // By case, arm: figure -> values (several runs).
    std::map<std::string, std::map<std::string, std::map<std::string, std::vector<double>>>> rows;
    std::map<std::string, std::vector<std::string>> order;
    std::vector<std::string> caseOrder;
    std::set<std::string> arms;
    for (const std::string& file : files) {
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);) {
            if (!line.starts_with("row\t")) {
                continue;
            }
            std::istringstream fields(line.substr(4));
            std::string name;
            std::string arm;
            std::getline(fields, name, '\t');
            std::getline(fields, arm, '\t');
            if (rows.count(name) == 0) {
                caseOrder.push_back(name);
            }
            arms.insert(arm);
            for (std::string field; std::getline(fields, field, '\t');) {
                const auto eq = field.find('=');
                const std::string key = field.substr(0, eq);
                auto& keys = order[name];
                if (std::find(keys.begin(), keys.end(), key) == keys.end()) {
                    keys.push_back(key);
                }
                rows[name][arm][key].push_back(std::stod(field.substr(eq + 1)));
            }
        }
    }
    std::vector<std::string> columns;
    for (const char* arm : {"before", "open", "new"}) {
        if (arms.count(arm) > 0) {
            columns.push_back(arm);
        }
    }
    std::printf("%-36s %-12s", "case", "figure");
    for (const auto& arm : columns) {
        std::printf(" %-18s", arm.c_str());
    }
    std::printf("\n");
    for (const std::string& name : caseOrder) {
        bool first = true;
        for (const std::string& key : order[name]) {
            if (key == "frames") {
                continue;
            }
            std::printf("%-36s %-12s", first ? name.c_str() : "", key.c_str());
            first = false;
            for (const auto& arm : columns) {
                const auto& values = rows[name][arm][key];
                std::string text;
                for (const double v : values) {
                    char cell[24];
                    if (key == "late") {
                        std::snprintf(cell, sizeof cell, "%.0f", v);
                    } else if (std::isinf(v)) {
                        std::snprintf(cell, sizeof cell, "never");
                    } else if (std::fabs(v) >= 100) {
                        std::snprintf(cell, sizeof cell, "%.0f", v);
                    } else {
                        std::snprintf(cell, sizeof cell, "%.2f", v);
                    }
                    text += (text.empty() ? "" : " ") + std::string(cell);
                }
                std::printf(" %-18s", text.empty() ? "-" : text.c_str());
            }
            std::printf("\n");
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string pattern = ".*";
    std::vector<std::string> arms = {"new", "open"};
    int runs = 1;
    std::optional<std::string> out;
    bool list = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.starts_with("--cases=")) {
            pattern = arg.substr(8);
        } else if (arg.starts_with("--arms=")) {
            arms.clear();
            std::istringstream names(arg.substr(7));
            for (std::string arm; std::getline(names, arm, ',');) {
                arms.push_back(arm);
            }
        } else if (arg.starts_with("--runs=")) {
            runs = std::stoi(arg.substr(7));
        } else if (arg.starts_with("--out=")) {
            out = arg.substr(6);
        } else if (arg == "--list") {
            list = true;
        } else if (arg == "--table") {
            return printTable(std::vector<std::string>(argv + i + 1, argv + argc));
        } else {
            std::fprintf(stderr, "unknown argument %s\n", arg.c_str());
            return 1;
        }
    }
    const std::regex selected(pattern);
    for (const Case& c : matrix()) {
        if (!std::regex_search(c.name, selected)) {
            continue;
        }
        if (list) {
            std::printf("%s\n", c.name.c_str());
            continue;
        }
        for (int run = 0; run < std::max(runs, c.runs); ++run) {
            for (const std::string& arm : arms) {
                Row row;
                try {
                    row = c.run(arm != "open");
                } catch (const std::exception& e) {
                    std::fprintf(stderr, "%s, %s: %s\n", c.name.c_str(), arm.c_str(), e.what());
                    continue;
                }
                row.name = c.name;
                row.arm = arm;
                if (row.late.tooMany()) {
                    row.set("unreliable", 1);
                }
                const std::string text = rowText(row);
                std::printf("%s\n", text.c_str());
                std::fflush(stdout);
                if (out) {
                    std::ofstream(*out, std::ios::app) << text << '\n';
                }
                (void)Connection::awaitAllThreadsEnded(10);
            }
        }
    }
    return 0;
}
