// TCPSocket::connect: a connect that a time-out or a stop ends, on a
// non-blocking descriptor that becomes the socket's once connected.

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <memory>

#include "kit/Net/AwaitSocket.hpp"
#include "kit/Net/TCPSocket.hpp"
#include "kit/Util/TollivaneError.hpp"
#include "kit/Util/UniqueFd.hpp"

namespace kit {

std::shared_ptr<TCPSocket> TCPSocket::connect(const IPAddr& address, std::uint16_t port,
                                              double timeout, std::stop_token stop)
{
    if (stop.stop_requested()) {
        throw TollivaneError::cancelled();
    }
    const int family = address.isV4() ? AF_INET : AF_INET6;
    UniqueFd fd(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP));
    if (fd.get() < 0) {
        throw TollivaneError::io("socket", errno);
    }
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK) < 0) {
        throw TollivaneError::io("fcntl", errno);
    }

    const SocketAddress target = address.socketAddress(port);
    if (::connect(fd.get(), target.get(), target.length) != 0) {
        if (errno != EINPROGRESS) {
            throw TollivaneError::io("connect", errno);
        }
        // An infinite time-out waits as long as the system tries (its SYN
        // retries); not a number counts as 0.
        const double deadline =
            std::isnan(timeout) ? socketSeconds() : socketSeconds() + std::max(0.0, timeout);
        const SocketReady ready = awaitSocket(fd.get(), POLLOUT, deadline, stop);
        if (ready == SocketReady::timedOut) {
            throw TollivaneError::timeout();
        }
        // The socket closes on the way out.
        if (ready == SocketReady::stopped) {
            throw TollivaneError::cancelled();
        }
        const int pollError = errno;
        int soError = 0;
        socklen_t length = sizeof soError;
        if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &soError, &length) != 0) {
            soError = errno;
        }
        if (soError != 0) {
            throw TollivaneError::io("connect", soError);
        }
        if (ready == SocketReady::failed) {
            throw TollivaneError::io("connect", pollError);
        }
    }
    if (::fcntl(fd.get(), F_SETFL, flags) < 0) {
        throw TollivaneError::io("fcntl", errno);
    }
    return std::make_shared<TCPSocket>(fd.release());
}

}  // namespace kit
