/*
 * Carries out the delegate's launch, window-closing and shut-down steps over the environment it is
 * built with, calling the services, the platform and the test modes in a fixed order.
 */
#include "app/core/AppDelegate.hpp"

#include <utility>

#include "kit/Util/MainExecutor.hpp"

#include "app/core/AppServices.hpp"

namespace app {

std::shared_ptr<AppDelegate> AppDelegate::create(LaunchSwitches switches,
                                                 std::shared_ptr<kit::MainExecutor> executor,
                                                 AppPlatform& platform, AppServices& services)
{
    // The constructor is private, so std::make_shared cannot reach it; the shared pointer is built
    // from new instead.
    return std::shared_ptr<AppDelegate>(new AppDelegate(
        AppEnvironment{std::move(switches), std::move(executor), platform, services}));
}

void AppDelegate::started()
{
    m_app.services.installViewerHook();
    if (m_app.switches.has(launch::kDemo)) {
        m_app.services.startDemo();
    }
    m_testModes.arm();
}

void AppDelegate::windowClosing(window::Role role)
{
    if (role == window::Role::main) {
        m_testModes.mainWindowClosing();
        m_app.platform.terminate();
    }
}

void AppDelegate::aboutToQuit()
{
    m_app.services.stopBackgroundWork();
    // viewers() hands out a snapshot, so tearing each viewer down inside the loop does not change
    // the list being walked.
    for (const auto& viewer : m_app.services.viewers()) {
        viewer->logClosed(kQuitReason);
        viewer->tearDown();
    }
    m_app.services.waitForTransfers(kTransferWait);
    m_app.services.waitForSettingsSaves(kSaveWait);
    if (const auto line = m_testModes.quitLine()) {
        m_app.platform.printLine(*line);
    }
}

}  // namespace app
