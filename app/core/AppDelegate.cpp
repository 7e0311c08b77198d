#include "app/core/AppDelegate.hpp"

#include <utility>

#include "kit/Util/MainExecutor.hpp"

#include "app/core/AppServices.hpp"
#include "app/core/AppWindows.hpp"

namespace app {

std::shared_ptr<AppDelegate> AppDelegate::create(LaunchSwitches switches,
                                                 std::shared_ptr<kit::MainExecutor> executor,
                                                 AppPlatform& platform, AppServices& services)
{
    return std::shared_ptr<AppDelegate>(
        new AppDelegate(std::move(switches), std::move(executor), platform, services));
}

AppDelegate::AppDelegate(LaunchSwitches switches, std::shared_ptr<kit::MainExecutor> executor,
                         AppPlatform& platform, AppServices& services)
    : m_switches(switches),
      m_platform(platform),
      m_services(services),
      m_testModes(TestModes::create(std::move(switches), std::move(executor), platform, services))
{}

void AppDelegate::didFinishLaunching()
{
    m_services.installViewerHook();
    if (m_switches.has(launch::kDemo)) {
        m_services.startDemo();
    }
    m_testModes->arm();
}

void AppDelegate::windowWillClose(std::string_view identifier)
{
    if (identifier.starts_with(window::kMainId)) {
        m_testModes->mainWindowClosing();
        m_platform.terminate();
    }
}

void AppDelegate::willTerminate()
{
    m_services.stopBackgroundWork();
    for (const auto& viewer : m_services.viewers()) {
        viewer->logClosed(kQuitReason);
        viewer->tearDown();
    }
    m_services.waitForTransfers(kTransferWait);
    m_services.waitForSettingsSaves(kSaveWait);
    if (const auto line = m_testModes->quitLine()) {
        m_platform.printLine(*line);
    }
}

}  // namespace app
