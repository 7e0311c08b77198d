#pragma once

// Header-only: for test programs that link kit::net.

#include <gtest/gtest.h>

#include "kit/Link/Connection.hpp"

#include "tests/support/Util/WaitBudget.hpp"

namespace kit::test {

// Lets the connections' threads end before the test program exits: a thread
// still ending when the exit starts would lose what OpenSSL keeps for it, and
// the leak checker would report it. Programs whose tests are not about the
// connection itself only wait; the connection tests also check.
class ConnectionThreadsSettle : public ::testing::Environment
{
public:
    void TearDown() override { (void)Connection::awaitAllThreadsEnded(test::kWaitBudget); }
};
inline ::testing::Environment* const kConnectionThreadsSettle =
    ::testing::AddGlobalTestEnvironment(new ConnectionThreadsSettle);

}  // namespace kit::test
