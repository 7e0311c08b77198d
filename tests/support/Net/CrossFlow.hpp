#pragma once

// Header-only and free of the test framework: the slow-link tests and the
// benchmarks share it.

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "kit/Util/UniqueFd.hpp"

#include "tests/support/Net/TwoHostLink.hpp"

namespace kit::test {

// Another program's bulk transfer over a TwoHostLink: one TCP connection of
// its own, on which one thread writes as fast as the kernel takes bytes (or
// in Bursts) and another reads and drops them, until stop(). `way` says which end writes:
// TwoHostLink::Way::toPeer sends from this computer to the peer, the way a
// file goes; fromPeer the other way, so its data crosses the
// acknowledgements of whatever goes to the peer. Both ends run the
// congestion control `congestion`, or the namespaces' default, with the
// kernel's own buffer sizes, as another program has them.
//
// delivered() tells how many bytes the reading end has taken so far, so a
// caller can work out each flow's share of the line between two moments.
// Make it on a thread of this computer (see TwoHostLink), which the link
// outlives; delivered(), failure() and congestion() may be called from any
// thread, stop() and the destructor from the making thread. The constructor
// throws std::runtime_error naming the failed step.
class CrossFlow
{
public:
    // A flow that sends `bytes` at the start of every `every` and then
    // nothing until the next: a person's web pages or a mail check, where
    // the default sends all it can.
    struct Bursts
    {
        std::int64_t bytes = 0;
        std::chrono::milliseconds every{0};
    };

    CrossFlow(const TwoHostLink& link, TwoHostLink::Way way,
              const std::optional<std::string>& congestion = std::nullopt,
              std::optional<Bursts> bursts = std::nullopt)
        : m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), m_bursts(bursts)
    {
        if (!m_wake.valid()) {
            throw TwoHostLink::failure("eventfd", errno);
        }
        auto [local, peer] = link.connectTcp(congestion);
        const bool toPeer = way == TwoHostLink::Way::toPeer;
        m_writing = toPeer ? std::move(local) : std::move(peer);
        m_reading = toPeer ? std::move(peer) : std::move(local);
        m_threads[0] = std::jthread([this](std::stop_token stop) { sendUntilStopped(stop); });
        m_threads[1] = std::jthread([this](std::stop_token stop) { takeUntilStopped(stop); });
    }

    ~CrossFlow() { stop(); }

    CrossFlow(const CrossFlow&) = delete;
    CrossFlow& operator=(const CrossFlow&) = delete;

    // Ends both threads and waits for them; the connection stays open (and
    // its bytes in flight unread) until the flow ends. Later calls do nothing.
    void stop()
    {
        for (std::jthread& thread : m_threads) {
            thread.request_stop();
        }
        for (std::jthread& thread : m_threads) {
            if (thread.joinable()) {
                thread.join();
            }
        }
    }

    // The bytes the reading end has taken.
    std::int64_t delivered() const { return m_delivered.load(std::memory_order_relaxed); }

    // The errno of the first failed send or receive, which ended that
    // thread; 0 while none failed.
    int failure() const { return m_failure.load(std::memory_order_relaxed); }

    // The congestion control the writing end runs.
    std::string congestion() const
    {
        std::array<char, 32> name{};
        auto length = static_cast<socklen_t>(name.size());
        if (::getsockopt(m_writing.get(), IPPROTO_TCP, TCP_CONGESTION, name.data(), &length) != 0) {
            return {};
        }
        return std::string(name.data(), ::strnlen(name.data(), length));
    }

private:
    static constexpr std::size_t kChunk = 256 * 1024;

    // Waits until `fd` is ready for `events` or the flow stops; false once
    // it stops.
    bool await(int fd, short events, const std::stop_token& stop) const
    {
        std::array<pollfd, 2> fds{pollfd{fd, events, 0}, pollfd{m_wake.get(), POLLIN, 0}};
        while (!stop.stop_requested()) {
            if (::poll(fds.data(), fds.size(), -1) > 0 && fds[0].revents != 0) {
                return !stop.stop_requested();
            }
        }
        return false;
    }

    // Wakes both threads from their polls.
    void wake() const
    {
        const std::uint64_t one = 1;
        (void)!::write(m_wake.get(), &one, sizeof one);
    }

    void sendUntilStopped(const std::stop_token& stop)
    {
        ::pthread_setname_np(::pthread_self(), "cross writer");
        const std::stop_callback wakeAtStop(stop, [this] { wake(); });
        const std::vector<std::uint8_t> bytes(kChunk, 0x5a);
        auto next = std::chrono::steady_clock::now();
        // What the current burst has left to send; all it can without bursts.
        std::int64_t left = m_bursts ? m_bursts->bytes : -1;
        while (await(m_writing.get(), POLLOUT, stop)) {
            const std::size_t size =
                left < 0
                    ? bytes.size()
                    : static_cast<std::size_t>(std::min(left, static_cast<std::int64_t>(kChunk)));
            const ssize_t sent =
                ::send(m_writing.get(), bytes.data(), size, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (sent < 0 && errno != EAGAIN && errno != EINTR) {
                fail(errno);
                return;
            }
            if (left < 0 || sent <= 0 || (left -= sent) > 0) {
                continue;
            }
            next += m_bursts->every;
            if (!sleepUntil(next, stop)) {
                return;
            }
            left = m_bursts->bytes;
        }
    }

    // Sleeps until `at` or until the flow stops; false once it stops.
    bool sleepUntil(std::chrono::steady_clock::time_point at, const std::stop_token& stop) const
    {
        pollfd wakeFd{m_wake.get(), POLLIN, 0};
        for (auto now = std::chrono::steady_clock::now(); now < at && !stop.stop_requested();
             now = std::chrono::steady_clock::now()) {
            const auto ms = std::chrono::ceil<std::chrono::milliseconds>(at - now).count();
            (void)::poll(&wakeFd, 1, static_cast<int>(ms));
        }
        return !stop.stop_requested();
    }

    void takeUntilStopped(const std::stop_token& stop)
    {
        ::pthread_setname_np(::pthread_self(), "cross reader");
        const std::stop_callback wakeAtStop(stop, [this] { wake(); });
        std::vector<std::uint8_t> bytes(kChunk);
        while (await(m_reading.get(), POLLIN, stop)) {
            const ssize_t got = ::recv(m_reading.get(), bytes.data(), bytes.size(), MSG_DONTWAIT);
            if (got > 0) {
                m_delivered.fetch_add(got, std::memory_order_relaxed);
            } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                fail(got == 0 ? ECONNRESET : errno);
                return;
            }
        }
    }

    void fail(int error)
    {
        int none = 0;
        m_failure.compare_exchange_strong(none, error, std::memory_order_relaxed);
    }

    // Readable once the flow stops; never read, so both threads see it.
    const UniqueFd m_wake;
    const std::optional<Bursts> m_bursts;
    UniqueFd m_writing;
    UniqueFd m_reading;
    std::atomic<std::int64_t> m_delivered{0};
    std::atomic<int> m_failure{0};
    // Last, so they stop before the sockets they use close.
    std::array<std::jthread, 2> m_threads;
};

}  // namespace kit::test
