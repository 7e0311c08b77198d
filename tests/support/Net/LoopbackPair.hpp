#pragma once

// Header-only: test_support links only kit::util, and this fake needs kit::net.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "kit/Net/TCPSocket.hpp"
#include "kit/Util/Bytes.hpp"
#include "kit/Util/TollivaneError.hpp"

#include "tests/support/Util/WaitBudget.hpp"

namespace kit::test {

// The two ends of one real TCP connection over 127.0.0.1 (run inside a
// private network namespace). Each end starts as a raw descriptor owned by
// the pair; a test hands an end to a TCPSocket with takeClient()/takeServer()
// or plays the peer byte by byte on the raw descriptor. Raw ends get the wait budget as
// receive time-out so a broken test fails instead of hanging. Ends not taken
// are closed with the pair.
//
// With `buffers`, both raw ends get send and receive buffers of that size
// before they connect (the system doubles it), which also ends the system's
// tuning of them: what the kernel holds between two ends is then the same on
// every machine, whatever net.ipv4.tcp_rmem and tcp_wmem allow. An end handed
// to a TCPSocket gets that class's own sizes.
class LoopbackPair
{
public:
    explicit LoopbackPair(std::optional<int> buffers = std::nullopt)
    {
        const int listener = check(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0), "socket");
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        try {
            check(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), "bind");
            check(::listen(listener, 1), "listen");
            check(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length),
                  "getsockname");
            m_client = check(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0), "socket");
            if (buffers) {
                // The accepted end takes the listener's sizes.
                for (const int fd : {listener, m_client}) {
                    for (const int option : {SO_SNDBUF, SO_RCVBUF}) {
                        check(::setsockopt(fd, SOL_SOCKET, option, &*buffers, sizeof *buffers),
                              "setsockopt");
                    }
                }
            }
            // Completes from the listen backlog; no accepting thread needed.
            check(::connect(m_client, reinterpret_cast<sockaddr*>(&address), sizeof address),
                  "connect");
            m_server = check(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC), "accept");
        } catch (...) {
            closeEnds();
            ::close(listener);
            throw;
        }
        ::close(listener);
        m_clientFd = m_client;
        m_serverFd = m_server;
        for (int fd : {m_client, m_server}) {
            timeval limit{static_cast<time_t>(kWaitBudget), 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        }
    }

    ~LoopbackPair() { closeEnds(); }
    LoopbackPair(const LoopbackPair&) = delete;
    LoopbackPair& operator=(const LoopbackPair&) = delete;

    // The descriptors; after an end is taken, valid until its TCPSocket is
    // released (use them only to inspect the kernel's queues).
    int clientFd() const { return m_clientFd; }
    int serverFd() const { return m_serverFd; }

    // Hands an end over to a TCPSocket (with its socket options); once each.
    std::shared_ptr<TCPSocket> takeClient()
    {
        return std::make_shared<TCPSocket>(std::exchange(m_client, -1));
    }
    std::shared_ptr<TCPSocket> takeServer()
    {
        return std::make_shared<TCPSocket>(std::exchange(m_server, -1));
    }

    // Writes all of `bytes` to a raw end.
    static void writeAll(int fd, ByteView bytes)
    {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                throw TollivaneError::io("send", errno);
            }
            done += static_cast<std::size_t>(n);
        }
    }

    // Reads exactly `count` bytes from a raw end; throws closed at the end of
    // the stream, timeout after the wait budget without data.
    static Bytes readExactly(int fd, std::size_t count)
    {
        Bytes bytes(count);
        std::size_t done = 0;
        while (done < count) {
            const std::size_t n = receiveSome(fd, bytes.data() + done, count - done);
            if (n == 0) {
                throw TollivaneError::closed();
            }
            done += n;
        }
        return bytes;
    }

    // Reads a raw end until the peer ends its stream; returns what came.
    static Bytes readToEnd(int fd)
    {
        Bytes all;
        std::uint8_t chunk[65536];
        while (const std::size_t n = receiveSome(fd, chunk, sizeof chunk)) {
            all.insert(all.end(), chunk, chunk + n);
        }
        return all;
    }

    // Ends the sending direction of a raw end: the peer reads end of stream.
    void shutdownClientWrite() const { ::shutdown(m_client, SHUT_WR); }
    void shutdownServerWrite() const { ::shutdown(m_server, SHUT_WR); }
    // Closes a raw end now.
    void closeClient() { closeFd(m_client); }
    void closeServer() { closeFd(m_server); }

private:
    static int check(int result, const char* call)
    {
        if (result < 0) {
            throw TollivaneError::io(call, errno);
        }
        return result;
    }

    // One recv: the count received, 0 at the end of the stream.
    static std::size_t receiveSome(int fd, std::uint8_t* into, std::size_t count)
    {
        while (true) {
            const ssize_t n = ::recv(fd, into, count, 0);
            if (n >= 0) {
                return static_cast<std::size_t>(n);
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                throw TollivaneError::timeout();
            }
            if (errno != EINTR) {
                throw TollivaneError::io("recv", errno);
            }
        }
    }

    static void closeFd(int& fd)
    {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }

    void closeEnds()
    {
        closeFd(m_client);
        closeFd(m_server);
    }

    int m_client = -1;
    int m_server = -1;
    int m_clientFd = -1;
    int m_serverFd = -1;
};

}  // namespace kit::test
