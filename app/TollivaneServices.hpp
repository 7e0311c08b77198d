#pragma once

#include <memory>

#include "app/core/AppServices.hpp"

namespace kit {
class MainExecutor;
class SettingsStore;
}  // namespace kit

namespace app {

class MainModel;
class SystemPasteboard;

// The program's services for the application delegate, over the process's
// settings store. These are the seams the rest of the application plugs into:
//   installViewerHook  the main window's model gets the hook that makes a
//                      viewer window of each signed-in session;
//   startDemo          the built-in demo host (--demo);
//   stopDiscovery      the model's discovery service;
//   viewers            the list of open viewer windows.
// The main window's model is made here, over the system's services, and is
// not started: its view starts it when first shown. Stopping discovery
// shuts the model down (its discovery, its tick and every open sign-in
// question). Until the viewer windows and the demo exist, installViewerHook
// and startDemo do nothing and there are no viewers; the waits for
// transfers and settings saves are real. Main thread only.
class TollivaneServices final : public AppServices
{
public:
    TollivaneServices(std::shared_ptr<kit::SettingsStore> store,
                      std::shared_ptr<kit::MainExecutor> executor);

    const std::shared_ptr<kit::SettingsStore>& store() const { return m_store; }
    const std::shared_ptr<MainModel>& mainModel() const { return m_model; }
    // The desktop's clipboard, shared by the model's clipboard relay and the
    // computer list's "Copy address".
    const std::shared_ptr<SystemPasteboard>& pasteboard() const { return m_pasteboard; }

    void installViewerHook() override;
    void startDemo() override;
    void stopDiscovery() override;
    std::vector<std::shared_ptr<Viewer>> viewers() override;
    bool waitForTransfers(double timeout) override;
    bool waitForSettingsSaves(double timeout) override;

private:
    const std::shared_ptr<kit::SettingsStore> m_store;
    const std::shared_ptr<SystemPasteboard> m_pasteboard;
    const std::shared_ptr<MainModel> m_model;
};

}  // namespace app
