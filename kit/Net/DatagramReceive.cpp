/*
 * Reads one datagram with recvmsg and turns the kernel's source address into an IPEndpoint,
 * unmapping IPv4-mapped sources. It then walks the ancillary control messages for the packet's
 * destination (IP_PKTINFO) and its receive time (SCM_TIMESTAMPNS). The template helper copies a
 * message's data out only when it fits both the message's own length and the control buffer. The
 * optional fields of the returned ReceivedDatagram stay empty when no such message arrived.
 */
#include "kit/Net/DatagramReceive.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <ctime>

namespace kit {

namespace {

// Copies the control message's data into `value` when the message is at
// least that long and its data lies inside the control bytes: the bytes come
// from the kernel, but a length that runs past them is never trusted.
template <class T>
bool controlData(const msghdr& message, const cmsghdr& control, T& value)
{
    const auto* end =
        static_cast<const unsigned char*>(message.msg_control) + message.msg_controllen;
    // CMSG_DATA may not be aligned for T, so the bytes are copied with memcpy rather than read
    // through a cast.
    const unsigned char* data = CMSG_DATA(&control);
    if (control.cmsg_len < CMSG_LEN(sizeof(T)) ||
        static_cast<std::size_t>(end - data) < sizeof(T)) {
        return false;
    }
    std::memcpy(&value, data, sizeof(T));
    return true;
}

}  // namespace

std::optional<ReceivedDatagram> receiveDatagram(int socket, std::span<std::uint8_t> buffer)
{
    sockaddr_storage source{};
    // Room for one message of each kind; alignas lets CMSG_FIRSTHDR return an aligned header.
    alignas(cmsghdr) unsigned char
        control[CMSG_SPACE(sizeof(in_pktinfo)) + CMSG_SPACE(sizeof(timespec))];
    iovec part{buffer.data(), buffer.size()};
    msghdr message{};
    message.msg_name = &source;
    message.msg_namelen = sizeof source;
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t got = ::recvmsg(socket, &message, 0);
    if (got < 0) {
        return std::nullopt;
    }
    auto from = IPAddr::from(source);
    if (!from) {
        return std::nullopt;
    }
    // A dual-stack IPv6 socket reports IPv4 peers as ::ffff:a.b.c.d; unmapping makes them compare
    // equal to plain IPv4 addresses.
    from->address = from->address.unmapped();
    // std::min keeps size within the buffer whatever recvmsg reports.
    ReceivedDatagram received{std::min(static_cast<std::size_t>(got), buffer.size()), *from,
                              std::nullopt, std::nullopt};
    // recvmsg rewrites msg_controllen to the bytes it filled, so zero means the socket sent no
    // control messages.
    if (message.msg_controllen == 0) {
        return received;
    }
    for (const cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr;
         c = CMSG_NXTHDR(&message, const_cast<cmsghdr*>(c))) {
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
            in_pktinfo info{};
            // Only the first IP_PKTINFO counts; ipi_addr is the header's destination, and ntohl
            // gives v4() its host-order value.
            if (!received.destination && controlData(message, *c, info)) {
                received.destination = IPAddr::v4(ntohl(info.ipi_addr.s_addr));
            }
        } else if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
            timespec stamp{};
            if (controlData(message, *c, stamp)) {
                // A later timestamp message overwrites an earlier one. For example, tv_sec 2 and
                // tv_nsec 500 give 2000000500 ns.
                received.receivedAt =
                    std::chrono::seconds(stamp.tv_sec) + std::chrono::nanoseconds(stamp.tv_nsec);
            }
        }
    }
    return received;
}

}  // namespace kit
