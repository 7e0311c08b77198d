// Links: kit::transfer
//
// Sending a folder against what the loopback and the disk allow: 256 MiB in
// 64 files of 4 MiB sent by one connection's file transfer to another's over
// a sealed loopback connection and written into a temporary folder, flushed
// to disk as received files are (BM_SendFolder) and without the flush
// (BM_SendFolderUnflushed); next to them the same bytes copied over a bare
// loopback socket into files on the same disk, forced to disk the way
// received files are (BM_RawLoopbackCopy) and without it
// (BM_RawLoopbackCopyUnflushed); and the send paired with the raw copy, run
// by turns, for the ratio of their speeds. Run inside a private network
// namespace.

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "kit/Messages/FileData.hpp"
#include "kit/Net/TCPSocket.hpp"
#include "kit/Transfer/FileTransfer.hpp"
#include "kit/Transfer/Incoming.hpp"
#include "kit/Util/TollivaneError.hpp"
#include "kit/Util/UniqueFd.hpp"

#include "bench/connection_bench_usage.hpp"
#include "bench/scratch_folder.hpp"
#include "tests/support/Link/SealedPair.hpp"
#include "tests/support/Net/LoopbackPair.hpp"

namespace {

namespace fs = std::filesystem;
using bench::ProcessUsage;
using kit::FileTransfer;
using kit::TransferStatus;

constexpr int kFiles = 64;
constexpr std::int64_t kFileSize = 4 * 1024 * 1024;
constexpr std::int64_t kTotal = kFiles * kFileSize;

// The folder of the run, with the folder to send, removed at exit.
class Scratch
{
public:
    Scratch() { makeSource(source()); }

    const fs::path& path() const { return m_folder.path(); }
    fs::path source() const { return path() / "source" / "Folder"; }
    // An empty folder for one run's received files.
    fs::path freshTarget()
    {
        const fs::path target = path() / ("target " + std::to_string(++m_runs));
        fs::create_directories(target);
        return target;
    }
    static void clear(const fs::path& target)
    {
        std::error_code ignored;
        fs::remove_all(target, ignored);
    }

private:
    static void makeSource(const fs::path& folder)
    {
        fs::create_directories(folder);
        std::uint64_t state = 0x9E3779B97F4A7C15ull;
        for (int i = 0; i < kFiles; ++i) {
            bench::ScratchFolder::writeNoise(folder / ("part " + std::to_string(i) + ".bin"),
                                             kFileSize, state);
        }
    }

    bench::ScratchFolder m_folder{"transfer-bench"};
    int m_runs = 0;
};

Scratch& scratch()
{
    static Scratch folder;
    return folder;
}

void feed(const std::shared_ptr<kit::Connection>& connection,
          const std::shared_ptr<FileTransfer>& transfer)
{
    try {
        while (auto message = connection->receive()) {
            transfer->handle(*message);
        }
    } catch (const kit::TollivaneError&) {
        // closed at the end of the run
    }
}

using Seconds = std::chrono::duration<double>;

// One timed run: its seconds and what the process used meanwhile.
struct Run
{
    double seconds = 0;
    ProcessUsage usage;
};

// One timed run per iteration: `once` returns the run, or nothing when the
// folder did not arrive, which ends the benchmark with an error. Reports the
// speed and what the runs used per MiB.
template <class Once>
void timeRuns(benchmark::State& state, Once once)
{
    ProcessUsage usage;
    for (auto _ : state) {
        const std::optional<Run> run = once();
        if (!run) {
            state.SkipWithError("the folder did not arrive");
            break;
        }
        state.SetIterationTime(run->seconds);
        usage.add(run->usage);
    }
    state.SetBytesProcessed(state.iterations() * kTotal);
    usage.set(state, static_cast<double>(state.iterations() * kTotal));
}

// The folder sent once from one transfer to another over a sealed
// connection, into a fresh target folder; returns the time from the send to
// both sides' reports of the end, or nothing when the folder did not arrive.
// Without `mark`, both sockets go without the unsent mark, as before it.
std::optional<Run> sendFolderOnce(bool flush, bool mark = true)
{
    const fs::path target = scratch().freshTarget();
    kit::test::SealedPair pair;
    if (!mark) {
        pair.viewer->fixUnsentMark(std::nullopt);
        pair.host->fixUnsentMark(std::nullopt);
    }
    auto sender = FileTransfer::create(FileTransfer::linkTo(pair.viewer), target);
    auto receiver = FileTransfer::create(FileTransfer::linkTo(pair.host), target);
    std::mutex mutex;
    std::condition_variable ended;
    std::optional<TransferStatus> sent;
    std::optional<TransferStatus> received;
    const auto noteEnd = [&](std::optional<TransferStatus>& end) {
        return [&](const TransferStatus& status) {
            if (!status.isProgress()) {
                {
                    std::lock_guard lock(mutex);
                    end = status;
                }
                ended.notify_all();
            }
        };
    };
    if (!flush) {
        receiver->setSyncHandler([](int) { return 0; });
    }
    sender->setOnStatus(noteEnd(sent));
    receiver->setOnStatus(noteEnd(received));
    std::thread viewerLoop([&] {
        ::pthread_setname_np(::pthread_self(), "bench sender");
        feed(pair.viewer, sender);
    });
    std::thread hostLoop([&] {
        ::pthread_setname_np(::pthread_self(), "bench receiver");
        feed(pair.host, receiver);
    });

    const ProcessUsage used = ProcessUsage::now();
    const auto start = std::chrono::steady_clock::now();
    sender->send({scratch().source()});
    {
        std::unique_lock lock(mutex);
        ended.wait(lock, [&] { return sent && received; });
    }
    const Seconds elapsed = std::chrono::steady_clock::now() - start;
    const Run run{elapsed.count(), ProcessUsage::since(used)};

    const bool arrived = std::holds_alternative<TransferStatus::Sent>(sent->value) &&
                         std::holds_alternative<TransferStatus::Received>(received->value);
    sender->close();
    receiver->close();
    pair.viewer->close();
    pair.host->close();
    viewerLoop.join();
    hostLoop.join();
    Scratch::clear(target);
    return arrived ? std::optional(run) : std::nullopt;
}

void BM_SendFolder(benchmark::State& state)
{
    timeRuns(state, [] { return sendFolderOnce(true); });
}
void BM_SendFolderUnflushed(benchmark::State& state)
{
    timeRuns(state, [] { return sendFolderOnce(false); });
}

void writeAll(int fd, const std::uint8_t* bytes, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::runtime_error("write");
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
}

// Received files forced to disk the way the receiving side does it: the
// system is asked to start writing back every 1 MiB, and each finished file
// is flushed on a thread of its own while the next one is written, with at
// most as many files open at once as the receiving side allows; then the
// folder is synced, without which a power cut may take the file's name.
class RawFlushes
{
public:
    explicit RawFlushes(int folder) : m_folder(folder) {}
    RawFlushes(const RawFlushes&) = delete;
    RawFlushes& operator=(const RawFlushes&) = delete;
    ~RawFlushes() { waitForAll(); }

    // Before a file is opened: waits until it keeps within the open files.
    void makeRoom()
    {
        while (m_running.size() + 1 > FileTransfer::kMaxOpenFiles) {
            m_running.front().join();
            m_running.pop_front();
        }
    }
    // Flushes and closes `fd` on a thread of its own, and syncs the folder.
    void flushAndClose(int fd)
    {
        m_running.emplace_back([fd, folder = m_folder] {
            ::fsync(fd);
            ::fsync(folder);
            ::close(fd);
        });
    }
    void waitForAll()
    {
        for (std::thread& flush : m_running) {
            flush.join();
        }
        m_running.clear();
    }

private:
    const int m_folder;
    std::deque<std::thread> m_running;
};

// The same files over a bare loopback socket: each file's size, then its
// bytes in chunks of the transfer's size; the receiving thread writes each
// file into a fresh target folder and, with `flush`, forces it to disk as
// RawFlushes does. Returns the time from the first byte read to the last
// file on disk (with `flush`) or closed.
Run rawCopyOnce(bool flush)
{
    constexpr std::size_t kChunk = kit::FileData::kMaxChunk;
    const fs::path target = scratch().freshTarget();
    kit::test::LoopbackPair pair;
    const int one = 1;
    const int buffer = 1 << 20;
    for (const int fd : {pair.clientFd(), pair.serverFd()}) {
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    }
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(scratch().source())) {
        files.push_back(entry.path());
    }

    const ProcessUsage used = ProcessUsage::now();
    const auto start = std::chrono::steady_clock::now();
    std::thread receiver([&] {
        std::vector<std::uint8_t> chunk(kChunk);
        const kit::UniqueFd folder(::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        RawFlushes flushes(folder.get());
        for (std::size_t i = 0; i < files.size(); ++i) {
            const kit::Bytes header = kit::test::LoopbackPair::readExactly(pair.serverFd(), 8);
            std::int64_t size = 0;
            std::memcpy(&size, header.data(), 8);
            if (flush) {
                flushes.makeRoom();
            }
            const int out = ::open((target / files[i].filename()).c_str(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            std::int64_t writtenBack = 0;
            for (std::int64_t written = 0; written < size;) {
                const auto want = static_cast<std::size_t>(
                    std::min<std::int64_t>(size - written, static_cast<std::int64_t>(kChunk)));
                const ssize_t got = ::recv(pair.serverFd(), chunk.data(), want, 0);
                if (got < 0 && errno == EINTR) {
                    continue;
                }
                if (got <= 0) {
                    throw std::runtime_error("the stream ended early");
                }
                writeAll(out, chunk.data(), static_cast<std::size_t>(got));
                written += static_cast<std::int64_t>(got);
                if (flush && written - writtenBack >= kit::Incoming::kWriteBackSpan) {
                    ::sync_file_range(out, writtenBack, written - writtenBack,
                                      SYNC_FILE_RANGE_WRITE);
                    writtenBack = written;
                }
            }
            if (flush) {
                flushes.flushAndClose(out);
            } else {
                ::close(out);
            }
        }
        flushes.waitForAll();
    });
    std::vector<std::uint8_t> chunk(kChunk);
    for (const auto& file : files) {
        const int in = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        const std::int64_t size = kFileSize;
        kit::test::LoopbackPair::writeAll(
            pair.clientFd(), kit::ByteView(reinterpret_cast<const std::uint8_t*>(&size), 8));
        for (std::int64_t left = size; left > 0;) {
            const ssize_t got = ::read(in, chunk.data(), chunk.size());
            if (got <= 0) {
                throw std::runtime_error("read");
            }
            kit::test::LoopbackPair::writeAll(
                pair.clientFd(), kit::ByteView(chunk.data(), static_cast<std::size_t>(got)));
            left -= got;
        }
        ::close(in);
    }
    receiver.join();
    const Seconds elapsed = std::chrono::steady_clock::now() - start;
    const Run run{elapsed.count(), ProcessUsage::since(used)};
    Scratch::clear(target);
    return run;
}

void BM_RawLoopbackCopy(benchmark::State& state)
{
    timeRuns(state, [] { return std::optional(rawCopyOnce(true)); });
}
void BM_RawLoopbackCopyUnflushed(benchmark::State& state)
{
    timeRuns(state, [] { return std::optional(rawCopyOnce(false)); });
}

// The send against the raw copy in the same minutes: each iteration runs a
// raw copy and then a send, so both meet the same load on a shared machine.
// `ratio` is the send's speed as a share of the raw copy's (the raw copy's
// total time over the send's); the goal is at least 0.8. flush:1: both
// force every file to disk, as received files are; flush:0: neither does, so
// both end in the page cache and the processor sets the pace. mark:1: the
// sockets keep the unsent mark, as the program runs; mark:0: without it, as
// before, to show that the mark leaves the speed where it was.
void BM_SendFolderAgainstRawCopy(benchmark::State& state)
{
    const bool flush = state.range(0) != 0;
    const bool mark = state.range(1) != 0;
    double raw = 0;
    double send = 0;
    ProcessUsage rawUsage;
    ProcessUsage sendUsage;
    for (auto _ : state) {
        const Run rawRun = rawCopyOnce(flush);
        const auto sendRun = sendFolderOnce(flush, mark);
        if (!sendRun) {
            state.SkipWithError("the folder did not arrive");
            break;
        }
        raw += rawRun.seconds;
        send += sendRun->seconds;
        rawUsage.add(rawRun.usage);
        sendUsage.add(sendRun->usage);
        state.SetIterationTime(sendRun->seconds);
    }
    state.SetBytesProcessed(state.iterations() * kTotal);
    const auto bytes = static_cast<double>(state.iterations() * kTotal);
    sendUsage.set(state, bytes);
    rawUsage.set(state, bytes, "raw_");
    state.counters["raw_bytes_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kTotal) / std::max(raw, 1e-9));
    state.counters["ratio"] = send > 0 ? raw / send : 0;
}

BENCHMARK(BM_SendFolder)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3);
BENCHMARK(BM_SendFolderUnflushed)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3);
BENCHMARK(BM_RawLoopbackCopy)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3);
BENCHMARK(BM_RawLoopbackCopyUnflushed)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3);
BENCHMARK(BM_SendFolderAgainstRawCopy)
    ->Args({1, 1})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({0, 0})
    ->ArgNames({"flush", "mark"})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->MinTime(6);

}  // namespace

BENCHMARK_MAIN();
