#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Net/AwaitSocket.hpp"
#include "kit/Net/TCPSocket.hpp"
#include "kit/Util/TollivaneError.hpp"

#include "tests/support/Net/AddressText.hpp"
#include "tests/support/Net/ConnectingSockets.hpp"
#include "tests/support/Net/LoopbackSockets.hpp"
#include "tests/support/Util/WaitBudget.hpp"

namespace kit {
namespace {

using test::addr;

// The error `work` throws, or nothing.
template <class F>
std::optional<TollivaneError> errorOf(F&& work)
{
    try {
        work();
    } catch (const TollivaneError& e) {
        return e;
    }
    return std::nullopt;
}

Bytes pattern(std::size_t n)
{
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) {
        b[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    return b;
}

TEST(TCPSocket, ReadsExactlyAcrossWrites)
{
    auto pair = test::listenerPair();
    EXPECT_TRUE(pair.client->read(0).empty());
    const Bytes sent = pattern(300000);
    std::thread writer([&] {
        // In pieces, so reads see partial arrivals.
        for (std::size_t at = 0; at < sent.size(); at += 7000) {
            pair.server->write(
                ByteView(sent).subspan(at, std::min<std::size_t>(7000, sent.size() - at)));
        }
    });
    const Bytes first = pair.client->read(5);
    const Bytes rest = pair.client->read(sent.size() - 5);
    writer.join();
    EXPECT_EQ(first, Bytes(sent.begin(), sent.begin() + 5));
    EXPECT_EQ(rest, Bytes(sent.begin() + 5, sent.end()));
}

TEST(TCPSocket, EndOfStreamBeforeOrInsideARead)
{
    struct Case
    {
        const char* name;
        std::size_t sent;
        TollivaneError expected;
    };
    const Case cases[] = {
        {"clean close", 0, TollivaneError::closed()},
        {"three of five bytes", 3, TollivaneError::cutShort()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto pair = test::listenerPair();
        pair.server->write(pattern(c.sent));
        pair.server->release();
        const auto error = errorOf([&] { pair.client->read(5); });
        ASSERT_TRUE(error);
        EXPECT_EQ(*error, c.expected);
        EXPECT_FALSE(error->hasReason());
    }
}

TEST(TCPSocket, SkipsAcrossChunksAndStopsAtTheEnd)
{
    auto pair = test::listenerPair();
    const Bytes sent = pattern(200003);
    pair.server->write(sent);
    pair.client->skip(0);
    pair.client->skip(-4);
    pair.client->skip(200000);
    EXPECT_EQ(pair.client->read(3), Bytes(sent.end() - 3, sent.end()));

    // A stream that ends inside a skip is cut short, as a read would be.
    pair.server->write(pattern(70000));
    pair.server->shutdownWrite();
    const auto error = errorOf([&] { pair.client->skip(65536 + 10000); });
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, TollivaneError::cutShort());
}

TEST(TCPSocket, ReceiveTimeout)
{
    auto pair = test::listenerPair();
    pair.client->setReceiveTimeout(0.3);
    const auto error = errorOf([&] { pair.client->read(1); });
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, TollivaneError::timeout());

    // 0 turns the time-out off again: the read waits for the byte.
    pair.client->setReceiveTimeout(0);
    std::thread late([&] { pair.server->write(Bytes{42}); });
    EXPECT_EQ(pair.client->read(1), Bytes{42});
    late.join();
}

// A read until a deadline gives up quietly when it passes (at once when it
// has passed already) and takes what came before it; a deadline that is not
// a number is the caller's fault, not a wait of no time over and over.
TEST(TCPSocket, ReadsUntilADeadline)
{
    auto pair = test::listenerPair();
    std::vector<std::uint8_t> buffer(16);
    EXPECT_EQ(pair.client->receiveSomeBefore(buffer, {}, 0), std::nullopt);
    EXPECT_EQ(pair.client->receiveSomeBefore(buffer, {}, socketSeconds() + 0.05), std::nullopt);
    EXPECT_THROW((void)pair.client->receiveSomeBefore(buffer, {}, std::nan("")),
                 std::invalid_argument);
    pair.server->write(Bytes{1, 2, 3});
    EXPECT_EQ(pair.client->receiveSomeBefore(buffer, {}, std::numeric_limits<double>::infinity()),
              3U);
}

TEST(TCPSocket, ShutdownEndsABlockedRead)
{
    auto pair = test::listenerPair();
    std::optional<TollivaneError> error;
    std::thread reader([&] { error = errorOf([&] { pair.client->read(1); }); });
    pair.client->shutdown();
    reader.join();
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, TollivaneError::closed());
}

TEST(TCPSocket, WritingToAGonePeerFailsWithoutASignal)
{
    auto pair = test::listenerPair();
    pair.server->release();
    // The first write may still be taken; the peer's reset fails a later one.
    // A signal would end the test process here.
    std::optional<TollivaneError> error;
    for (int i = 0; i < 100 && !error; ++i) {
        error = errorOf([&] { pair.client->write(pattern(1000)); });
    }
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), TollivaneError::Kind::io);
    EXPECT_EQ(error->detail(), "send");
    EXPECT_TRUE(error->errorNumber() == EPIPE || error->errorNumber() == ECONNRESET)
        << error->what();
}

// Loopback delivers asynchronously on some systems; the check itself never
// blocks, so ask until it turns or a generous deadline passes.
bool becomesPeerClosed(TCPSocket& socket)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!socket.peerClosed()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

TEST(TCPSocket, PeerClosed)
{
    auto pair = test::listenerPair();
    EXPECT_FALSE(pair.client->peerClosed());
    // Data still unread ahead of the end of stream is not an end yet.
    pair.server->write(Bytes{1, 2});
    pair.server->shutdownWrite();
    EXPECT_FALSE(pair.client->peerClosed());
    EXPECT_EQ(pair.client->read(2), (Bytes{1, 2}));
    EXPECT_TRUE(becomesPeerClosed(*pair.client));

    auto other = test::listenerPair();
    other.server->release();
    EXPECT_TRUE(becomesPeerClosed(*other.client));
}

TEST(TCPSocket, ReleasedSocketIsInertAndClosesOnce)
{
    auto pair = test::listenerPair();
    pair.client->release();
    EXPECT_TRUE(pair.client->peerClosed());
    EXPECT_FALSE(pair.client->localAddress());
    EXPECT_FALSE(pair.client->remoteEndpoint());

    // The freed descriptor number goes to the next open; a second release, a
    // shutdown or a time-out must not touch that new file.
    int pipeFds[2];
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    pair.client->release();
    pair.client->shutdown();
    pair.client->shutdownWrite();
    pair.client->setReceiveTimeout(1.5);
    EXPECT_NE(::fcntl(pipeFds[0], F_GETFD), -1);
    EXPECT_NE(::fcntl(pipeFds[1], F_GETFD), -1);
    ASSERT_EQ(::write(pipeFds[1], "x", 1), 1);
    char c = 0;
    EXPECT_EQ(::read(pipeFds[0], &c, 1), 1);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
}

TEST(TCPSocket, ReportsBothEnds)
{
    for (const char* address : {"127.0.0.1", "::1"}) {
        SCOPED_TRACE(address);
        auto pair = test::listenerPair(address);
        const auto clientRemote = pair.client->remoteEndpoint();
        ASSERT_TRUE(clientRemote);
        EXPECT_EQ(clientRemote->address, addr(address));
        EXPECT_EQ(clientRemote->port, pair.listener->port());

        const auto serverRemote = pair.server->remoteEndpoint();
        const auto clientLocal = pair.client->localAddress();
        ASSERT_TRUE(serverRemote && clientLocal);
        // The dual-stack listener sees an IPv4 client as IPv4-mapped.
        EXPECT_EQ(serverRemote->address.unmapped(), *clientLocal);
        EXPECT_EQ(pair.server->localAddress()->unmapped(), addr(address));
    }
}

TEST(TCPSocket, ConnectToAClosedPortIsRefused)
{
    std::uint16_t port = 0;
    {
        TCPListener gone(0);
        port = gone.port();
    }
    const auto error = errorOf([&] { TCPSocket::connect(addr("127.0.0.1"), port, 5); });
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, TollivaneError::io("connect", ECONNREFUSED));
    EXPECT_STREQ(error->what(), "connect failed: Connection refused");
}

TEST(TCPSocket, ConnectThatIsNeverAnsweredTimesOut)
{
    test::SilentPort silent;
    for (const double timeout : {0.3, 0.0}) {
        SCOPED_TRACE(timeout);
        const auto start = std::chrono::steady_clock::now();
        const auto error =
            errorOf([&] { TCPSocket::connect(addr("127.0.0.1"), silent.port(), timeout); });
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        ASSERT_TRUE(error);
        EXPECT_EQ(*error, TollivaneError::timeout());
        EXPECT_GE(took.count(), timeout - 0.01);
        // The system's own retries (a second or more) never decide it.
        EXPECT_LT(took.count(), timeout + 0.9);
    }
}

TEST(TCPSocket, AStoppedConnectEndsAsCancelledAndClosesItsSocket)
{
    test::SilentPort silent;
    const auto before = test::openDescriptors();
    for (const bool whileWaiting : {false, true}) {
        SCOPED_TRACE(whileWaiting ? "stopped while waiting for the answer" : "stopped before");
        std::stop_source stop;
        if (!whileWaiting) {
            stop.request_stop();
        }
        std::optional<TollivaneError> error;
        std::thread connecting([&] {
            // Only the stop can end it before the test gives up: a wait
            // that missed the stop would end in timeout.
            error = errorOf([&] {
                TCPSocket::connect(addr("127.0.0.1"), silent.port(), test::kWaitBudget,
                                   stop.get_token());
            });
        });
        if (whileWaiting) {
            const bool waiting = test::awaitConnecting(silent.port());
            stop.request_stop();
            EXPECT_TRUE(waiting);
        }
        connecting.join();
        ASSERT_TRUE(error);
        EXPECT_EQ(*error, TollivaneError::cancelled());
        EXPECT_EQ(test::connectingTo(silent.port()), 0);
        EXPECT_EQ(test::openDescriptors(), before);
    }
}

TEST(TCPSocket, DescriptorsAreCloseOnExec)
{
    const auto before = test::openDescriptors();
    auto pair = test::listenerPair("::1");
    const auto after = test::openDescriptors();
    int fresh = 0;
    for (const int fd : after) {
        if (before.count(fd) == 0) {
            ++fresh;
            EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << fd;
        }
    }
    EXPECT_EQ(fresh, 3);  // listener, client, server
}

}  // namespace
}  // namespace kit
