#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "kit/Link/Connection.hpp"

#include "tests/kit/Link/ConnectionTestSupport.hpp"
#include "tests/support/Util/WaitBudget.hpp"

namespace kit {
namespace {

using namespace test;  // NOLINT(google-build-using-namespace)

std::size_t entries(const char* folder)
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) {
        ++count;
    }
    return count;
}

// How many of this process's threads carry `name` (as Linux keeps it, cut to
// 15 bytes).
int threadsNamed(const std::string& name)
{
    int count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        if (std::getline(comm, line) && line == name) {
            ++count;
        }
    }
    return count;
}

// One connection's life over a fresh socket pair, ended one of three ways.
void openAndClose(int way)
{
    LoopbackPair pair;
    auto viewer = Connection::start(pair.takeClient(), Connection::Role::viewer);
    auto host = Connection::start(pair.takeServer(), Connection::Role::host);
    // Signed in one way, so the viewer's reader reads on past record 0.
    const SymmetricKey key = makeKey(4);
    host->send(kChallenge, {1});
    host->enableSendEncryption(key);
    host->send(kAuthResult, {0});
    viewer->enableReceiveEncryption(key);
    viewer->beginSession();
    EXPECT_EQ(viewer->receive(), (RawMessage{kChallenge, {1}}));
    EXPECT_EQ(viewer->receive(), (RawMessage{kAuthResult, {0}}));
    switch (way % 3) {
        case 0:
            viewer->close();
            host->close();
            break;
        case 1:
            // The host's end goes on alone until it reads the end of the stream.
            viewer->flushAndClose("bye");
            break;
        default:
            host->close();
            EXPECT_EQ(viewer->receive(), std::nullopt);
            break;
    }
}

TEST(ConnectionLifetimeTest, ThreadsAndDescriptorsEndWithTheConnection)
{
    {
        LoopbackPair pair;
        auto connection = Connection::start(pair.takeClient(), Connection::Role::viewer);
        // Each thread names itself as it starts.
        EXPECT_TRUE(eventually([] {
            return threadsNamed("Tollivane reade") >= 1 && threadsNamed("Tollivane write") >= 1;
        }));
        connection->close();
    }
    openAndClose(0);
    // Connections of earlier tests may still be ending.
    ASSERT_TRUE(eventually([] {
        return threadsNamed("Tollivane reade") == 0 && threadsNamed("Tollivane write") == 0;
    }));
    const std::size_t descriptors = entries("/proc/self/fd");
    const std::size_t threads = entries("/proc/self/task");

    for (int i = 0; i < 200; ++i) {
        openAndClose(i);
    }
    // A connection's last thread may let itself go rather than be joined, so
    // its exit is seen a moment later.
    EXPECT_TRUE(eventually([&] {
        // Not more than before: something unrelated may have closed since.
        return entries("/proc/self/fd") <= descriptors && entries("/proc/self/task") <= threads;
    })) << entries("/proc/self/fd")
        << " descriptors (was " << descriptors << "), " << entries("/proc/self/task")
        << " threads (was " << threads << ")";
}

TEST(ConnectionLifetimeTest, ThreadsCountAsEndedOnlyAfterTheConnectionClosed)
{
    ASSERT_TRUE(Connection::awaitAllThreadsEnded(test::kWaitBudget));
    std::weak_ptr<Connection> gone;
    {
        LoopbackPair pair;
        auto connection = Connection::start(pair.takeClient(), Connection::Role::viewer);
        gone = connection;
        EXPECT_FALSE(Connection::awaitAllThreadsEnded(0));
        connection->close();
    }
    EXPECT_TRUE(Connection::awaitAllThreadsEnded(test::kWaitBudget));
    // By then the threads have let go of the connection.
    EXPECT_TRUE(gone.expired());
}

}  // namespace
}  // namespace kit
