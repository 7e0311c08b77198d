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
#include "kit/Net/TCPInfo.hpp"
#include "kit/Util/Bytes.hpp"
#include "kit/Util/UniqueFd.hpp"

namespace kit {

// One connected TCP stream socket, blocking, shared through a shared_ptr.
//
// One thread reads and one thread writes at a time (a Connection's reader and
// writer); any thread may call shutdown(), shutdownWrite(), the time-out and
// mark setters, written(), info(), acknowledged() and peerClosed(). Those
// calls and release() are serialised by one mutex (written() reads an
// atomic), so none of them touches the descriptor while or after it is
// closed. Reads and writes do not take it: a shutdown from another thread
// ends a blocked read or write, and the owner calls release() only once no
// thread reads or writes any more. Dropping the last reference releases the
// descriptor.
//
// Every connected socket has TCP_NODELAY, 1 MiB send and receive buffers, a
// send time-out of kSendTimeoutSeconds and at first an unsent mark of
// kUnsentMark bytes (TCP_NOTSENT_LOWAT): a write blocks while the kernel
// holds more bytes it has not sent yet, although the send buffer has room.
// Whoever writes may move the mark (setUnsentMark()). Writes never raise
// SIGPIPE, and the descriptor is not inherited by child processes.
class TCPSocket
{
public:
    // The unsent mark a socket starts with, in bytes.
    static constexpr int kUnsentMark = 1024;
    // How long a write waits for the peer to take a byte before it gives up.
    static constexpr double kSendTimeoutSeconds = 15;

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
    // The same, but a wait for the first byte ends at `deadline`
    // (socketSeconds(); infinity: none), and then nothing is returned; a
    // deadline already passed takes only what has arrived. The receive
    // time-out plays no part. Reading thread only.
    std::optional<std::size_t> receiveSomeBefore(std::span<std::uint8_t> first,
                                                 std::span<std::uint8_t> second, double deadline);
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

    // Sets the most unsent bytes the kernel holds before a write blocks (at
    // least 1); nothing: the system's default, under which only a full send
    // buffer blocks a write. Nothing after release().
    void setUnsentMark(std::optional<int> bytes);
    // The mark in effect, or nothing when there is none or the socket is
    // released.
    std::optional<int> unsentMark() const;
    // How long a read (read(), skip(), receiveSome()) waits for the peer's
    // next bytes before it throws timeout: 0 = no time-out; negative or
    // non-finite values count as 0. For plain uses of a socket; a
    // connection judges its peer's silence itself (ReceiveTimeout).
    void setReceiveTimeout(double seconds);
    // The time a write may wait without the peer taking a byte before it
    // throws tooSlow (kSendTimeoutSeconds unless set); 0 = no time-out.
    void setSendTimeout(double seconds);

    // The bytes written so far. Any thread.
    std::uint64_t written() const { return m_written.load(std::memory_order_relaxed); }
    // What the kernel says of the stream (tcp_info): the bytes the peer
    // acknowledged (where the kernel does not count them, the bytes written
    // less those its send queue holds), the segments it received and the
    // line's round trip; nothing when the system cannot tell or the socket
    // is released. Any thread; the counts only grow while the peer takes
    // bytes.
    std::optional<TCPInfo> info() const;
    // The acknowledged bytes of info().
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
    // info() with m_mutex held.
    std::optional<TCPInfo> infoLocked() const;
    // Receives into `into` until it is full, with read()'s errors.
    void receiveExactly(std::span<std::uint8_t> into);

    // Written only by release(), under m_mutex; the reading and the writing
    // thread use it without the lock, since nothing releases it while they
    // do. Empty once released.
    UniqueFd m_fd;
    mutable std::mutex m_mutex;
    // The bytes written so far: written by the writing thread, read by any.
    std::atomic<std::uint64_t> m_written{0};
    // The kernel's count of acknowledged bytes when the socket was adopted:
    // the connecting side's count includes the one its SYN took, which no
    // write of ours made.
    std::uint64_t m_ackedBase = 0;
    // Set by setSendTimeout(), for awaitRoom().
    std::atomic<double> m_sendTimeout{kSendTimeoutSeconds};
    // 0 = none.
    std::atomic<double> m_receiveTimeout{0};
};

}  // namespace kit
