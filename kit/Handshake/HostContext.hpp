#pragma once

#include <memory>

#include "kit/Handshake/AbuseLimits.hpp"
#include "kit/Handshake/ApprovalGate.hpp"
#include "kit/Store/SettingsStore.hpp"
#include "kit/Util/MonotonicClock.hpp"

namespace kit {

// What the host sign-ins of one listener share. Copied into each connection's
// thread; the objects inside are shared and guard themselves.
struct HostContext
{
    std::shared_ptr<SettingsStore> store;
    std::shared_ptr<AbuseLimits> limits;
    std::shared_ptr<ApprovalGate> approval;
    // Times the pause after a wrong password and the listener's watchdog.
    std::shared_ptr<MonotonicClock> clock = SystemClock::shared();
};

}  // namespace kit
