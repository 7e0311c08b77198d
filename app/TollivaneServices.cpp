#include "app/TollivaneServices.hpp"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

#include "kit/Clipboard/ClipboardRelay.hpp"
#include "kit/Store/SettingsStore.hpp"
#include "kit/Transfer/FileTransfer.hpp"
#include "kit/Viewer/RemoteSession.hpp"

#include "app/Main/MainModelSignals.hpp"
#include "app/Main/SystemPasteboard.hpp"
#include "app/Viewer/DemoWindow.hpp"
#include "app/core/Main/MainModel.hpp"
#include "app/core/Viewer/DemoHost.hpp"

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

// One open viewer window as the shut-down sees it.
class TollivaneServices::OpenViewer final : public AppServices::Viewer
{
public:
    explicit OpenViewer(std::unique_ptr<DemoWindow> window) : m_window(std::move(window)) {}

    DemoWindow& window() const { return *m_window; }
    void logClosed(std::string_view /*by*/) override {}
    void tearDown() override { m_window->close(); }

private:
    std::unique_ptr<DemoWindow> m_window;
};

TollivaneServices::TollivaneServices(std::shared_ptr<kit::SettingsStore> store,
                                     std::shared_ptr<kit::MainExecutor> executor,
                                     LaunchSwitches switches)
    : m_store(std::move(store)),
      m_pasteboard(std::make_shared<SystemPasteboard>()),
      m_executor(std::move(executor)),
      m_switches(std::move(switches)),
      m_model(makeModel(m_store, m_executor, m_pasteboard))
{}

TollivaneServices::~TollivaneServices()
{
    m_viewers.clear();
    m_demo.reset();
}

void TollivaneServices::installViewerHook() {}

void TollivaneServices::startDemo()
{
    m_demo = DemoHost::start(
        DemoHost::options(m_switches), m_executor,
        [this](std::shared_ptr<kit::RemoteSession> session,
               std::shared_ptr<kit::SettingsStore> /*viewerStore*/) {
            openViewer(std::move(session));
        },
        [](std::string_view line) {
            std::fwrite(line.data(), 1, line.size(), stdout);
            std::fputc('\n', stdout);
            std::fflush(stdout);
        });
}

void TollivaneServices::openViewer(std::shared_ptr<kit::RemoteSession> session)
{
    auto viewer = std::make_shared<OpenViewer>(
        std::make_unique<DemoWindow>(std::move(session), m_store->settings()));
    DemoWindow* window = &viewer->window();
    m_viewers.push_back(viewer);
    // The window leaves the list when it closes; it is deleted once its own
    // close has finished.
    QObject::connect(window, &DemoWindow::closed, &m_connections, [this, window] {
        const auto found = std::ranges::find_if(
            m_viewers, [window](const auto& open) { return &open->window() == window; });
        if (found == m_viewers.end()) {
            return;
        }
        m_executor->post([keep = *found] {});
        m_viewers.erase(found);
    });
    window->open();
}

void TollivaneServices::stopDiscovery() { m_model->shutdown(); }

std::vector<std::shared_ptr<AppServices::Viewer>> TollivaneServices::viewers()
{
    return {m_viewers.begin(), m_viewers.end()};
}

bool TollivaneServices::waitForTransfers(double timeout)
{
    return kit::FileTransfer::waitForDiscards(timeout);
}

bool TollivaneServices::waitForSettingsSaves(double timeout)
{
    return m_store->waitForBackgroundSaves(timeout);
}

}  // namespace app
