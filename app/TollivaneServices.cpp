#include "app/TollivaneServices.hpp"

#include <utility>

#include "kit/Store/SettingsStore.hpp"
#include "kit/Transfer/FileTransfer.hpp"

#include "app/Main/MainModelSignals.hpp"
#include "app/core/Main/MainModel.hpp"

namespace app {

namespace {

std::shared_ptr<MainModel> makeModel(const std::shared_ptr<kit::SettingsStore>& store,
                                     const std::shared_ptr<kit::MainExecutor>& executor)
{
    // The clipboard relay comes with the program's pasteboard adapter; until
    // then viewers share no copied text.
    MainModelServices services = MainModelServices::system(store, executor, nullptr);
    services.keyWindowChain = &keyWindowChain;
    services.shortcutsCapturable = &shortcutsCapturable;
    return MainModel::create(store, nullptr, std::move(services));
}

}  // namespace

TollivaneServices::TollivaneServices(std::shared_ptr<kit::SettingsStore> store,
                                     std::shared_ptr<kit::MainExecutor> executor)
    : m_store(std::move(store)), m_model(makeModel(m_store, executor))
{}

void TollivaneServices::installViewerHook() {}

void TollivaneServices::startDemo() {}

void TollivaneServices::stopDiscovery() { m_model->shutdown(); }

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
