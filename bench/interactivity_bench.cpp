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

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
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
#include "tests/support/Net/TwoHostLink.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using kit::Connection;
using kit::FileTransfer;
using kit::TransferStatus;

constexpr std::int64_t kFileSize = std::int64_t{32} * 1024 * 1024;
constexpr auto kMoveEvery = std::chrono::milliseconds(20);
constexpr auto kPingEvery = std::chrono::milliseconds(100);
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

    // The file data the host has read by now.
    std::int64_t hostFileBytes()
    {
        std::lock_guard lock(m_records.mutex);
        return m_records.hostFileBytes.empty() ? 0 : m_records.hostFileBytes.back().second;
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

    // Starts sending `file` from the viewer to the host without waiting.
    void startSending(const fs::path& file)
    {
        m_viewerFiles->setOnStatus(noteEnd(m_records, &Records::sent));
        hostFiles()->setOnStatus(noteEnd(m_records, &Records::received));
        m_viewerFiles->send({file});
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
                    if (kind == kit::MessageType::fileData) {
                        const Clock::time_point now = Clock::now();
                        std::lock_guard lock(m_records.mutex);
                        const std::int64_t before = m_records.hostFileBytes.empty()
                                                        ? 0
                                                        : m_records.hostFileBytes.back().second;
                        // Less the record's file id.
                        m_records.hostFileBytes.emplace_back(
                            now, before + static_cast<std::int64_t>(message.payload.size()) - 4);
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

// The figures of a router arm, in seconds.
struct RouterFigures
{
    double idle = 0;  // a key's median time at rest
    Spread extra;     // a key's time during the send, less `idle`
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

void BM_RouterQueue(benchmark::State& state, int kbit, int queueMs, const std::string& congestion)
{
    const std::int64_t bits = std::int64_t{kbit} * 1000;
    const double rate = static_cast<double>(bits) / 8;
    // 20 s of the line.
    const std::int64_t size = static_cast<std::int64_t>(rate * 20) / 8 * 8;
    const fs::path file = scratch().file(size);
    RouterFigures f;
    {
        kit::test::TwoHostLink link(kit::test::TwoHostLink::Wiring::router);
        useCongestion(link, congestion);
        link.shape(bits, kit::test::TwoHostLink::Queue::holding(bits, queueMs / 1000.0));
        Session session(link, true, false);
        std::vector<double> idle;
        std::vector<double> during;
        double seconds = 0;
        std::uint16_t next = 0;
        for (auto _ : state) {
            const Clock::time_point rest = Clock::now();
            std::optional<Session::Run> run;
            {
                std::jthread keys = typeKeys(session, next);
                std::this_thread::sleep_for(std::chrono::milliseconds(2600));
                run = session.transfer(false, file);
            }
            next = static_cast<std::uint16_t>(next + 1000);
            if (!run) {
                state.SkipWithError("the file did not arrive");
                break;
            }
            state.SetIterationTime(run->seconds);
            seconds += run->seconds;
            for (const auto& [at, delay] :
                 session.keyDelays(rest, Clock::now() + std::chrono::seconds(10))) {
                (at < run->start ? idle : during).push_back(at < run->end ? delay : -1);
            }
        }
        during.erase(std::remove(during.begin(), during.end(), -1), during.end());
        f.idle = Spread::of(idle).p50;
        for (double& delay : during) {
            delay -= f.idle;
        }
        f.extra = Spread::of(during);
        f.linkShare =
            seconds > 0 ? static_cast<double>(state.iterations() * size) / seconds / rate : 0;
    }
    routerFigures()[{kbit, queueMs, congestion}] = f;
    state.counters["key_idle_ms"] = f.idle * 1000;
    state.counters["key_extra_p50_ms"] = f.extra.p50 * 1000;
    state.counters["key_extra_max_ms"] = f.extra.max * 1000;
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
            session.startSending(file);
            const Clock::time_point start = Clock::now();
            // Two seconds at the line's rate, and a second more.
            while (session.hostFileBytes() < kFast / 8 * 2 &&
                   Clock::now() < start + std::chrono::seconds(30)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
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
    for (const auto& arm : routerArms) {
        benchmark::RegisterBenchmark(("BM_RouterQueue/" + std::to_string(arm.kbit) + "kbit/" +
                                      std::to_string(arm.queueMs) + "ms/" + arm.congestion)
                                         .c_str(),
                                     BM_RouterQueue, arm.kbit, arm.queueMs,
                                     std::string(arm.congestion))
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    for (const char* congestion : {"reno", "bbr"}) {
        benchmark::RegisterBenchmark((std::string("BM_RateFall/") + congestion).c_str(),
                                     BM_RateFall, std::string(congestion))
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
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
        std::printf("  %-28s %8.3f %8.3f %8.3f %8.2f\n", arm.c_str(), f.idle, f.extra.p50,
                    f.extra.max, f.linkShare);
        const bool slow = kbit < 1000;
        ok = check("p50 extra key delay, " + arm + " (s)", f.extra.p50, slow ? 0.25 : 0.15, true) &&
             ok;
        ok = check("most extra key delay, " + arm + " (s)", f.extra.max, slow ? 0.5 : 0.3, true) &&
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
    return ok ? 0 : 2;
}
