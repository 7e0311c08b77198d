// Links: kit::viewer
//
// How quickly input and pings get through while a file crosses the link. Two
// network namespaces joined by a veth pair, both ends shaped with tc's token
// bucket to 8 Mbit/s or 100 Mbit/s, or left unshaped; a viewer signs in to a
// host (the real sign-in, sealed records) and one 32 MiB file goes from the
// viewer to the host or back. Meanwhile the viewer sends a pointer move every
// 20 ms and a keep-alive Ping every 0.1 s (ten times as often as a session
// does, for more samples). Figures per case: the input delay (from a move's
// send to the host's handler seeing that move or a later one: moves queued
// faster than they are written collapse into the last), the ping round trip,
// and the file's rate, as a share of the shaped link's rate where there is
// one. Each case runs with the socket's low-water mark for unsent bytes
// (mark:1, as the program runs) and without it (mark:0, as before), and a
// summary prints both side by side and checks the goals. Received files are
// not forced to disk, so the disk does not set the pace. Run inside a
// private network namespace (unshare -rn), which it needs to make its own.
//
// The router arms put the line's queue where a person's line has it: in a
// third namespace between the two, a bridge whose ports a token bucket
// shapes behind a deep queue (2 Mbit/s with 0.4 s and 1 s, 200 kbit/s with
// 0.9 s), with both ends on a chosen congestion control (reno, which stands
// in for a desktop's loss-based cubic, and bbr). A key goes every 0.25 s;
// each arm prints how much longer a key takes while a file goes out than at
// rest, and the file's share of the line. The fall arms send a file at
// 20 Mbit/s, let the line fall to 200 kbit/s at once and time the first key
// typed then and five more a second apart, then let it rise again and time
// how long the file takes to reach the line's rate.
//
// The path arms measure a long file over a steady window, after it settled
// 5 s: its share of the line (the payload the host read over the window of
// what the line carries; the token bucket counts whole Ethernet frames, so
// about 0.956 is the most a file gets), a key's extra wait over rest (p50,
// p95, max; rest is the keys typed before anything else goes) and how often
// the viewer's writing thread woke a second (its voluntary context
// switches). BM_BesideFlow shares 2 Mbit/s behind a 0.4 s queue with another
// program's bulk flow, started 3 s before the file, the file's way or the
// other way (where the file's acknowledgements cross it), both on reno or
// both on bbr, and gives that flow's share too. BM_LongPath and BM_Jitter
// send alone at 20 or 10 Mbit/s behind a 0.2 s queue with a base round trip
// of 2-80 ms, or with 0-10 or 0-20 ms of random delay each way before the
// queue (a wire that only delays, in the router). BM_BaseChange grows the
// base round trip of a 2 ms path to 40 ms mid-send, as a path that falls
// back to a relay, and shrinks it back later: it gives the share in each
// second after each change, and how long until it holds 0.8 (after the
// growth) or 0.9 (after the shrink) for 3 s. BM_Cancel cancels a send at
// 250 kbit/s behind a 0.4 s queue mid-file and times the host's reading the
// FileCancel, and the next send's FileStart, started as soon as the first
// reports its end. BM_WriterWakeups is the steady measure at 2 Mbit/s
// behind a 0.4 s queue, for the writer's wake-ups.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "kit/Handshake/HostListener.hpp"
#include "kit/Handshake/SessionKeepalive.hpp"
#include "kit/Handshake/TestHostSession.hpp"
#include "kit/Handshake/ViewerHandshake.hpp"
#include "kit/Link/Connection.hpp"
#include "kit/Messages/Key.hpp"
#include "kit/Messages/MouseMove.hpp"
#include "kit/Messages/Ping.hpp"
#include "kit/Net/TCPSocket.hpp"
#include "kit/Transfer/FileTransfer.hpp"
#include "kit/Util/TollivaneError.hpp"

#include "bench/scratch_folder.hpp"
#include "tests/kit/Handshake/ScriptedPrompts.hpp"
#include "tests/kit/Handshake/SignInStores.hpp"
#include "tests/support/Net/CrossFlow.hpp"
#include "tests/support/Net/TwoHostLink.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using kit::Connection;
using kit::FileTransfer;
using kit::TransferStatus;
using kit::test::TwoHostLink;

constexpr std::int64_t kFileSize = std::int64_t{32} * 1024 * 1024;
constexpr auto kMoveEvery = std::chrono::milliseconds(20);
constexpr auto kPingEvery = std::chrono::milliseconds(100);
// How long the router arms type keys before anything else goes, for a
// key's time at rest (about ten keys).
constexpr auto kRest = std::chrono::milliseconds(2600);
// How long after its arm's end a key still in the line's queue is waited for.
constexpr auto kKeysLate = std::chrono::seconds(10);
constexpr char kPassword[] = "bench";

double msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// The folder of the run, with the file to send and the folders of both
// ends, removed at exit.
class Scratch
{
public:
    Scratch()
    {
        std::uint64_t state = 0x9E3779B97F4A7C15ull;
        bench::ScratchFolder::writeNoise(file(), kFileSize, state);
        for (const char* folder : {"host", "viewer", "to host", "to viewer"}) {
            fs::create_directories(path() / folder);
        }
    }

    const fs::path& path() const { return m_folder.path(); }
    fs::path file() const { return path() / "file.bin"; }
    // A file of `size` bytes of noise (a multiple of 8), made the first
    // time it is asked for.
    fs::path file(std::int64_t size)
    {
        const fs::path made = path() / ("file-" + std::to_string(size) + ".bin");
        if (!fs::exists(made)) {
            std::uint64_t state = 0x2545F4914F6CDD1Dull;
            bench::ScratchFolder::writeNoise(made, size, state);
        }
        return made;
    }
    // Empties a receive folder between runs.
    void clear(const fs::path& folder) const
    {
        for (const auto& entry : fs::directory_iterator(folder)) {
            fs::remove_all(entry.path());
        }
    }

private:
    bench::ScratchFolder m_folder{"interactivity-bench"};
};

Scratch& scratch()
{
    static Scratch made;
    return made;
}

// Nearest-rank percentiles of a set of samples.
struct Spread
{
    double p50 = 0;
    double p95 = 0;
    double max = 0;

    static Spread of(std::vector<double> samples)
    {
        if (samples.empty()) {
            return {};
        }
        std::sort(samples.begin(), samples.end());
        const auto rank = [&](double share) {
            const auto at =
                static_cast<std::size_t>(std::ceil(share * static_cast<double>(samples.size())));
            return samples[std::clamp<std::size_t>(at, 1, samples.size()) - 1];
        };
        return {rank(0.50), rank(0.95), samples.back()};
    }
};

// Everything the two ends record, under one lock.
struct Records
{
    std::mutex mutex;
    std::condition_variable changed;
    // Pointer moves by number: when the viewer sent each, when the host's
    // handler saw it.
    std::map<std::uint32_t, Clock::time_point> moveSent;
    std::map<std::uint32_t, Clock::time_point> moveSeen;
    std::vector<double> roundTrips;
    // Keys by number: when the viewer sent each, when the host saw it.
    std::map<std::uint16_t, Clock::time_point> keySent;
    std::map<std::uint16_t, Clock::time_point> keySeen;
    // The file data the host has read, as it came.
    std::vector<std::pair<Clock::time_point, std::int64_t>> hostFileBytes;
    // When the host read each FileStart and FileCancel.
    std::vector<std::pair<Clock::time_point, kit::MessageType>> hostStartsAndCancels;
    std::optional<TransferStatus> sent;
    std::optional<TransferStatus> received;
    std::shared_ptr<FileTransfer> hostFiles;
};

// Reports the end of a transfer (not its progress) into `slot`.
FileTransfer::StatusHandler noteEnd(Records& records, std::optional<TransferStatus> Records::*slot)
{
    return [&records, slot](const TransferStatus& status) {
        if (status.isProgress()) {
            return;
        }
        {
            std::lock_guard lock(records.mutex);
            records.*slot = status;
        }
        records.changed.notify_all();
    };
}

// One signed-in session over the link, with the host's and the viewer's
// file transfers and the threads that send moves and pings.
class Session
{
public:
    // `moves`: the viewer moves the pointer every 20 ms and pings every
    // 0.1 s meanwhile.
    Session(const kit::test::TwoHostLink& link, bool mark, bool moves = true)
    {
        const fs::path base = scratch().path();
        m_hostStore = kit::test::makeSignInStore(base / "host", "0123456789abcdef0123456789abcdef",
                                                 "Bench host");
        m_hostStore->setPassword(kPassword);
        m_viewerStore = kit::test::makeSignInStore(
            base / "viewer", "00112233445566778899aabbccddeeff", "Bench viewer");
        const auto clock = kit::SystemClock::shared();
        kit::HostContext context{m_hostStore, std::make_shared<kit::AbuseLimits>(clock),
                                 std::make_shared<kit::ApprovalGate>(clock), clock};
        m_listener = link.inPeer([&] {
            auto listener = std::make_unique<kit::HostListener>(
                0, context,
                [this, mark](std::shared_ptr<Connection> connection, const kit::AuthenticatedPeer&,
                             std::stop_token stop) { serve(connection, mark, stop); });
            listener->start();
            return listener;
        });

        kit::test::ScriptedPrompts prompts;
        prompts.identities.push_back(true);
        prompts.passwords.push_back(kit::PasswordAnswer{kPassword, false});
        m_viewer =
            kit::ViewerHandshake::connect(kit::test::TwoHostLink::peerAddress(), m_listener->port(),
                                          *m_viewerStore, prompts, std::nullopt, "bench")
                .connection;
        if (!mark) {
            m_viewer->fixUnsentMark(std::nullopt);
        }
        m_viewerFiles = FileTransfer::create(FileTransfer::linkTo(m_viewer), base / "to viewer");
        m_viewerFiles->setSyncHandler([](int) { return 0; });
        m_viewerFiles->setOnStatus(noteEnd(m_records, &Records::received));
        m_threads.emplace_back([this](const std::stop_token& stop) { receive(stop); });
        {
            std::unique_lock lock(m_records.mutex);
            if (!m_records.changed.wait_for(lock, std::chrono::seconds(20),
                                            [&] { return m_records.hostFiles != nullptr; })) {
                throw std::runtime_error("the host's session did not start");
            }
        }
        if (moves) {
            m_threads.emplace_back([this](const std::stop_token& stop) { move(stop); });
            m_threads.emplace_back([this](const std::stop_token& stop) { ping(stop); });
        }
    }

    ~Session()
    {
        for (auto& thread : m_threads) {
            thread.request_stop();
        }
        m_viewer->close();
        m_threads.clear();
        m_viewerFiles->close();
        m_listener.reset();  // ends the host's session and waits for it
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // What one transfer measured.
    struct Run
    {
        Clock::time_point start;
        Clock::time_point end;
        double seconds = 0;
        std::vector<double> inputDelays;
        std::vector<double> roundTrips;
    };

    // Sends key number `number` and notes when.
    void sendKey(std::uint16_t number)
    {
        {
            std::lock_guard lock(m_records.mutex);
            m_records.keySent.emplace(number, Clock::now());
        }
        m_viewer->send(kit::Key{number, 0, false, false});
    }

    // When each key sent from `from` on went, and how long it took to reach
    // the host, in seconds; one that has not come by `deadline` counts as
    // taking until then.
    std::vector<std::pair<Clock::time_point, double>> keyDelays(Clock::time_point from,
                                                                Clock::time_point deadline)
    {
        std::unique_lock lock(m_records.mutex);
        m_records.changed.wait_until(lock, deadline, [&] {
            return std::all_of(
                m_records.keySent.begin(), m_records.keySent.end(), [&](const auto& sent) {
                    return sent.second < from || m_records.keySeen.count(sent.first) > 0;
                });
        });
        std::vector<std::pair<Clock::time_point, double>> delays;
        for (const auto& [number, at] : m_records.keySent) {
            if (at < from) {
                continue;
            }
            const auto seen = m_records.keySeen.find(number);
            const Clock::time_point came =
                seen == m_records.keySeen.end() ? deadline : seen->second;
            delays.emplace_back(at, msBetween(at, came) / 1000);
        }
        return delays;
    }

    // Waits until the host has read `bytes` of file data in all; false
    // when it had not by `deadline`.
    bool awaitHostFileBytes(std::int64_t bytes, Clock::time_point deadline)
    {
        std::unique_lock lock(m_records.mutex);
        return m_records.changed.wait_until(lock, deadline, [&] {
            return !m_records.hostFileBytes.empty() &&
                   m_records.hostFileBytes.back().second >= bytes;
        });
    }
    // When the host first read a message of `kind` (FileStart or
    // FileCancel) at or after `after`, waiting for it until `deadline`;
    // nothing when it had not by then.
    std::optional<Clock::time_point> hostRead(kit::MessageType kind, Clock::time_point after,
                                              Clock::time_point deadline)
    {
        std::optional<Clock::time_point> read;
        std::unique_lock lock(m_records.mutex);
        m_records.changed.wait_until(lock, deadline, [&] {
            for (const auto& [at, seen] : m_records.hostStartsAndCancels) {
                if (seen == kind && at >= after) {
                    read = at;
                    return true;
                }
            }
            return false;
        });
        return read;
    }
    // The file data the host read between two moments, in bytes per second.
    double hostFileRate(Clock::time_point from, Clock::time_point to)
    {
        std::lock_guard lock(m_records.mutex);
        const auto at = [&](Clock::time_point when) {
            std::int64_t bytes = 0;
            for (const auto& [time, total] : m_records.hostFileBytes) {
                if (time > when) {
                    break;
                }
                bytes = total;
            }
            return bytes;
        };
        return static_cast<double>(at(to) - at(from)) / (msBetween(from, to) / 1000);
    }

    // Starts sending `file` from the viewer to the host without waiting;
    // false while another send goes on.
    bool startSending(const fs::path& file)
    {
        {
            std::lock_guard lock(m_records.mutex);
            m_records.sent.reset();
            m_records.received.reset();
        }
        m_viewerFiles->setOnStatus(noteEnd(m_records, &Records::sent));
        hostFiles()->setOnStatus(noteEnd(m_records, &Records::received));
        return m_viewerFiles->send({file});
    }
    // The person's Cancel of the send under way.
    void cancelSending() { m_viewerFiles->cancelOutgoing(); }
    // Waits until the viewer reports the end of the send started last, sent
    // or failed; false when it had not by `deadline`.
    bool awaitSendEnd(Clock::time_point deadline)
    {
        std::unique_lock lock(m_records.mutex);
        return m_records.changed.wait_until(lock, deadline,
                                            [&] { return m_records.sent.has_value(); });
    }

    // Sends `file` one way and waits for both ends' reports; nothing when
    // it did not arrive.
    std::optional<Run> transfer(bool fromHost, const fs::path& file)
    {
        const std::shared_ptr<FileTransfer> sender = fromHost ? hostFiles() : m_viewerFiles;
        const std::shared_ptr<FileTransfer> receiver = fromHost ? m_viewerFiles : hostFiles();
        sender->setOnStatus(noteEnd(m_records, &Records::sent));
        receiver->setOnStatus(noteEnd(m_records, &Records::received));
        {
            std::lock_guard lock(m_records.mutex);
            m_records.sent.reset();
            m_records.received.reset();
            m_records.roundTrips.clear();
        }
        const Clock::time_point start = Clock::now();
        sender->send({file});
        std::unique_lock lock(m_records.mutex);
        m_records.changed.wait(lock, [&] { return m_records.sent && m_records.received; });
        const Clock::time_point end = Clock::now();
        if (!std::holds_alternative<TransferStatus::Sent>(m_records.sent->value) ||
            !std::holds_alternative<TransferStatus::Received>(m_records.received->value)) {
            return std::nullopt;
        }

        Run run;
        run.seconds = std::chrono::duration<double>(end - start).count();
        run.roundTrips = m_records.roundTrips;
        // Each move sent during the transfer waits until the host sees it or
        // a later one, which shows the pointer where it went since.
        for (auto sent = m_records.moveSent.begin(); sent != m_records.moveSent.end(); ++sent) {
            if (sent->second < start || sent->second > end) {
                continue;
            }
            const auto seen = m_records.moveSeen.lower_bound(sent->first);
            const Clock::time_point at = seen == m_records.moveSeen.end() ? end : seen->second;
            run.inputDelays.push_back(msBetween(sent->second, at));
        }
        lock.unlock();
        run.start = start;
        run.end = end;
        scratch().clear(scratch().path() / (fromHost ? "to viewer" : "to host"));
        return run;
    }

private:
    std::shared_ptr<FileTransfer> hostFiles()
    {
        std::lock_guard lock(m_records.mutex);
        return m_records.hostFiles;
    }

    // The host's session: the built-in host's, with a handler that notes
    // every pointer move and feeds its own file transfer.
    void serve(const std::shared_ptr<Connection>& connection, bool mark, std::stop_token stop)
    {
        if (!mark) {
            connection->fixUnsentMark(std::nullopt);
        }
        auto files =
            FileTransfer::create(FileTransfer::linkTo(connection), scratch().path() / "to host");
        files->setSyncHandler([](int) { return 0; });
        {
            std::lock_guard lock(m_records.mutex);
            m_records.hostFiles = files;
        }
        m_records.changed.notify_all();
        kit::TestHostSession::run(
            connection,
            [&](const kit::RawMessage& message) {
                const auto kind = message.kind();
                if (kind == kit::MessageType::mouseMove) {
                    const auto move = message.decode<kit::MouseMove>();
                    const Clock::time_point now = Clock::now();
                    std::lock_guard lock(m_records.mutex);
                    m_records.moveSeen.emplace(std::uint32_t{move.ny} << 16 | move.nx, now);
                } else if (kind == kit::MessageType::key) {
                    const auto key = message.decode<kit::Key>();
                    const Clock::time_point now = Clock::now();
                    std::lock_guard lock(m_records.mutex);
                    m_records.keySeen.emplace(key.vk, now);
                    m_records.changed.notify_all();
                } else if (kind == kit::MessageType::fileStart ||
                           kind == kit::MessageType::fileAccept ||
                           kind == kit::MessageType::fileData ||
                           kind == kit::MessageType::fileEnd ||
                           kind == kit::MessageType::fileDone ||
                           kind == kit::MessageType::fileCancel) {
                    const Clock::time_point now = Clock::now();
                    if (kind == kit::MessageType::fileData) {
                        std::lock_guard lock(m_records.mutex);
                        const std::int64_t before = m_records.hostFileBytes.empty()
                                                        ? 0
                                                        : m_records.hostFileBytes.back().second;
                        // Less the record's file id.
                        m_records.hostFileBytes.emplace_back(
                            now, before + static_cast<std::int64_t>(message.payload.size()) - 4);
                        m_records.changed.notify_all();
                    } else if (kind == kit::MessageType::fileStart ||
                               kind == kit::MessageType::fileCancel) {
                        std::lock_guard lock(m_records.mutex);
                        m_records.hostStartsAndCancels.emplace_back(now, *kind);
                        m_records.changed.notify_all();
                    }
                    files->handle(message);
                }
            },
            std::move(stop));
        files->close();
    }

    // The viewer's receive loop: file messages to its transfer, Pongs timed.
    void receive(const std::stop_token& stop)
    {
        try {
            while (auto message = m_viewer->receive(stop)) {
                if (message->kind() == kit::MessageType::pong) {
                    const auto rtt = kit::SessionKeepalive::roundTripMs(
                        message->payload, kit::SystemClock::shared()->now());
                    if (rtt) {
                        std::lock_guard lock(m_records.mutex);
                        m_records.roundTrips.push_back(*rtt);
                    }
                } else if (message->type >= kit::codeOf(kit::MessageType::fileStart) &&
                           message->type <= kit::codeOf(kit::MessageType::fileCancel)) {
                    m_viewerFiles->handle(*message);
                }
            }
        } catch (const kit::TollivaneError&) {
            // closed at the end
        }
    }

    // A pointer move every 20 ms, numbered through both coordinates.
    void move(const std::stop_token& stop)
    {
        std::uint32_t number = 0;
        for (auto next = Clock::now(); !stop.stop_requested(); next += kMoveEvery) {
            std::this_thread::sleep_until(next);
            ++number;
            {
                std::lock_guard lock(m_records.mutex);
                m_records.moveSent.emplace(number, Clock::now());
            }
            m_viewer->send(kit::MouseMove{static_cast<std::uint16_t>(number & 0xFFFF),
                                          static_cast<std::uint16_t>(number >> 16)},
                           kit::SendClass::latestOfARun);
        }
    }

    // The keep-alive's Ping, timed by the clock the round trip is read on.
    void ping(const std::stop_token& stop)
    {
        for (auto next = Clock::now(); !stop.stop_requested(); next += kPingEvery) {
            std::this_thread::sleep_until(next);
            m_viewer->send(
                kit::Ping{kit::SessionKeepalive::payloadAt(kit::SystemClock::shared()->now())},
                kit::SendClass::asksAnswer);
        }
    }

    std::shared_ptr<kit::SettingsStore> m_hostStore;
    std::shared_ptr<kit::SettingsStore> m_viewerStore;
    Records m_records;
    std::unique_ptr<kit::HostListener> m_listener;
    std::shared_ptr<Connection> m_viewer;
    std::shared_ptr<FileTransfer> m_viewerFiles;
    std::vector<std::jthread> m_threads;
};

// The figures of one case, for the summary.
struct Figures
{
    Spread input;
    Spread ping;
    double bytesPerSecond = 0;
    double linkShare = 0;  // 0 without a shaped link
};

// By link (Mbit/s, 0 unshaped), direction (1: from the host), mark.
std::map<std::tuple<int, int, int>, Figures>& figures()
{
    static std::map<std::tuple<int, int, int>, Figures> made;
    return made;
}

void BM_Interactivity(benchmark::State& state)
{
    const int mbit = static_cast<int>(state.range(0));
    const bool fromHost = state.range(1) != 0;
    const bool mark = state.range(2) != 0;
    (void)scratch();
    std::vector<double> inputDelays;
    std::vector<double> roundTrips;
    double seconds = 0;
    {
        kit::test::TwoHostLink link;
        if (mbit > 0) {
            link.shape(std::int64_t{mbit} * 1'000'000);
        }
        Session session(link, mark);
        for (auto _ : state) {
            const auto run = session.transfer(fromHost, scratch().file());
            if (!run) {
                state.SkipWithError("the file did not arrive");
                break;
            }
            state.SetIterationTime(run->seconds);
            seconds += run->seconds;
            inputDelays.insert(inputDelays.end(), run->inputDelays.begin(), run->inputDelays.end());
            roundTrips.insert(roundTrips.end(), run->roundTrips.begin(), run->roundTrips.end());
        }
    }
    Figures f;
    f.input = Spread::of(inputDelays);
    f.ping = Spread::of(roundTrips);
    f.bytesPerSecond =
        seconds > 0 ? static_cast<double>(state.iterations() * kFileSize) / seconds : 0;
    f.linkShare = mbit > 0 ? f.bytesPerSecond * 8 / (mbit * 1e6) : 0;
    figures()[{mbit, fromHost ? 1 : 0, mark ? 1 : 0}] = f;
    state.SetBytesProcessed(state.iterations() * kFileSize);
    state.counters["input_p50_ms"] = f.input.p50;
    state.counters["input_p95_ms"] = f.input.p95;
    state.counters["input_max_ms"] = f.input.max;
    state.counters["ping_p50_ms"] = f.ping.p50;
    state.counters["ping_p95_ms"] = f.ping.p95;
    state.counters["ping_max_ms"] = f.ping.max;
    if (mbit > 0) {
        state.counters["link_share"] = f.linkShare;
    }
}

// A key's wait at rest and its extra wait while a file goes, in seconds.
struct KeyWaits
{
    double idle = 0;  // a key's median time at rest
    Spread extra;     // a key's time during the send, less `idle`
};

// The times keys took at rest and while a file went, gathered over runs.
class KeySamples
{
public:
    // Takes the keys of `delays` (Session::keyDelays) sent in [restFrom,
    // restTo) as keys at rest and those sent in [from, to) as keys during
    // the send; `less` is taken off each of the latter (a base delay the
    // path gained since the rest, say).
    void add(const std::vector<std::pair<Clock::time_point, double>>& delays,
             Clock::time_point restFrom, Clock::time_point restTo, Clock::time_point from,
             Clock::time_point to, double less = 0)
    {
        for (const auto& [at, delay] : delays) {
            if (at >= restFrom && at < restTo) {
                m_idle.push_back(delay);
            } else if (at >= from && at < to) {
                m_during.push_back(delay - less);
            }
        }
    }

    KeyWaits waits() const
    {
        KeyWaits waits;
        waits.idle = Spread::of(m_idle).p50;
        std::vector<double> extra = m_during;
        for (double& delay : extra) {
            delay -= waits.idle;
        }
        waits.extra = Spread::of(std::move(extra));
        return waits;
    }

private:
    std::vector<double> m_idle;
    std::vector<double> m_during;
};

// The figures of a router arm, in seconds.
struct RouterFigures
{
    KeyWaits keys;
    double linkShare = 0;
};

// By line (kbit/s), queue (ms) and congestion control.
std::map<std::tuple<int, int, std::string>, RouterFigures>& routerFigures()
{
    static std::map<std::tuple<int, int, std::string>, RouterFigures> made;
    return made;
}

// The figures of a fall arm, in seconds.
struct FallFigures
{
    double firstKey = 0;  // the key typed at the fall
    double mostKey = 0;   // the slowest of the six
    double rise = 0;      // from the rise to the line's rate
};

std::map<std::string, FallFigures>& fallFigures()
{
    static std::map<std::string, FallFigures> made;
    return made;
}

// Both computers' new sockets run `name`: the namespaces' default, which
// their owner may set.
void useCongestion(const kit::test::TwoHostLink& link, const std::string& name)
{
    const auto set = [&name] {
        std::ofstream("/proc/sys/net/ipv4/tcp_congestion_control") << name;
        std::ifstream check("/proc/sys/net/ipv4/tcp_congestion_control");
        std::string now;
        check >> now;
        if (now != name) {
            throw std::runtime_error("congestion control " + name + " refused");
        }
    };
    set();
    link.inPeer(set);
}

// Keys every 0.25 s from the viewer, numbered from `first`, until stopped.
std::jthread typeKeys(Session& session, std::uint16_t first)
{
    return std::jthread([&session, first](const std::stop_token& stop) {
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        for (std::uint16_t number = first; !stop.stop_requested(); ++number) {
            session.sendKey(number);
            wake.wait_for(lock, stop, std::chrono::milliseconds(250), [] { return false; });
        }
    });
}

// A line through the router: its rate, behind a queue that holds
// `queueSeconds` at that rate, a one-way delay each way before the queue,
// and the congestion control both computers run.
struct Path
{
    std::int64_t bits = 0;
    double queueSeconds = 0;
    TwoHostLink::Delay oneWay;
    std::string congestion;

    double bytesPerSecond() const { return static_cast<double>(bits) / 8; }
};

// A router link along `path`. Make it and end it on the benchmark's thread
// (see TwoHostLink).
std::unique_ptr<TwoHostLink> routerLink(const Path& path)
{
    auto link = std::make_unique<TwoHostLink>(TwoHostLink::Wiring::router);
    useCongestion(*link, path.congestion);
    link->shape(path.bits, TwoHostLink::Queue::holding(path.bits, path.queueSeconds));
    link->setDelay(path.oneWay);
    return link;
}

void BM_RouterQueue(benchmark::State& state, int kbit, int queueMs, const std::string& congestion)
{
    const std::int64_t bits = std::int64_t{kbit} * 1000;
    const double rate = static_cast<double>(bits) / 8;
    // 20 s of the line.
    const std::int64_t size = static_cast<std::int64_t>(rate * 20) / 8 * 8;
    const fs::path file = scratch().file(size);
    RouterFigures f;
    {
        const auto link = routerLink({bits, queueMs / 1000.0, {}, congestion});
        Session session(*link, true, false);
        KeySamples keys;
        double seconds = 0;
        std::uint16_t next = 0;
        for (auto _ : state) {
            const Clock::time_point rest = Clock::now();
            std::optional<Session::Run> run;
            {
                const std::jthread typing = typeKeys(session, next);
                std::this_thread::sleep_for(kRest);
                run = session.transfer(false, file);
            }
            next = static_cast<std::uint16_t>(next + 1000);
            if (!run) {
                state.SkipWithError("the file did not arrive");
                break;
            }
            state.SetIterationTime(run->seconds);
            seconds += run->seconds;
            keys.add(session.keyDelays(rest, Clock::now() + kKeysLate), rest, run->start,
                     run->start, run->end);
        }
        f.keys = keys.waits();
        f.linkShare =
            seconds > 0 ? static_cast<double>(state.iterations() * size) / seconds / rate : 0;
    }
    routerFigures()[{kbit, queueMs, congestion}] = f;
    state.counters["key_idle_ms"] = f.keys.idle * 1000;
    state.counters["key_extra_p50_ms"] = f.keys.extra.p50 * 1000;
    state.counters["key_extra_max_ms"] = f.keys.extra.max * 1000;
    state.counters["link_share"] = f.linkShare;
}

void BM_RateFall(benchmark::State& state, const std::string& congestion)
{
    constexpr std::int64_t kFast = 20'000'000;
    constexpr std::int64_t kSlow = 200'000;
    using Queue = kit::test::TwoHostLink::Queue;
    // A router's queue holds as many bytes whatever the rate: 0.9 s at the
    // slow rate, 7 ms at the fast one.
    const Queue slowQueue = Queue::holding(kSlow, 0.9);
    const Queue fastQueue = slowQueue.sameBytes(kSlow, kFast);
    const fs::path file = scratch().file(std::int64_t{64} * 1024 * 1024);
    FallFigures f;
    {
        kit::test::TwoHostLink link(kit::test::TwoHostLink::Wiring::router);
        useCongestion(link, congestion);
        link.shape(kFast, fastQueue);
        Session session(link, true, false);
        for (auto _ : state) {
            (void)session.startSending(file);
            const Clock::time_point start = Clock::now();
            // Two seconds at the line's rate, and a second more.
            (void)session.awaitHostFileBytes(kFast / 8 * 2, start + std::chrono::seconds(30));
            std::this_thread::sleep_for(std::chrono::seconds(1));
            link.shape(kSlow, slowQueue);
            const Clock::time_point fall = Clock::now();
            for (std::uint16_t number = 0; number < 6; ++number) {
                session.sendKey(number);
                std::this_thread::sleep_until(fall + std::chrono::seconds(number + 1));
            }
            const auto delays = session.keyDelays(fall, fall + std::chrono::seconds(60));
            f.firstKey = delays.empty() ? 0 : delays.front().second;
            for (const auto& [at, delay] : delays) {
                f.mostKey = std::max(f.mostKey, delay);
            }
            link.shape(kFast, fastQueue);
            const Clock::time_point rise = Clock::now();
            f.rise = 10;
            while (Clock::now() < rise + std::chrono::seconds(10)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
                const Clock::time_point now = Clock::now();
                if (now - rise >= std::chrono::milliseconds(250) &&
                    session.hostFileRate(now - std::chrono::milliseconds(250), now) >=
                        0.9 * kFast / 8) {
                    f.rise = msBetween(rise, now) / 1000;
                    break;
                }
            }
            state.SetIterationTime(msBetween(start, Clock::now()) / 1000);
        }
    }
    fallFigures()[congestion] = f;
    state.counters["first_key_s"] = f.firstKey;
    state.counters["most_key_s"] = f.mostKey;
    state.counters["rise_s"] = f.rise;
}

// What Linux keeps of the name of a connection's writing thread: a thread's
// name is cut to its first 15 bytes.
constexpr std::string_view kWriterThread = "Tollivane write";

// The id of this process's thread named `name` that runs in the calling
// thread's network namespace; nothing when there is none. The viewer's
// connection started its threads from the benchmark's thread, in this
// computer's namespace; the host's run in the peer's. Throws
// std::runtime_error when two match.
std::optional<std::string> threadHere(std::string_view name)
{
    const fs::path here = fs::read_symlink("/proc/thread-self/ns/net");
    std::optional<std::string> found;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::string comm;
        std::getline(std::ifstream(task.path() / "comm"), comm);
        // A thread that ended meanwhile has no namespace to read.
        std::error_code ended;
        if (comm != name || fs::read_symlink(task.path() / "ns" / "net", ended) != here) {
            continue;
        }
        if (found) {
            throw std::runtime_error("two threads named " + std::string(name) + " here");
        }
        found = task.path().filename().string();
    }
    return found;
}

// How often thread `tid` of this process has slept and been woken so far:
// its voluntary context switches. Throws std::runtime_error once it is gone.
std::int64_t wakeUps(const std::string& tid)
{
    constexpr std::string_view kField = "voluntary_ctxt_switches:";
    std::ifstream status("/proc/self/task/" + tid + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(kField)) {
            return std::stoll(line.substr(kField.size()));
        }
    }
    throw std::runtime_error("thread " + tid + " is gone");
}

double secondsBetween(Clock::time_point from, Clock::time_point to)
{
    return msBetween(from, to) / 1000;
}

// The line's rate as a person reads it: "20 Mbit/s", "250 kbit/s".
std::string lineText(std::int64_t bits)
{
    return bits % 1'000'000 == 0 ? std::to_string(bits / 1'000'000) + " Mbit/s"
                                 : std::to_string(bits / 1000) + " kbit/s";
}

// A line, its queue and its congestion control as a person reads them:
// "250 kbit/s behind a 0.4 s queue, reno".
std::string pathText(const Path& path)
{
    char queue[32];
    std::snprintf(queue, sizeof queue, "%.1f", path.queueSeconds);
    return lineText(path.bits) + " behind a " + queue + " s queue, " + path.congestion;
}

// A one-way delay's base as a base round trip: "40 ms".
std::string roundTripText(const TwoHostLink::Delay& oneWay)
{
    return std::to_string(
               std::chrono::duration_cast<std::chrono::milliseconds>(oneWay.base).count() * 2) +
           " ms";
}

// A time found while an arm watched, or that it was not found.
std::string foundText(double seconds)
{
    if (!std::isfinite(seconds)) {
        return "not while watched";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", seconds);
    return text;
}

// A file long enough to go on through any arm's watch at 20 Mbit/s
// (27 s of it).
constexpr std::int64_t kLongFile = std::int64_t{64} * 1024 * 1024;
// How long a steady arm lets the file settle before it measures.
constexpr auto kSettle = std::chrono::seconds(5);
// How long another bulk flow runs before the file starts.
constexpr auto kCrossLead = std::chrono::seconds(3);
// The queue of the long paths' line: about twice the longest base round
// trip, as a home router's.
constexpr double kLongPathQueue = 0.2;

// What a steady arm measured over its window.
struct SteadyFigures
{
    KeyWaits keys;
    // The file's payload the host read over the window, as a share of the
    // line's rate; the token bucket counts whole Ethernet frames, so about
    // 0.956 is all a file can get.
    double fileShare = 0;
    // The other flow's bytes, likewise; 0 without one.
    double crossShare = 0;
    // How often the viewer's writing thread woke, a second.
    double writerWakes = 0;
};

// By way and congestion control.
std::map<std::pair<std::string, std::string>, SteadyFigures>& besideFigures()
{
    static std::map<std::pair<std::string, std::string>, SteadyFigures> made;
    return made;
}

// By line (bit/s), base round trip (ms), jitter each way (ms) and congestion
// control.
std::map<std::tuple<std::int64_t, int, int, std::string>, SteadyFigures>& pathFigures()
{
    static std::map<std::tuple<std::int64_t, int, int, std::string>, SteadyFigures> made;
    return made;
}

// By congestion control.
std::map<std::string, SteadyFigures>& wakeFigures()
{
    static std::map<std::string, SteadyFigures> made;
    return made;
}

// Sends a long file along `path` with a key every 0.25 s, alone or beside
// another bulk flow `cross` that starts kCrossLead before it, lets it settle
// kSettle and measures it over `window`. Keys at rest are those typed
// before the other flow and the file. Nothing, the benchmark told why, when
// it failed.
std::optional<SteadyFigures> measureSteady(benchmark::State& state, const Path& path,
                                           std::optional<TwoHostLink::Way> cross,
                                           std::chrono::seconds window)
{
    const fs::path file = scratch().file(kLongFile);
    const auto link = routerLink(path);
    Session session(*link, true, false);
    const Clock::time_point rest = Clock::now();
    std::jthread typing = typeKeys(session, 0);
    std::this_thread::sleep_for(kRest);
    const Clock::time_point restEnd = Clock::now();
    std::unique_ptr<kit::test::CrossFlow> flow;
    if (cross) {
        flow = std::make_unique<kit::test::CrossFlow>(*link, *cross, path.congestion);
        std::this_thread::sleep_for(kCrossLead);
    }
    (void)session.startSending(file);
    std::this_thread::sleep_for(kSettle);
    const std::optional<std::string> writer = threadHere(kWriterThread);
    if (!writer) {
        state.SkipWithError("the viewer's writing thread was not found");
        return std::nullopt;
    }
    const std::int64_t wakesFrom = wakeUps(*writer);
    const std::int64_t crossFrom = flow ? flow->delivered() : 0;
    const Clock::time_point from = Clock::now();
    std::this_thread::sleep_for(window);
    const Clock::time_point to = Clock::now();
    const std::int64_t wakesTo = wakeUps(*writer);
    const std::int64_t crossTo = flow ? flow->delivered() : 0;
    typing.request_stop();
    typing.join();
    if (session.awaitSendEnd(to)) {
        state.SkipWithError("the file's send ended before the window did");
        return std::nullopt;
    }
    if (flow && flow->failure() != 0) {
        state.SkipWithError("the other flow failed");
        return std::nullopt;
    }
    const double seconds = secondsBetween(from, to);
    SteadyFigures f;
    f.fileShare = session.hostFileRate(from, to) / path.bytesPerSecond();
    f.crossShare = static_cast<double>(crossTo - crossFrom) / seconds / path.bytesPerSecond();
    f.writerWakes = static_cast<double>(wakesTo - wakesFrom) / seconds;
    KeySamples keys;
    keys.add(session.keyDelays(rest, Clock::now() + kKeysLate), rest, restEnd, from, to);
    f.keys = keys.waits();
    state.SetIterationTime(seconds);
    return f;
}

void countKeys(benchmark::State& state, const KeyWaits& keys)
{
    state.counters["key_idle_ms"] = keys.idle * 1000;
    state.counters["key_extra_p50_ms"] = keys.extra.p50 * 1000;
    state.counters["key_extra_p95_ms"] = keys.extra.p95 * 1000;
    state.counters["key_extra_max_ms"] = keys.extra.max * 1000;
}

void countSteady(benchmark::State& state, const SteadyFigures& f, bool cross)
{
    countKeys(state, f.keys);
    state.counters["file_share"] = f.fileShare;
    if (cross) {
        state.counters["cross_share"] = f.crossShare;
    }
    state.counters["writer_wakes_per_s"] = f.writerWakes;
}

// The file beside another program's bulk flow either way, both on
// `congestion`, through 2 Mbit/s behind a 0.4 s queue.
void BM_BesideFlow(benchmark::State& state, TwoHostLink::Way way, const std::string& congestion)
{
    const Path path{2'000'000, 0.4, {}, congestion};
    for (auto _ : state) {
        const auto f = measureSteady(state, path, way, std::chrono::seconds(25));
        if (!f) {
            break;
        }
        besideFigures()[{way == TwoHostLink::Way::toPeer ? "the file's way" : "the other way",
                         congestion}] = *f;
        countSteady(state, *f, true);
    }
}

// The file alone on a long or jittery path.
void BM_Path(benchmark::State& state, const Path& path)
{
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    for (auto _ : state) {
        const auto f = measureSteady(state, path, std::nullopt, std::chrono::seconds(15));
        if (!f) {
            break;
        }
        pathFigures()[{path.bits,
                       static_cast<int>(duration_cast<milliseconds>(path.oneWay.base).count() * 2),
                       static_cast<int>(duration_cast<milliseconds>(path.oneWay.jitter).count()),
                       path.congestion}] = *f;
        countSteady(state, *f, false);
    }
}

// How often the viewer's writer wakes while a file goes at 2 Mbit/s behind
// a 0.4 s queue.
void BM_WriterWakeups(benchmark::State& state, const std::string& congestion)
{
    const Path path{2'000'000, 0.4, {}, congestion};
    for (auto _ : state) {
        const auto f = measureSteady(state, path, std::nullopt, std::chrono::seconds(10));
        if (!f) {
            break;
        }
        wakeFigures()[congestion] = *f;
        countSteady(state, *f, false);
    }
}

// The share of the line the host read in each whole second from `from` to
// `until`.
std::vector<double> shareSlices(Session& session, double rate, Clock::time_point from,
                                Clock::time_point until)
{
    std::vector<double> slices;
    for (auto slice = from; slice + std::chrono::seconds(1) <= until;
         slice += std::chrono::seconds(1)) {
        slices.push_back(session.hostFileRate(slice, slice + std::chrono::seconds(1)) / rate);
    }
    return slices;
}

// How long a share must hold to count, in whole seconds each at least it.
constexpr auto kHold = std::chrono::seconds(3);

// The first time after `from`, on a 0.1 s grid, from which the file's share
// of the line is at least `share` in each second of kHold, all before
// `until`; infinity when there is none.
double holdsFrom(Session& session, double rate, Clock::time_point from, Clock::time_point until,
                 double share)
{
    for (auto start = from; start + kHold <= until; start += std::chrono::milliseconds(100)) {
        const std::vector<double> slices = shareSlices(session, rate, start, start + kHold);
        if (std::all_of(slices.begin(), slices.end(), [&](double s) { return s >= share; })) {
            return secondsBetween(from, start);
        }
    }
    return std::numeric_limits<double>::infinity();
}

// The figures of the arm whose base round trip grows and shrinks back.
struct BaseChangeFigures
{
    // Keys typed while the base was grown, less the delay it added.
    KeyWaits keys;
    // The share over the kHold before the growth.
    double before = 0;
    // The share in each second after the growth, and after the shrink.
    std::vector<double> grown;
    std::vector<double> shrunk;
    // From the growth until the share holds at least kGrownShare, and from
    // the shrink until it holds kShrunkShare (holdsFrom), in seconds.
    double grownHold = 0;
    double shrunkHold = 0;
};

constexpr double kGrownShare = 0.8;
constexpr double kShrunkShare = 0.9;

std::map<std::string, BaseChangeFigures>& baseChangeFigures()
{
    static std::map<std::string, BaseChangeFigures> made;
    return made;
}

// The file on a short path whose base round trip grows to `grown` each way
// mid-send, as a path that falls back to a relay, and shrinks back later.
// Each phase is watched for its goal's time and one kHold more.
void BM_BaseChange(benchmark::State& state, const Path& path, TwoHostLink::Delay grown)
{
    constexpr auto kGrownWatch = std::chrono::seconds(15) + kHold;
    constexpr auto kShrunkWatch = std::chrono::seconds(5) + kHold;
    // The file must outlast every phase at the line's rate.
    const fs::path file = scratch().file(2 * kLongFile);
    const double rate = path.bytesPerSecond();
    for (auto _ : state) {
        const auto link = routerLink(path);
        Session session(*link, true, false);
        const Clock::time_point rest = Clock::now();
        std::jthread typing = typeKeys(session, 0);
        std::this_thread::sleep_for(kRest);
        const Clock::time_point restEnd = Clock::now();
        (void)session.startSending(file);
        std::this_thread::sleep_for(kSettle);
        const Clock::time_point grownAt = Clock::now();
        link->setDelay(grown);
        std::this_thread::sleep_for(kGrownWatch);
        const Clock::time_point shrunkAt = Clock::now();
        link->setDelay(path.oneWay);
        std::this_thread::sleep_for(kShrunkWatch);
        const Clock::time_point end = Clock::now();
        typing.request_stop();
        typing.join();
        if (session.awaitSendEnd(end)) {
            state.SkipWithError("the file's send ended before the watch did");
            break;
        }
        BaseChangeFigures f;
        f.before = session.hostFileRate(grownAt - kHold, grownAt) / rate;
        f.grown = shareSlices(session, rate, grownAt, shrunkAt);
        f.shrunk = shareSlices(session, rate, shrunkAt, end);
        f.grownHold = holdsFrom(session, rate, grownAt, shrunkAt, kGrownShare);
        f.shrunkHold = holdsFrom(session, rate, shrunkAt, end, kShrunkShare);
        KeySamples keys;
        keys.add(session.keyDelays(rest, Clock::now() + kKeysLate), rest, restEnd, grownAt,
                 shrunkAt, std::chrono::duration<double>(grown.base - path.oneWay.base).count());
        f.keys = keys.waits();
        baseChangeFigures()[pathText(path) + ", base round trip " + roundTripText(path.oneWay) +
                            " to " + roundTripText(grown)] = f;
        state.SetIterationTime(secondsBetween(grownAt, end));
        countKeys(state, f.keys);
        state.counters["share_before"] = f.before;
        state.counters["grown_hold_s"] = std::isfinite(f.grownHold) ? f.grownHold : -1;
        state.counters["shrunk_hold_s"] = std::isfinite(f.shrunkHold) ? f.shrunkHold : -1;
    }
}

// The figures of a cancel arm, in seconds from the cancel; infinity for
// what did not happen while the arm watched.
struct CancelFigures
{
    double ended = 0;      // the viewer reports the send's end
    double heard = 0;      // the host reads FileCancel
    double nextStart = 0;  // the host reads the next send's FileStart
};

std::map<std::string, CancelFigures>& cancelFigures()
{
    static std::map<std::string, CancelFigures> made;
    return made;
}

// A send cancelled mid-file along a slow `path`, and the next send started
// as soon as the first reports its end.
void BM_Cancel(benchmark::State& state, const Path& path)
{
    // Far more than the program queues ahead, so the cancel comes mid-file.
    const fs::path first = scratch().file(std::int64_t{4} * 1024 * 1024);
    const fs::path next = scratch().file(std::int64_t{16} * 1024);
    // Longer than the line takes for all the program queues of a file.
    constexpr auto kWatch = std::chrono::seconds(45);
    constexpr double kNever = std::numeric_limits<double>::infinity();
    for (auto _ : state) {
        const auto link = routerLink(path);
        Session session(*link, true, false);
        (void)session.startSending(first);
        // About two seconds of the line.
        if (!session.awaitHostFileBytes(static_cast<std::int64_t>(path.bytesPerSecond() * 2),
                                        Clock::now() + std::chrono::seconds(30))) {
            state.SkipWithError("the file did not start");
            break;
        }
        const Clock::time_point cancel = Clock::now();
        session.cancelSending();
        const Clock::time_point deadline = cancel + kWatch;
        CancelFigures f{kNever, kNever, kNever};
        if (session.awaitSendEnd(deadline)) {
            f.ended = secondsBetween(cancel, Clock::now());
            if (!session.startSending(next)) {
                state.SkipWithError("the next send did not start");
                break;
            }
        }
        if (const auto heard = session.hostRead(kit::MessageType::fileCancel, cancel, deadline)) {
            f.heard = secondsBetween(cancel, *heard);
        }
        if (const auto start = session.hostRead(kit::MessageType::fileStart, cancel, deadline)) {
            f.nextStart = secondsBetween(cancel, *start);
        }
        cancelFigures()[pathText(path)] = f;
        state.SetIterationTime(secondsBetween(cancel, Clock::now()));
        state.counters["end_reported_s"] = std::isfinite(f.ended) ? f.ended : -1;
        state.counters["file_cancel_read_s"] = std::isfinite(f.heard) ? f.heard : -1;
        state.counters["next_start_read_s"] = std::isfinite(f.nextStart) ? f.nextStart : -1;
    }
}

// Registers every case. Slow links take one 32 MiB transfer (34 s at
// 8 Mbit/s); fast ones repeat it for steadier figures.
void registerCases()
{
    for (const auto& [mbit, runs] : {std::pair{8, 1}, std::pair{100, 3}, std::pair{0, 10}}) {
        for (int fromHost : {0, 1}) {
            for (int mark : {1, 0}) {
                benchmark::RegisterBenchmark("BM_Interactivity", BM_Interactivity)
                    ->Args({mbit, fromHost, mark})
                    ->ArgNames({"mbit", "from_host", "mark"})
                    ->Iterations(runs)
                    ->UseManualTime()
                    ->Unit(benchmark::kMillisecond);
            }
        }
    }
    const struct
    {
        int kbit;
        int queueMs;
        const char* congestion;
    } routerArms[] = {
        {2000, 1000, "reno"}, {2000, 400, "reno"}, {2000, 1000, "bbr"},
        {2000, 400, "bbr"},   {200, 900, "reno"},  {200, 900, "bbr"},
    };
    // The router's arms run once each: every run takes a person's line
    // tens of seconds.
    const auto once = [](benchmark::internal::Benchmark* arm) {
        arm->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    };
    for (const auto& arm : routerArms) {
        once(benchmark::RegisterBenchmark(("BM_RouterQueue/" + std::to_string(arm.kbit) + "kbit/" +
                                           std::to_string(arm.queueMs) + "ms/" + arm.congestion)
                                              .c_str(),
                                          BM_RouterQueue, arm.kbit, arm.queueMs,
                                          std::string(arm.congestion)));
    }
    for (const char* congestion : {"reno", "bbr"}) {
        once(benchmark::RegisterBenchmark((std::string("BM_RateFall/") + congestion).c_str(),
                                          BM_RateFall, std::string(congestion)));
    }
    for (const char* congestion : {"reno", "bbr"}) {
        for (const auto& [way, name] : {std::pair{TwoHostLink::Way::toPeer, "files_way"},
                                        std::pair{TwoHostLink::Way::fromPeer, "other_way"}}) {
            once(benchmark::RegisterBenchmark(
                (std::string("BM_BesideFlow/") + name + "/" + congestion).c_str(), BM_BesideFlow,
                way, std::string(congestion)));
        }
    }
    using std::chrono::milliseconds;
    const struct
    {
        int mbit;
        int roundTripMs;
        const char* congestion;
    } longPaths[] = {
        {20, 2, "reno"}, {20, 10, "reno"}, {20, 40, "reno"},
        {20, 40, "bbr"}, {20, 80, "reno"}, {10, 20, "reno"},
    };
    for (const auto& arm : longPaths) {
        const Path path{std::int64_t{arm.mbit} * 1'000'000,
                        kLongPathQueue,
                        {milliseconds(arm.roundTripMs) / 2, {}},
                        arm.congestion};
        once(benchmark::RegisterBenchmark(("BM_LongPath/" + std::to_string(arm.mbit) + "mbit/" +
                                           std::to_string(arm.roundTripMs) + "ms/" + arm.congestion)
                                              .c_str(),
                                          BM_Path, path));
    }
    for (int jitterMs : {10, 20}) {
        const Path path{20'000'000, kLongPathQueue, {{}, milliseconds(jitterMs)}, "reno"};
        once(benchmark::RegisterBenchmark(
            ("BM_Jitter/20mbit/0-" + std::to_string(jitterMs) + "ms/reno").c_str(), BM_Path, path));
    }
    once(benchmark::RegisterBenchmark(
        "BM_BaseChange/20mbit/2-40ms/reno", BM_BaseChange,
        Path{20'000'000, kLongPathQueue, {milliseconds(1), {}}, "reno"},
        TwoHostLink::Delay{milliseconds(20), {}}));
    once(benchmark::RegisterBenchmark("BM_Cancel/250kbit/400ms/reno", BM_Cancel,
                                      Path{250'000, 0.4, {}, "reno"}));
    for (const char* congestion : {"reno", "bbr"}) {
        once(benchmark::RegisterBenchmark(
            (std::string("BM_WriterWakeups/2000kbit/400ms/") + congestion).c_str(),
            BM_WriterWakeups, std::string(congestion)));
    }
}

// Whether `value` meets the goal; prints the line.
bool check(const std::string& what, double value, double limit, bool atMost)
{
    const bool ok = atMost ? value <= limit : value >= limit;
    std::printf("  %-52s %8.2f (%s %.2f): %s\n", what.c_str(), value,
                atMost ? "at most" : "at least", limit, ok ? "ok" : "FAILED");
    return ok;
}

// The row of a steady arm's figures under steadyHeader().
void printSteady(const std::string& arm, const SteadyFigures& f, bool cross)
{
    std::printf("  %-40s %6.3f ", arm.c_str(), f.fileShare);
    if (cross) {
        std::printf("%6.3f ", f.crossShare);
    }
    std::printf("%7.3f %7.3f %7.3f %7.3f %8.0f\n", f.keys.idle, f.keys.extra.p50, f.keys.extra.p95,
                f.keys.extra.max, f.writerWakes);
}

void steadyHeader(const char* arm, bool cross)
{
    std::printf("  %-40s %6s ", arm, "file");
    if (cross) {
        std::printf("%6s ", "other");
    }
    std::printf("%7s %7s %7s %7s %8s\n", "rest", "p50", "p95", "max", "wakes/s");
}

// Prints the new arms' figures and checks their goals; false when one
// failed.
bool reportPathArms()
{
    bool ok = true;
    if (!besideFigures().empty()) {
        std::printf(
            "\nBeside another bulk flow, 2 Mbit/s behind a 0.4 s queue (shares of the line; a "
            "key's extra wait over rest, s; the viewer's writer's wake-ups):\n");
        steadyHeader("the other flow's way, control", true);
    }
    for (const auto& [key, f] : besideFigures()) {
        const auto& [way, congestion] = key;
        const std::string arm = way + ", " + congestion;
        printSteady(arm, f, true);
    }
    for (const auto& [key, f] : besideFigures()) {
        const auto& [way, congestion] = key;
        const bool filesWay = way == "the file's way";
        ok = check("file's share, other flow " + way + ", " + congestion, f.fileShare,
                   filesWay ? 0.4 : 0.85, false) &&
             ok;
    }
    if (!pathFigures().empty()) {
        std::printf(
            "\nThe file alone on a path, behind a %.1f s queue (its share of the line; a key's "
            "extra wait over rest, s; the viewer's writer's wake-ups):\n",
            kLongPathQueue);
        steadyHeader("line, base round trip, jitter each way", false);
    }
    const auto rowText = [](const auto& key) {
        const auto& [bits, roundTripMs, jitterMs, congestion] = key;
        return lineText(bits) + ", " + std::to_string(roundTripMs) + " ms, " +
               (jitterMs > 0 ? "0-" + std::to_string(jitterMs) + " ms" : "none") + ", " +
               congestion;
    };
    for (const auto& [key, f] : pathFigures()) {
        printSteady(rowText(key), f, false);
    }
    for (const auto& [key, f] : pathFigures()) {
        const bool jitter = std::get<2>(key) > 0;
        ok = check("file's share, " + rowText(key), f.fileShare, jitter ? 0.85 : 0.9, false) && ok;
    }
    for (const auto& [arm, f] : baseChangeFigures()) {
        std::printf(
            "\nA base round trip that grows mid-send and shrinks back, %s: the file's share %.3f "
            "before; in each second after the growth:\n ",
            arm.c_str(), f.before);
        for (const double share : f.grown) {
            std::printf(" %.2f", share);
        }
        std::printf("\n  and after the shrink:\n ");
        for (const double share : f.shrunk) {
            std::printf(" %.2f", share);
        }
        std::printf(
            "\n  at least %.1f for %lld s from %s after the growth; at least %.1f from %s after "
            "the shrink; a key's extra wait over rest while grown (less the delay added): "
            "p50 %.3f, p95 %.3f, max %.3f s\n",
            kGrownShare, static_cast<long long>(kHold.count()), foundText(f.grownHold).c_str(),
            kShrunkShare, foundText(f.shrunkHold).c_str(), f.keys.extra.p50, f.keys.extra.p95,
            f.keys.extra.max);
        ok = check("share held after the growth (s)", f.grownHold, 15, true) && ok;
        ok = check("share held after the shrink (s)", f.shrunkHold, 5, true) && ok;
    }
    for (const auto& [arm, f] : cancelFigures()) {
        std::printf(
            "\nA cancel mid-file, %s: the viewer reported the end %s after it, the host read "
            "FileCancel %s after it and the next send's FileStart %s after it\n",
            arm.c_str(), foundText(f.ended).c_str(), foundText(f.heard).c_str(),
            foundText(f.nextStart).c_str());
        ok = check("FileCancel read after the cancel (s)", f.heard, 1, true) && ok;
        const double afterCancel = std::isfinite(f.heard) ? f.nextStart - f.heard
                                                          : std::numeric_limits<double>::infinity();
        ok = check("next FileStart read after FileCancel (s)", afterCancel, 1, true) && ok;
    }
    if (!wakeFigures().empty()) {
        std::printf(
            "\nThe viewer's writer while a file goes at 2 Mbit/s behind a 0.4 s queue (its "
            "wake-ups; the file's share; a key's extra wait over rest, s):\n");
        steadyHeader("control", false);
    }
    for (const auto& [congestion, f] : wakeFigures()) {
        printSteady(congestion, f, false);
    }
    for (const auto& [congestion, f] : wakeFigures()) {
        ok = check("writer's wake-ups a second, " + congestion, f.writerWakes, 200, true) && ok;
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    registerCases();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    (void)Connection::awaitAllThreadsEnded(10);

    std::printf(
        "\nDuring a 32 MiB transfer, mark on | off (ms; rate in MB/s, share of the link):\n");
    std::printf("  %-22s %-21s %-21s %-21s %-21s %s\n", "link, direction", "input p50", "input p95",
                "ping p50", "ping p95", "rate (share)");
    for (const auto& [key, on] : figures()) {
        const auto& [mbit, fromHost, mark] = key;
        if (mark != 1) {
            continue;
        }
        const auto offAt = figures().find({mbit, fromHost, 0});
        const Figures off = offAt == figures().end() ? Figures{} : offAt->second;
        const std::string link = (mbit > 0 ? std::to_string(mbit) + " Mbit/s" : "unshaped") +
                                 (fromHost != 0 ? ", from host" : ", to host");
        const auto pair = [](double a, double b) {
            char text[32];
            std::snprintf(text, sizeof text, "%7.0f | %-7.0f", a, b);
            return std::string(text);
        };
        std::printf(
            "  %-22s %-21s %-21s %-21s %-21s %.2f (%.2f) | %.2f (%.2f)\n", link.c_str(),
            pair(on.input.p50, off.input.p50).c_str(), pair(on.input.p95, off.input.p95).c_str(),
            pair(on.ping.p50, off.ping.p50).c_str(), pair(on.ping.p95, off.ping.p95).c_str(),
            on.bytesPerSecond / 1e6, on.linkShare, off.bytesPerSecond / 1e6, off.linkShare);
    }
    std::printf("Checks (mark on):\n");
    bool ok = true;
    for (const auto& [key, on] : figures()) {
        const auto& [mbit, fromHost, mark] = key;
        if (mark != 1) {
            continue;
        }
        const std::string where = (mbit > 0 ? std::to_string(mbit) + " Mbit/s" : "unshaped") +
                                  (fromHost != 0 ? " from host" : " to host");
        if (mbit == 8) {
            ok = check("p95 input delay, " + where + " (ms)", on.input.p95, 400, true) && ok;
            ok = check("p95 ping, " + where + " (ms)", on.ping.p95, 400, true) && ok;
            ok = check("share of the link, " + where, on.linkShare, 0.9, false) && ok;
        } else if (const auto off = figures().find({mbit, fromHost, 0}); off != figures().end()) {
            ok = check("rate against the mark off, " + where,
                       on.bytesPerSecond / std::max(off->second.bytesPerSecond, 1.0), 0.9, false) &&
                 ok;
        }
    }
    if (!routerFigures().empty()) {
        std::printf("\nKeys during a file send behind a router's queue (extra over rest, s):\n");
        std::printf("  %-28s %8s %8s %8s %8s\n", "line, queue, control", "rest", "p50", "max",
                    "share");
    }
    for (const auto& [key, f] : routerFigures()) {
        const auto& [kbit, queueMs, congestion] = key;
        const std::string arm =
            std::to_string(kbit) + " kbit/s, " + std::to_string(queueMs) + " ms, " + congestion;
        std::printf("  %-28s %8.3f %8.3f %8.3f %8.2f\n", arm.c_str(), f.keys.idle, f.keys.extra.p50,
                    f.keys.extra.max, f.linkShare);
        const bool slow = kbit < 1000;
        ok = check("p50 extra key delay, " + arm + " (s)", f.keys.extra.p50, slow ? 0.25 : 0.15,
                   true) &&
             ok;
        ok = check("most extra key delay, " + arm + " (s)", f.keys.extra.max, slow ? 0.5 : 0.3,
                   true) &&
             ok;
        ok = check("share of the line, " + arm, f.linkShare, slow ? 0.8 : 0.85, false) && ok;
    }
    for (const auto& [congestion, f] : fallFigures()) {
        std::printf(
            "\nA fall from 20 Mbit/s to 200 kbit/s and back, %s: first key %.2f s, "
            "slowest %.2f s, the line's rate again %.2f s after the rise\n",
            congestion.c_str(), f.firstKey, f.mostKey, f.rise);
        ok = check("first key after the fall, " + congestion + " (s)", f.firstKey, 2.5, true) && ok;
        ok = check("the line's rate after the rise, " + congestion + " (s)", f.rise, 1, true) && ok;
    }
    ok = reportPathArms() && ok;
    return ok ? 0 : 2;
}
