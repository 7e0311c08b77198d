#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

#include "kit/Net/IPAddr.hpp"
#include "kit/Util/Bytes.hpp"
#include "kit/Util/UniqueFd.hpp"

namespace kit {

// One connected TCP stream socket, blocking, shared through a shared_ptr.
//
// One thread reads and one thread writes at a time (a Connection's reader and
// writer); any thread may call shutdown(), shutdownWrite(), setReceiveTimeout()
// and peerClosed(). Those calls and release() are serialised by one mutex, so
// none of them touches the descriptor while or after it is closed. Reads and
// writes do not take it: a shutdown from another thread ends a blocked read or
// write, and the owner calls release() only once no thread reads or writes any
// more. Dropping the last reference releases the descriptor.
//
// Every connected socket has TCP_NODELAY, 1 MiB send and receive buffers and a
// 15 s send time-out. Writes never raise SIGPIPE, and the descriptor is not
// inherited by child processes.
//
// The kernel holds at most about kUnsentMark bytes that it has not sent yet
// (TCP_NOTSENT_LOWAT): a write blocks while more are waiting, although the
// send buffer has room. What the writer holds back stays in its own queues,
// where a message written later may still go first, instead of waiting behind
// up to 2 MiB in the kernel, which takes two seconds to drain at 8 Mbit/s.
class TCPSocket
{
public:
    // Chosen by measurement (bench/interactivity_bench): 32 KiB drain in
    // 33 ms at 8 Mbit/s, where a move during a transfer then reaches the
    // host within 345 ms in 95 cases of 100 (388 ms with 64 KiB; 2.5 s
    // without a mark), and at 100 Mbit/s and over loopback a transfer keeps
    // its speed.
    static constexpr int kUnsentMark = 32 * 1024;

    // Adopts a connected descriptor and sets the socket options above.
    explicit TCPSocket(int fd);
    ~TCPSocket();
    TCPSocket(const TCPSocket&) = delete;
    TCPSocket& operator=(const TCPSocket&) = delete;

    // Connects within `timeout` seconds. Blocking: call it on a worker thread,
    // never on the main thread. Throws TollivaneError io("socket" | "connect", errno), or
    // timeout when the peer has not answered by then.
    static std::shared_ptr<TCPSocket> connect(const IPAddr& address, std::uint16_t port,
                                              double timeout);

    // Exactly `count` bytes. Throws closed (no reason) when the stream ends
    // before the first of them, cutShort when it ends inside them, timeout when
    // the receive time-out expires, io("recv", errno) otherwise.
    Bytes read(std::size_t count);
    // Reads and drops `count` bytes (nothing for count <= 0), with read()'s
    // errors.
    void skip(std::int64_t count);
    // Whatever has arrived, at least one byte (blocking until then), into
    // `first` and, once that is full, into `second`; returns the count, 0 at
    // the end of the stream. Throws timeout and io("recv", errno) as read().
    std::size_t receiveSome(std::span<std::uint8_t> first, std::span<std::uint8_t> second);
    // All of `bytes`. Throws tooSlow when the peer took nothing for 15 s,
    // io("send", errno) otherwise.
    void write(ByteView bytes);

    // The most unsent bytes the kernel holds before a write blocks (at least
    // 1); nothing: the system's default, under which only a full send buffer
    // blocks a write. For benchmarks that compare the two. Nothing after
    // release().
    void setUnsentMark(std::optional<int> bytes);
    // 0 = no time-out. Negative or non-finite values count as 0; values beyond
    // what the system holds are capped. Nothing after release().
    void setReceiveTimeout(double seconds);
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
    // Receives into `into` until it is full, with read()'s errors.
    void receiveExactly(std::span<std::uint8_t> into);

    // Written only by release(), under m_mutex; the reading and the writing
    // thread use it without the lock, since nothing releases it while they
    // do. Empty once released.
    UniqueFd m_fd;
    mutable std::mutex m_mutex;
};

}  // namespace kit
