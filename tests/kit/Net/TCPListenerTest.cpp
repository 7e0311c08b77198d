#include <errno.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <latch>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Net/TCPListener.hpp"
#include "kit/Util/MonotonicClock.hpp"
#include "kit/Util/TollivaneError.hpp"

#include "tests/support/Net/LoopbackSockets.hpp"

namespace kit {
namespace {

using test::addr;

TEST(TCPListener, PortZeroGetsAFreePortThatAcceptsBothFamilies)
{
    TCPListener listener(0);
    ASSERT_NE(listener.port(), 0);
    for (const char* client : {"127.0.0.1", "::1", "::ffff:127.0.0.1"}) {
        SCOPED_TRACE(client);
        const auto connected = TCPSocket::connect(addr(client), listener.port(), 5);
        const auto accepted = listener.accept();
        ASSERT_NE(accepted, nullptr);
        connected->write(Bytes{7});
        EXPECT_EQ(accepted->read(1), Bytes{7});
        EXPECT_EQ(accepted->remoteEndpoint()->address.unmapped(), addr(client).unmapped());
    }
}

TEST(TCPListener, BoundToOneAddressTakesCallersThereOnly)
{
    TCPListener listener(addr("127.0.0.1"), 0);
    ASSERT_NE(listener.port(), 0);
    const auto connected = TCPSocket::connect(addr("127.0.0.1"), listener.port(), 5);
    const auto accepted = listener.accept();
    ASSERT_NE(accepted, nullptr);
    EXPECT_EQ(accepted->localAddress(), addr("127.0.0.1"));
    // The IPv6 loopback is another address: nothing listens there.
    EXPECT_THROW(TCPSocket::connect(addr("::1"), listener.port(), 5), TollivaneError);
}

TEST(TCPListener, PortInUse)
{
    TCPListener first(0);
    try {
        TCPListener second(first.port());
        FAIL() << "a second listener took port " << first.port();
    } catch (const TollivaneError& e) {
        EXPECT_EQ(e, TollivaneError::io("bind", EADDRINUSE));
    }
}

TEST(TCPListener, CloseEndsAWaitingAcceptPromptly)
{
    auto listener = std::make_shared<TCPListener>(0);
    const std::uint16_t port = listener->port();
    std::latch started(1);
    std::optional<std::shared_ptr<TCPSocket>> result;
    std::thread accepting([&] {
        started.count_down();
        result = listener->accept();
    });
    started.wait();
    const auto start = std::chrono::steady_clock::now();
    listener->close();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    accepting.join();
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, nullptr);
    // One poll pass of 200 ms at most, with room for a loaded machine.
    EXPECT_LT(took.count(), 1.0);

    EXPECT_EQ(listener->accept(), nullptr);
    listener->close();
    // The descriptor is really closed: the port can be listened on again.
    EXPECT_NO_THROW(TCPListener again(port));
}

// Lowers the descriptor limit to what is open now and fills every free number
// below it, so the next accept fails with EMFILE; undone on destruction.
class DescriptorsExhausted
{
public:
    DescriptorsExhausted()
    {
        ::getrlimit(RLIMIT_NOFILE, &m_saved);
        const auto open = test::openDescriptors();
        rlimit lowered = m_saved;
        lowered.rlim_cur = static_cast<rlim_t>(*open.rbegin() + 1);
        EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
        for (int fd = ::dup(0); fd >= 0; fd = ::dup(0)) {
            m_fillers.push_back(fd);
        }
        EXPECT_EQ(errno, EMFILE);
    }
    ~DescriptorsExhausted()
    {
        for (const int fd : m_fillers) {
            ::close(fd);
        }
        ::setrlimit(RLIMIT_NOFILE, &m_saved);
    }

private:
    rlimit m_saved{};
    std::vector<int> m_fillers;
};

TEST(TCPListener, RestsAfterAFailingAcceptInsteadOfSpinning)
{
    for (const bool closeWhileResting : {false, true}) {
        SCOPED_TRACE(closeWhileResting ? "closed while resting" : "recovers");
        auto clock = std::make_shared<ManualClock>();
        TCPListener listener(0, clock);
        const auto client = TCPSocket::connect(addr("127.0.0.1"), listener.port(), 5);
        std::shared_ptr<TCPSocket> accepted;
        // The thread starts before the descriptors run out: starting one may
        // need a descriptor of its own in the sanitizers.
        std::latch go(1);
        std::thread accepting([&] {
            go.wait();
            accepted = listener.accept();
        });
        // The undefined-behaviour checker needs descriptors to look up a
        // type it has not seen yet; let it see the clock's and the timed
        // stop-token wait's beforehand (ctest runs this test alone, so no
        // earlier test has shown them).
        static_cast<MonotonicClock&>(*clock).now();
        {
            std::mutex mutex;
            std::condition_variable_any cv;
            std::stop_source source;
            std::unique_lock lock(mutex);
            cv.wait_for(lock, source.get_token(), std::chrono::milliseconds(1),
                        [] { return false; });
        }
        bool rested = false;
        {
            DescriptorsExhausted full;
            go.count_down();
            // The failed accept waits on the clock rather than looping at once.
            // Nothing is reported while no descriptor is free.
            rested = clock->awaitWaiters(1);
        }
        if (closeWhileResting || !rested) {
            listener.close();
        } else {
            clock->advance(0.2);
        }
        accepting.join();
        EXPECT_TRUE(rested);
        EXPECT_EQ(accepted != nullptr, !closeWhileResting);
    }
}

TEST(TCPListener, ManyConnectionsLeaveNoDescriptorBehind)
{
    const auto before = test::openDescriptors();
    {
        TCPListener listener(0);
        for (int i = 0; i < 500; ++i) {
            const auto client =
                TCPSocket::connect(addr(i % 2 ? "::1" : "127.0.0.1"), listener.port(), 5);
            const auto server = listener.accept();
            ASSERT_NE(server, nullptr);
            if (i % 3 == 0) {
                client->release();
            }
        }
        // Failed connects close their descriptor too.
        const std::uint16_t closedPort = [] {
            TCPListener gone(0);
            return gone.port();
        }();
        for (int i = 0; i < 20; ++i) {
            EXPECT_THROW(TCPSocket::connect(addr("127.0.0.1"), closedPort, 5), TollivaneError);
        }
        test::SilentPort silent;
        EXPECT_THROW(TCPSocket::connect(addr("127.0.0.1"), silent.port(), 0), TollivaneError);
    }
    EXPECT_EQ(test::openDescriptors(), before);
}

}  // namespace
}  // namespace kit
