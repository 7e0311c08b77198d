// Links: kit::link
//
// The connection against what the loopback and the cipher allow: sealed 1 MiB
// messages from one connection to another, next to the same records written
// and read on a bare socket pair and sealed with bare EVP in the same two
// threads; and a small sealed message there and back, next to a plain round
// trip on bare sockets. Run inside a private network namespace.

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <thread>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include "kit/Crypto/FrameHeader.hpp"
#include "kit/Crypto/SymmetricKey.hpp"
#include "kit/Link/Connection.hpp"

#include "bench/connection_bench_usage.hpp"
#include "tests/support/Net/LoopbackPair.hpp"

namespace {

using bench::ProcessUsage;
using kit::Bytes;
using kit::Connection;
using kit::test::LoopbackPair;

constexpr std::uint8_t kFrame = kit::codeOf(kit::MessageType::frame);
constexpr std::uint8_t kPing = kit::codeOf(kit::MessageType::ping);
constexpr std::size_t kTag = 16;

kit::SymmetricKey benchKey(std::uint8_t seed)
{
    Bytes bytes(kit::SymmetricKey::kSize, seed);
    return kit::SymmetricKey(bytes);
}

// The socket options every connection's socket gets, for the bare pairs.
void likeConnectionSocket(int fd)
{
    const int one = 1;
    const int buffer = 1 << 20;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
}

// Reads exactly `n` bytes into `into`; false at the end of the stream.
bool readInto(int fd, std::uint8_t* into, std::size_t n)
{
    while (n > 0) {
        const ssize_t got = ::recv(fd, into, n, 0);
        if (got <= 0) {
            return false;
        }
        into += got;
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

// Bare AES-256-GCM with one context per direction; only the nonce changes
// per record, as the record layer does.
class BareGcm
{
public:
    BareGcm(const kit::SymmetricKey& key, bool seal) : m_ctx(EVP_CIPHER_CTX_new()), m_seal(seal)
    {
        if (m_ctx == nullptr || EVP_CipherInit_ex(m_ctx.get(), EVP_aes_256_gcm(), nullptr,
                                                  key.bytes().data(), nullptr, seal ? 1 : 0) != 1) {
            throw std::runtime_error("EVP init");
        }
    }

    // Seals or opens `n` bytes from `in` into `out` (may be the same), with
    // the tag after the text.
    bool run(const std::uint8_t* header, const std::uint8_t* in, std::size_t n, std::uint8_t* out)
    {
        std::uint8_t nonce[12] = {};
        for (int i = 0; i < 8; ++i) {
            nonce[4 + i] = static_cast<std::uint8_t>(m_counter >> (8 * i));
        }
        int length = 0;
        bool ok = EVP_CipherInit_ex(m_ctx.get(), nullptr, nullptr, nullptr, nonce, -1) == 1 &&
                  EVP_CipherUpdate(m_ctx.get(), nullptr, &length, header, 5) == 1 &&
                  EVP_CipherUpdate(m_ctx.get(), out, &length, in, static_cast<int>(n)) == 1;
        if (!m_seal) {
            ok = ok && EVP_CIPHER_CTX_ctrl(m_ctx.get(), EVP_CTRL_GCM_SET_TAG, kTag,
                                           const_cast<std::uint8_t*>(in + n)) == 1;
        }
        ok = ok && EVP_CipherFinal_ex(m_ctx.get(), out + n, &length) == 1;
        if (m_seal) {
            ok = ok && EVP_CIPHER_CTX_ctrl(m_ctx.get(), EVP_CTRL_GCM_GET_TAG, kTag, out + n) == 1;
        }
        ++m_counter;
        return ok;
    }

private:
    struct Free
    {
        void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
    };
    std::unique_ptr<EVP_CIPHER_CTX, Free> m_ctx;
    bool m_seal;
    std::uint64_t m_counter = 0;
};

// Two connections over loopback, signed in: the viewer seals toward the
// host, the host toward the viewer, both past the sign-in's size limits.
struct SignedInPair
{
    SignedInPair()
    {
        LoopbackPair pair;
        viewer = Connection::start(pair.takeClient(), Connection::Role::viewer);
        host = Connection::start(pair.takeServer(), Connection::Role::host);
        const auto toHost = benchKey(1);
        const auto toViewer = benchKey(2);
        // Records 0 and 1 of each direction, as in a sign-in.
        host->send(kPing, {});
        host->enableSendEncryption(toViewer);
        host->send(kPing, {});
        viewer->send(kPing, {});
        viewer->enableSendEncryption(toHost);
        viewer->send(kPing, {});
        viewer->enableReceiveEncryption(toViewer);
        host->enableReceiveEncryption(toHost);
        viewer->beginSession();
        host->beginSession();
        for (int i = 0; i < 2; ++i) {
            viewer->receive();
            host->receive();
        }
    }
    ~SignedInPair()
    {
        viewer->close();
        host->close();
    }

    std::shared_ptr<Connection> viewer;
    std::shared_ptr<Connection> host;
};

// The viewer's half of a throughput run: one message of `size` bytes an
// iteration, then the sender joined and the bytes and the process's usage
// since `start` reported.
void receiveAll(benchmark::State& state, SignedInPair& pair, std::size_t size, std::thread& sender,
                const ProcessUsage& start)
{
    for (auto _ : state) {
        auto message = pair.viewer->receive();
        if (!message || message->payload.size() != size) {
            state.SkipWithError("lost a message");
            break;
        }
    }
    sender.join();
    const auto bytes = state.iterations() * static_cast<std::int64_t>(size);
    state.SetBytesProcessed(bytes);
    ProcessUsage::report(state, start, static_cast<double>(bytes));
}

void BM_ConnectionThroughput(benchmark::State& state)
{
    const auto size = static_cast<std::size_t>(state.range(0));
    SignedInPair pair;
    const Bytes payload(size, 0x5a);
    const auto count = static_cast<std::int64_t>(state.max_iterations);
    const ProcessUsage start = ProcessUsage::now();

    // The caller's thread: builds each message and queues it, keeping the
    // queue short the way file transfer does.
    std::thread sender([&] {
        for (std::int64_t i = 0; i < count; ++i) {
            while (pair.host->queuedByteCount() > 8 * std::int64_t(size) &&
                   !pair.host->isClosed()) {
                pair.host->waitForWriter(0.1);
            }
            pair.host->send(kFrame, Bytes(payload));
        }
    });
    receiveAll(state, pair, size, sender, start);
}
BENCHMARK(BM_ConnectionThroughput)->Arg(1 << 20)->UseRealTime();

// File data as file transfer queues it: chunks of 256 KiB, in buffers the
// writer hands back, on the bulk queue, the sender waiting for the writer
// whenever more than 1 MiB is queued.
void BM_ConnectionFileChunks(benchmark::State& state)
{
    constexpr std::size_t kChunk = 262144;
    const std::int64_t kRoom = state.range(0) << 20;
    SignedInPair pair;
    const auto count = static_cast<std::int64_t>(state.max_iterations);
    const ProcessUsage start = ProcessUsage::now();

    std::thread sender([&] {
        for (std::int64_t i = 0; i < count; ++i) {
            while (pair.host->queuedBulkByteCount() > kRoom && !pair.host->isClosed()) {
                pair.host->waitForWriter(0.1);
            }
            Bytes payload = pair.host->bulkBuffer(kChunk);
            std::fill(payload.begin(), payload.end(), std::uint8_t{0x5a});
            pair.host->sendBulk(kFrame, std::move(payload));
        }
    });
    receiveAll(state, pair, kChunk, sender, start);
}
BENCHMARK(BM_ConnectionFileChunks)->Arg(1)->Arg(16)->UseRealTime();

void BM_LoopbackLimit(benchmark::State& state)
{
    const auto size = static_cast<std::size_t>(state.range(0));
    LoopbackPair pair;
    likeConnectionSocket(pair.clientFd());
    likeConnectionSocket(pair.serverFd());
    const Bytes payload(size, 0x5a);
    const auto count = static_cast<std::int64_t>(state.max_iterations);
    const ProcessUsage start = ProcessUsage::now();

    std::thread sender([&] {
        BareGcm sealer(benchKey(2), true);
        Bytes record(5 + size + kTag);
        for (std::int64_t i = 0; i < count; ++i) {
            const auto header = kit::FrameHeader::make(kFrame, std::int64_t(size));
            std::memcpy(record.data(), header.data(), header.size());
            sealer.run(header.data(), payload.data(), size, record.data() + 5);
            LoopbackPair::writeAll(pair.serverFd(), record);
        }
    });
    BareGcm opener(benchKey(2), false);
    Bytes record(5 + size + kTag);
    for (auto _ : state) {
        if (!readInto(pair.clientFd(), record.data(), record.size()) ||
            !opener.run(record.data(), record.data() + 5, size, record.data() + 5)) {
            state.SkipWithError("failed to read or open");
            break;
        }
        benchmark::DoNotOptimize(record.data());
    }
    sender.join();
    state.SetBytesProcessed(state.iterations() * state.range(0));
    ProcessUsage::report(state, start, static_cast<double>(state.iterations() * state.range(0)));
}
BENCHMARK(BM_LoopbackLimit)->Arg(1 << 18)->Arg(1 << 20)->UseRealTime();

void BM_ConnectionPingPong(benchmark::State& state)
{
    SignedInPair pair;
    std::thread echo([&] {
        while (auto message = pair.host->receive()) {
            pair.host->send(message->type, std::move(message->payload));
        }
    });
    const Bytes ping(8, 1);
    for (auto _ : state) {
        pair.viewer->send(kPing, ping);
        if (!pair.viewer->receive()) {
            state.SkipWithError("lost the answer");
            break;
        }
    }
    pair.viewer->close();
    echo.join();
}
BENCHMARK(BM_ConnectionPingPong)->UseRealTime();

void BM_RawPingPong(benchmark::State& state)
{
    LoopbackPair pair;
    likeConnectionSocket(pair.clientFd());
    likeConnectionSocket(pair.serverFd());
    std::thread echo([&] {
        try {
            while (true) {
                const Bytes record = LoopbackPair::readExactly(pair.serverFd(), 5 + 8);
                LoopbackPair::writeAll(pair.serverFd(), record);
            }
        } catch (const kit::TollivaneError&) {
            // The end of the stream.
        }
    });
    Bytes record(5 + 8, 1);
    record[0] = kPing;
    Bytes answer(record.size());
    for (auto _ : state) {
        LoopbackPair::writeAll(pair.clientFd(), record);
        if (!readInto(pair.clientFd(), answer.data(), answer.size())) {
            state.SkipWithError("lost the answer");
            break;
        }
    }
    pair.shutdownClientWrite();
    echo.join();
}
BENCHMARK(BM_RawPingPong)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
