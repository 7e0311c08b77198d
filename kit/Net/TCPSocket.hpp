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
class TCPSocket
{
public:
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
