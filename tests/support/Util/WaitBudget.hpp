#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace kit::test {

// How long a test waits in real time for something that happens on a real
// thread or socket. The work itself takes milliseconds; the budget lies far
// beyond what a loaded machine can stretch that to, so only a fault reaches
// it, and a broken test still ends instead of hanging.
inline constexpr double kWaitBudget = 60;
inline constexpr std::chrono::seconds kWaitBudgetDuration{60};

// For states that only the kernel knows and nothing signals (bytes left
// unread in a socket, a thread that has exited): looks again every
// millisecond, for at most the wait budget of real time.
inline bool eventually(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + kWaitBudgetDuration;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace kit::test
