#include "app/TollivaneServices.hpp"

#include <utility>

#include "kit/Store/SettingsStore.hpp"
#include "kit/Transfer/FileTransfer.hpp"

namespace app {

TollivaneServices::TollivaneServices(std::shared_ptr<kit::SettingsStore> store)
    : m_store(std::move(store))
{}

void TollivaneServices::installViewerHook() {}

void TollivaneServices::startDemo() {}

void TollivaneServices::stopDiscovery() {}

std::vector<std::shared_ptr<AppServices::Viewer>> TollivaneServices::viewers() { return {}; }

bool TollivaneServices::waitForTransfers(double timeout)
{
    return kit::FileTransfer::waitForDiscards(timeout);
}

bool TollivaneServices::waitForSettingsSaves(double timeout)
{
    return m_store->waitForBackgroundSaves(timeout);
}

}  // namespace app
