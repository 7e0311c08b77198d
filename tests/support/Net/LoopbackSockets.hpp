#pragma once

#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "kit/Net/TCPListener.hpp"
#include "kit/Net/TCPSocket.hpp"
#include "kit/Util/UniqueFd.hpp"

#include "tests/support/Net/AddressText.hpp"

namespace kit::test {

// Both ends of one loopback connection made through the socket classes
// themselves, and the listener that made it. (LoopbackPair makes raw ends.)
struct ListenerPair
{
    std::shared_ptr<TCPListener> listener;
    std::shared_ptr<TCPSocket> client;
    std::shared_ptr<TCPSocket> server;
};

// Connecting needs no accepting thread: the system finishes the handshake
// into the listen queue, and accept then finds it there.
inline ListenerPair listenerPair(const char* address = "127.0.0.1")
{
    ListenerPair pair;
    pair.listener = std::make_shared<TCPListener>(0);
    pair.client = TCPSocket::connect(addr(address), pair.listener->port(), 5);
    pair.server = pair.listener->accept();
    EXPECT_NE(pair.server, nullptr);
    return pair;
}

// The descriptors this process has open now.
inline std::set<int> openDescriptors()
{
    std::set<int> fds;
    struct CloseDir
    {
        void operator()(DIR* d) const { ::closedir(d); }
    };
    const std::unique_ptr<DIR, CloseDir> dir(::opendir("/proc/self/fd"));
    if (!dir) {
        ADD_FAILURE() << "cannot list /proc/self/fd";
        return fds;
    }
    const int own = ::dirfd(dir.get());
    while (const dirent* entry = ::readdir(dir.get())) {
        if (entry->d_name[0] != '.' && std::stoi(entry->d_name) != own) {
            fds.insert(std::stoi(entry->d_name));
        }
    }
    return fds;
}

// A loopback port whose listen queue is already full, so the system drops
// every further connection attempt without an answer: a peer that never
// answers, without a packet leaving loopback.
class SilentPort
{
public:
    SilentPort() : m_fd(::socket(AF_INET, SOCK_STREAM, 0))
    {
        const SocketAddress any = IPAddr::v4(127, 0, 0, 1).socketAddress(0);
        sockaddr_storage bound{};
        socklen_t length = sizeof bound;
        if (m_fd.get() < 0 || ::bind(m_fd.get(), any.get(), any.length) != 0 ||
            ::listen(m_fd.get(), 0) != 0 ||
            ::getsockname(m_fd.get(), reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
            ADD_FAILURE() << "cannot make the silent port";
            return;
        }
        m_port = IPAddr::from(bound)->port;
        // A backlog of 0 holds one finished connection; this one fills it.
        m_filler = TCPSocket::connect(IPAddr::v4(127, 0, 0, 1), m_port, 5);
    }

    std::uint16_t port() const { return m_port; }

private:
    UniqueFd m_fd;
    std::uint16_t m_port = 0;
    std::shared_ptr<TCPSocket> m_filler;
};

}  // namespace kit::test
