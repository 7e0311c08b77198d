#pragma once

#include "tests/support/Util/WaitBudget.hpp"

namespace app::test {

// The wait budget in whole milliseconds, as QTest::qWaitFor takes it.
inline constexpr int kWaitBudgetMs = static_cast<int>(kit::test::kWaitBudget * 1000);

}  // namespace app::test
