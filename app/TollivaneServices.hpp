#pragma once

#include <memory>

#include "app/core/AppServices.hpp"

namespace kit {
class SettingsStore;
}

namespace app {

// The program's services for the application delegate, over the process's
// settings store. These are the seams the rest of the application plugs into:
//   installViewerHook  the main window's model gets the hook that makes a
//                      viewer window of each signed-in session;
//   startDemo          the built-in demo host (--demo);
//   stopDiscovery      the model's discovery service;
//   viewers            the list of open viewer windows.
// Until those exist, the first three do nothing and there are no viewers;
// the waits for transfers and settings saves are real. Main thread only.
class TollivaneServices final : public AppServices
{
public:
    explicit TollivaneServices(std::shared_ptr<kit::SettingsStore> store);

    const std::shared_ptr<kit::SettingsStore>& store() const { return m_store; }

    void installViewerHook() override;
    void startDemo() override;
    void stopDiscovery() override;
    std::vector<std::shared_ptr<Viewer>> viewers() override;
    bool waitForTransfers(double timeout) override;
    bool waitForSettingsSaves(double timeout) override;

private:
    const std::shared_ptr<kit::SettingsStore> m_store;
};

}  // namespace app
