/*
 * Checks receiveDatagram against real loopback UDP sockets. boundSocket opens and binds each end
 * on a port the kernel picks, and a sender writes five bytes. The test then compares the
 * receiver's result for payload, source endpoint, destination address and kernel timestamp.
 * Whether the destination and time are present depends only on the socket options turned on, and a
 * buffer smaller than the datagram shows how the payload is cut.
 */
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Net/DatagramReceive.hpp"
#include "kit/Util/Bytes.hpp"
#include "kit/Util/UniqueFd.hpp"

namespace kit {
namespace {

// A UDP socket bound to a free loopback port, with the given options on.
UniqueFd boundSocket(bool pktinfo, bool timestamps, std::uint16_t& port)
{
    // Non-blocking, so the final receive on an empty queue returns at once instead of hanging the
    // test.
    UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    const int on = 1;
    if (pktinfo) {
        EXPECT_EQ(::setsockopt(fd.get(), IPPROTO_IP, IP_PKTINFO, &on, sizeof on), 0);
    }
    if (timestamps) {
        EXPECT_EQ(::setsockopt(fd.get(), SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on), 0);
    }
    // Port 0 lets the kernel choose a free port; getsockname below reads back which one it chose.
    const SocketAddress local = IPAddr::v4(127, 0, 0, 1).socketAddress(0);
    EXPECT_EQ(::bind(fd.get(), local.get(), local.length), 0);
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&bound), &length);
    port = IPAddr::from(bound)->port;
    return fd;
}

// Wall-clock time, since SO_TIMESTAMPNS stamps datagrams on CLOCK_REALTIME; a monotonic reading
// would not be comparable with them.
std::chrono::nanoseconds realtimeNow()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

TEST(DatagramReceive, TellsSourceDestinationAndTimeAsTheSocketAsks)
{
    struct Case
    {
        bool pktinfo;
        bool timestamps;
        std::size_t buffer;  // shorter than the datagram: cut to it
    };
    // The last case turns both options on with a three-byte buffer: five bytes are sent, so the
    // size must be min(3, 5) = 3 and only the first three bytes are compared.
    for (const Case c : {Case{false, false, 64}, Case{true, false, 64}, Case{false, true, 64},
                         Case{true, true, 64}, Case{true, true, 3}}) {
        SCOPED_TRACE(testing::Message() << "pktinfo " << c.pktinfo << ", timestamps "
                                        << c.timestamps << ", buffer " << c.buffer);
        std::uint16_t receiverPort = 0;
        std::uint16_t senderPort = 0;
        const UniqueFd receiver = boundSocket(c.pktinfo, c.timestamps, receiverPort);
        const UniqueFd sender = boundSocket(false, false, senderPort);
        const Bytes sent = {'h', 'e', 'l', 'l', 'o'};
        const SocketAddress to = IPAddr::v4(127, 0, 0, 1).socketAddress(receiverPort);
        const auto before = realtimeNow();
        ASSERT_EQ(::sendto(sender.get(), sent.data(), sent.size(), 0, to.get(), to.length),
                  static_cast<ssize_t>(sent.size()));

        Bytes buffer(c.buffer);
        const auto received = receiveDatagram(receiver.get(), buffer);
        ASSERT_TRUE(received);
        EXPECT_EQ(received->size, std::min(c.buffer, sent.size()));
        EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + static_cast<long>(received->size)),
                  Bytes(sent.begin(), sent.begin() + static_cast<long>(received->size)));
        EXPECT_EQ(received->source.address, IPAddr::v4(127, 0, 0, 1));
        EXPECT_EQ(received->source.port, senderPort);
        EXPECT_EQ(received->destination,
                  c.pktinfo ? std::optional(IPAddr::v4(127, 0, 0, 1)) : std::nullopt);
        ASSERT_EQ(received->receivedAt.has_value(), c.timestamps);
        if (c.timestamps) {
            // One second of slack on each side absorbs scheduling delay between taking the time,
            // sending and receiving.
            EXPECT_GE(*received->receivedAt, before - std::chrono::seconds(1));
            EXPECT_LE(*received->receivedAt, realtimeNow() + std::chrono::seconds(1));
        }
        // Nothing more waiting: nothing, not a stale datagram.
        EXPECT_FALSE(receiveDatagram(receiver.get(), buffer));
    }
}

}  // namespace
}  // namespace kit
