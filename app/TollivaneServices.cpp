#include "app/TollivaneServices.hpp"

#include <utility>

#include "kit/Clipboard/ClipboardRelay.hpp"
#include "kit/Store/SettingsStore.hpp"
#include "kit/Transfer/FileTransfer.hpp"

#include "app/Main/MainModelSignals.hpp"
#include "app/Main/SystemPasteboard.hpp"
#include "app/core/Main/MainModel.hpp"

namespace app {

namespace {

std::shared_ptr<MainModel> makeModel(const std::shared_ptr<kit::SettingsStore>& store,
                                     const std::shared_ptr<kit::MainExecutor>& executor,
                                     const std::shared_ptr<SystemPasteboard>& pasteboard)
{
    // Sharing copied text starts as the settings say; the settings sheet
    // switches it through the model.
    auto clipboard =
        kit::ClipboardRelay::create(pasteboard, executor, store->settings().shareClipboard);
    MainModelServices services = MainModelServices::system(store, executor, clipboard);
    services.keyWindowChain = &keyWindowChain;
    services.shortcutsCapturable = &shortcutsCapturable;
    return MainModel::create(store, clipboard, std::move(services));
}

}  // namespace

TollivaneServices::TollivaneServices(std::shared_ptr<kit::SettingsStore> store,
                                     std::shared_ptr<kit::MainExecutor> executor)
    : m_store(std::move(store)),
      m_pasteboard(std::make_shared<SystemPasteboard>()),
      m_model(makeModel(m_store, executor, m_pasteboard))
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
