#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>

#include "kit/Link/PeerSilence.hpp"

namespace kit {

class TCPSocket;

// A connection's reads under its receive time-out: a read that waits longer
// for the peer than the time-out throws timeout, the wait counted by
// PeerSilence: only time in which the peer could have answered, so not while
// this side's own bytes are still going out to a peer that keeps
// acknowledging them, nor while a keep-alive ping waits behind them.
//
// Threads: receiveSome() belongs to the connection's reading thread and
// answerAsking() to its writing thread; set() may be called from any thread.
// The two threads report to the silence's clock under one mutex: a look a
// second (a tenth while a ping is on its way) and a report a ping, so the
// lock costs nothing. The socket outlives this object.
class ReceiveTimeout
{
public:
    explicit ReceiveTimeout(TCPSocket& socket) : m_socket(socket) {}
    ReceiveTimeout(const ReceiveTimeout&) = delete;
    ReceiveTimeout& operator=(const ReceiveTimeout&) = delete;

    // 0 = no time-out; negative or non-finite values count as 0. A read
    // already waiting counts its silence from its first look after the
    // change.
    void set(double seconds);

    // The next `size` bytes to be written ask the peer for an answer (a
    // keep-alive ping): a read waiting for the peer gives up once the peer
    // has acknowledged their last byte and said nothing for the time-out.
    // Called before the write, so that an answer that comes at once is never
    // taken for the answer to a later ping.
    void answerAsking(std::size_t size);

    // Whatever has arrived, at least one byte, as TCPSocket::receiveSome();
    // throws timeout when the peer's silence passes the time-out, and the
    // socket's errors.
    std::size_t receiveSome(std::span<std::uint8_t> first, std::span<std::uint8_t> second);

private:
    TCPSocket& m_socket;
    std::atomic<double> m_seconds{0};
    std::mutex m_mutex;
    PeerSilence m_silence;  // Guarded by m_mutex.
};

}  // namespace kit
