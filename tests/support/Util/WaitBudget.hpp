#pragma once

#include <chrono>

namespace kit::test {

// How long a test waits in real time for something that happens on a real
// thread or socket. The work itself takes milliseconds; the budget lies far
// beyond what a loaded machine can stretch that to, so only a fault reaches
// it, and a broken test still ends instead of hanging.
inline constexpr double kWaitBudget = 60;
inline constexpr std::chrono::seconds kWaitBudgetDuration{60};

}  // namespace kit::test
