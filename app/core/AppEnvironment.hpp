#pragma once

#include <memory>

#include "app/core/AppPlatform.hpp"
#include "app/core/LaunchSwitches.hpp"

namespace kit {
class MainExecutor;
}

namespace app {

class AppServices;

// What the application's delegate and the test modes it builds act on: the
// launch switches, the main thread, the window system and the process, and
// the services. The platform and the services outlive both.
struct AppEnvironment
{
    LaunchSwitches switches;
    std::shared_ptr<kit::MainExecutor> executor;
    AppPlatform& platform;
    AppServices& services;
};

}  // namespace app
