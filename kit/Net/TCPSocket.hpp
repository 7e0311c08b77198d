#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>

#include "kit/Net/IPAddr.hpp"
#include "kit/Net/PeerAcks.hpp"
#include "kit/Net/PeerSilence.hpp"
#include "kit/Net/SendRate.hpp"
#include "kit/Util/Bytes.hpp"
#include "kit/Util/UniqueFd.hpp"

namespace kit {

// One connected TCP stream socket, blocking, shared through a shared_ptr.
//
// One thread reads and one thread writes at a time (a Connection's reader and
// writer); any thread may call shutdown(), shutdownWrite(), the time-out
// setters, sendRate(), written(), acks(), acknowledged() and peerClosed().
// Those calls and release() are serialised by one mutex (sendRate() and
// written() read atomics), so none of them touches the descriptor while or
// after it is closed; the reading and the writing thread report to the
// receive time-out's clock under it too. Reads and writes do not take it: a
// shutdown from another thread ends a blocked read or write, and the owner
// calls release() only once no thread reads or writes any more. Dropping the
// last reference releases the descriptor.
//
// Every connected socket has TCP_NODELAY, 1 MiB send and receive buffers and a
// send time-out of kSendTimeoutSeconds. Writes never raise SIGPIPE, and the descriptor is not
// inherited by child processes.
//
// The kernel holds only about kUnsentSeconds of data that it has not sent yet
// at the rate the peer has been taking it, and never less than kUnsentMark
// bytes (TCP_NOTSENT_LOWAT): a write blocks while more are waiting, although
// the send buffer has room. What the writer holds back stays in its own
// queues, where a message written later may still go first, instead of
// waiting behind up to 2 MiB in the kernel, which takes two seconds to drain
// at 8 Mbit/s. On a fast link the mark grows with the rate, so the kernel
// keeps enough queued to ride out a writer that waits for a processor.
class TCPSocket
{
public:
    // The least the kernel may hold unsent: 41 ms at 200 kbit/s, where a key
    // written during a file transfer then reaches the host 0.14-0.2 s later
    // over a line that queues 50 ms (tests/kit/Transfer/SlowLinkTest); the
    // 32 KiB it was once, before the mark followed the rate, took 1.3 s to
    // drain there. A fast line is known within a few milliseconds (see
    // sendRate()), and the mark grows with it.
    static constexpr int kUnsentMark = 1024;
    // The unsent data the mark allows, in seconds at the measured rate. On a
    // loaded machine a fixed 32 KiB held an unshaped loopback transfer to
    // 0.43-0.49 of a plain copy's speed, against 0.55-0.67 without a mark
    // (bench/transfer_bench): with so little queued in the kernel, the link
    // idles whenever the writer waits for a processor. 20 ms is 32 KiB at
    // 13 Mbit/s, 250 KiB at 100 Mbit/s.
    static constexpr double kUnsentSeconds = 0.02;
    // Above the send buffer: no mark in effect.
    static constexpr int kMostUnsentMark = 4 * 1024 * 1024;
    // How long a write waits for the peer to take a byte before it gives up.
    static constexpr double kSendTimeoutSeconds = 15;

    // The mark for a peer that takes `bytesPerSecond`.
    static int unsentMarkFor(double bytesPerSecond);

    // Adopts a connected descriptor and sets the socket options above.
    explicit TCPSocket(int fd);
    ~TCPSocket();
    TCPSocket(const TCPSocket&) = delete;
    TCPSocket& operator=(const TCPSocket&) = delete;

    // Connects within `timeout` seconds (infinity: for as long as the system
    // tries; negative or not a number: 0). Blocking: call it on a worker thread,
    // never on the main thread. Throws TollivaneError io("socket" | "eventfd" |
    // "connect", errno), timeout when the peer has not answered by then, and
    // cancelled when `stop` is requested first: the wait wakes at once and the
    // half-open socket is closed, so a person who gives up on a silent address
    // is not kept waiting.
    static std::shared_ptr<TCPSocket> connect(const IPAddr& address, std::uint16_t port,
                                              double timeout, std::stop_token stop = {});

    // Exactly `count` bytes. Throws closed (no reason) when the stream ends
    // before the first of them, cutShort when it ends inside them, timeout when
    // the receive time-out expires (see setReceiveTimeout), io("recv", errno)
    // otherwise.
    Bytes read(std::size_t count);
    // Reads and drops `count` bytes (nothing for count <= 0), with read()'s
    // errors.
    void skip(std::int64_t count);
    // Whatever has arrived, at least one byte (blocking until then), into
    // `first` and, once that is full, into `second`; returns the count, 0 at
    // the end of the stream. Throws timeout and io("recv", errno) as read().
    std::size_t receiveSome(std::span<std::uint8_t> first, std::span<std::uint8_t> second);
    // All of `bytes`. Throws tooSlow when the peer took nothing for the send
    // time-out,
    // io("send", errno) otherwise. `more`: the caller writes more at once,
    // so the kernel may hold a partly filled packet back for it (the next
    // write without `more`, or a shutdown, sends it).
    void write(ByteView bytes, bool more = false);

    // Blocks until the kernel would take more bytes at once: the unsent
    // bytes it holds have fallen to half the mark (or the send buffer has
    // room where no mark is set), the socket is shut down or fails (the next
    // write then throws), or the send time-out passes (tooSlow). A writer
    // that waits here before each record chooses what goes next only once it
    // can go, and the kernel never holds more than half the mark and that
    // record, whatever size of packets it builds. Writing thread only.
    void awaitRoom();
    // What was just written asks the peer for an answer (a keep-alive
    // ping): a read waiting for the peer gives up once the peer has
    // acknowledged its last byte and said nothing for the receive time-out.
    // Writing thread only.
    void answerAsked();

    // Fixes the most unsent bytes the kernel holds before a write blocks (at
    // least 1), which then no longer follows the rate; nothing: the system's
    // default, under which only a full send buffer blocks a write. For
    // benchmarks that compare them. Nothing after release().
    void setUnsentMark(std::optional<int> bytes);
    // The mark in effect, or nothing when there is none or the socket is
    // released.
    std::optional<int> unsentMark() const;
    // How long a read waits for the peer's next bytes before it throws
    // timeout, counted by PeerSilence: only time in which the peer could
    // have answered, so not while this side's own bytes are still going out
    // to a peer that keeps acknowledging them. 0 = no time-out; negative or
    // non-finite values count as 0.
    void setReceiveTimeout(double seconds);
    // The time a write may wait without the peer taking a byte before it
    // throws tooSlow (kSendTimeoutSeconds unless set), with the same rules.
    void setSendTimeout(double seconds);

    // The rate in bytes per second at which the peer has lately taken what
    // the writing thread wrote (SendRate, looked at as it writes), whether
    // or not the mark follows it; 0 until the second look. While the writer
    // keeps the socket full that is the line's rate; while it writes little,
    // less. Any thread.
    double sendRate() const;
    // The bytes written so far. Any thread.
    std::uint64_t written() const { return m_written.load(std::memory_order_relaxed); }
    // What the peer has taken of them, as the kernel counts it (tcp_info):
    // the bytes it acknowledged (where the kernel does not count them, the
    // bytes written less those its send queue holds), the segments it
    // received and the line's round trip; nothing when the system cannot
    // tell or the socket is released. Any thread; the counts only grow
    // while the peer takes bytes.
    std::optional<PeerAcks> acks() const;
    // The bytes of acks().
    std::optional<std::uint64_t> acknowledged() const;
    // Whether the peer has gone (end of stream, or an error on the socket).
    // Never blocks; true after release().
    bool peerClosed();

    // Both directions; a blocked read or write returns. Never fails.
    void shutdown();
    // Sends end of stream; reading goes on. Never fails.
    void shutdownWrite();
    // Closes the descriptor; only the first call does anything.
    void release();

    // This end's address and the peer's address and port, or nothing when the
    // system cannot tell or the socket is released.
    std::optional<IPAddr> localAddress() const;
    std::optional<IPEndpoint> remoteEndpoint() const;

private:
    // acks() with m_mutex held.
    std::optional<PeerAcks> acksLocked() const;
    // Receives into `into` until it is full, with read()'s errors.
    void receiveExactly(std::span<std::uint8_t> into);
    // Waits until the socket is readable (data, its end, an error or a
    // shutdown), or throws timeout once the peer's silence passes the
    // receive time-out. `begins`: the first wait of a read. Reading thread
    // only.
    void awaitData(bool begins);
    // Looks at the rate when one is due (SendRate) and, unless a mark was
    // fixed, sets the mark for the rate of the window that look ended.
    // Writing thread only.
    void followRate();

    // Written only by release(), under m_mutex; the reading and the writing
    // thread use it without the lock, since nothing releases it while they
    // do. Empty once released.
    UniqueFd m_fd;
    mutable std::mutex m_mutex;
    // Cleared by setUnsentMark().
    std::atomic<bool> m_markFollowsRate{true};
    // The bytes written so far: written by the writing thread, read by any.
    std::atomic<std::uint64_t> m_written{0};
    // The kernel's count of acknowledged bytes when the socket was adopted:
    // the connecting side's count includes the one its SYN took, which no
    // write of ours made.
    std::uint64_t m_ackedBase = 0;
    // The writing thread's: the rate's looks and the mark they set.
    SendRate m_sendRate;
    int m_mark = kUnsentMark;
    // Set by setSendTimeout(), for awaitRoom().
    std::atomic<double> m_sendTimeout{kSendTimeoutSeconds};
    // m_sendRate.rate(): written by the writing thread, read by any.
    std::atomic<double> m_rate{0};
    // 0 = none.
    std::atomic<double> m_receiveTimeout{0};
    // The reading and the writing thread's reports to the receive time-out:
    // a look a second (a tenth while a Ping is on its way) and a report a
    // Ping, beside the rare calls above, so the one lock costs nothing.
    PeerSilence m_silence;  // Guarded by m_mutex.
};

}  // namespace kit
