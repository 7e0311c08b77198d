/*
 * Builds and owns the application's shared services: the settings store, the system pasteboard,
 * the main model with its clipboard relay, the update-check offload and the list of viewer
 * windows. The hooks given to the model and to the demo host capture only a weak pointer to
 * m_life, so a session that arrives after the services are gone opens nothing. openViewer is the
 * single path to a viewer window here, and it makes the shared keyboard on first use. Destruction
 * tears down every listed viewer before releasing the demo host; members then go in reverse
 * declaration order, so the viewer list goes before the keyboard.
 */
#include "app/TollivaneServices.hpp"

#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "kit/Clipboard/ClipboardRelay.hpp"
#include "kit/Store/SettingsStore.hpp"
#include "kit/Transfer/FileTransfer.hpp"
#include "kit/Util/MonotonicClock.hpp"
#include "kit/Util/Offload.hpp"
#include "kit/Viewer/RemoteSession.hpp"

#include "app/Main/SystemPasteboard.hpp"
#include "app/QtAppPlatform.hpp"
#include "app/Viewer/Keys/KeyboardGrab.hpp"
#include "app/Viewer/ViewerKeyboard.hpp"
#include "app/Viewer/ViewerWindow.hpp"
#include "app/core/Demo/DemoHost.hpp"
#include "app/core/Main/MainModel.hpp"

namespace app {

namespace {

// The one relay is handed both to the model's services and to the model itself, so both act on the
// same clipboard sharing switch.
std::shared_ptr<MainModel> makeModel(const std::shared_ptr<kit::SettingsStore>& store,
                                     const std::shared_ptr<kit::MainExecutor>& executor,
                                     const std::shared_ptr<SystemPasteboard>& pasteboard)
{
    // Sharing copied text starts as the settings say; the settings dialog
    // switches it through the model.
    auto clipboard =
        kit::ClipboardRelay::create(pasteboard, executor, store->settings().shareClipboard);
    MainModelServices services = MainModelServices::system(store, executor, clipboard);
    // Both are given as functions, not values, so the model asks the platform each time it needs
    // to know.
    services.activeWindowChain = &QtAppPlatform::activeWindowChain;
    services.shortcutsCapturable = &KeyboardGrab::available;
    return MainModel::create(store, clipboard, std::move(services));
}

}  // namespace

// One open viewer window as the shut-down sees it.
class TollivaneServices::OpenViewer final : public AppServices::Viewer
{
public:
    explicit OpenViewer(std::weak_ptr<ViewerWindowController> controller)
        : m_controller(std::move(controller))
    {}

    void logClosed(std::string_view by) override
    {
        // A controller whose window is already gone is skipped, since a list taken from viewers()
        // can outlive some of its windows.
        if (const auto controller = m_controller.lock()) {
            controller->logClosed(by);
        }
    }
    void tearDown() override
    {
        if (const auto controller = m_controller.lock()) {
            controller->tearDown();
        }
    }

private:
    std::weak_ptr<ViewerWindowController> m_controller;
};

// The initialisers rely on declaration order: m_store, m_pasteboard, m_executor and m_life are all
// set before m_model is made from them.
TollivaneServices::TollivaneServices(std::shared_ptr<kit::SettingsStore> store,
                                     std::shared_ptr<kit::MainExecutor> executor,
                                     LaunchSwitches switches)
    : m_store(std::move(store)),
      m_pasteboard(std::make_shared<SystemPasteboard>()),
      m_executor(std::move(executor)),
      m_switches(std::move(switches)),
      m_model(makeModel(m_store, m_executor, m_pasteboard)),
      m_updateChecks(std::make_shared<kit::Offload>(m_executor,
                                                    kit::Offload::namedThreads("Tollivane update")))
{
    // The capture learns once, at start, whether the keyboard grab works here and whether the
    // desktop answers its requests.
    m_viewers.shortcutCapture().setAvailable(KeyboardGrab::available());
    m_viewers.shortcutCapture().setAnsweredByDesktop(KeyboardGrab::answeredByDesktop());
}

TollivaneServices::~TollivaneServices()
{
    // A copy of the list is walked, so the loop stays valid even if tearDown changes the list.
    for (const auto& controller : std::vector(m_viewers.all())) {
        controller->tearDown();
    }
    // The demo host goes only after every viewer that may show its session is torn down.
    m_demo.reset();
}

void TollivaneServices::installViewerHook()
{
    // The model is shared and keeps the hook: it reaches the services only
    // while they live.
    m_model->connection().setViewerHook(
        [life = std::weak_ptr(m_life)](std::shared_ptr<kit::RemoteSession> session, bool activate) {
            // The reconnect source is read from the model when the session arrives, not when the
            // hook is installed.
            if (const auto self = life.lock()) {
                (*self)->openViewer(std::move(session),
                                    (*self)->m_model->connection().reconnectSource(), activate);
            }
        });
}

void TollivaneServices::startDemo()
{
    m_demo = DemoHost::start(
        DemoHost::options(m_switches), m_executor,
        [life = std::weak_ptr(m_life)](std::shared_ptr<kit::RemoteSession> session,
                                       std::shared_ptr<kit::SettingsStore> viewerStore) {
            // A lost demo session signs in again from the demo's own store,
            // which holds the host's trust token, at the address it had:
            // the computer list does not know the demo host.
            if (const auto self = life.lock()) {
                (*self)->openViewer(std::move(session), demoSource(std::move(viewerStore)));
            }
        },
        [](std::string_view line) {
            // Each line gets its newline and is flushed at once, so a reader of the output sees it
            // without waiting for the buffer to fill.
            std::fwrite(line.data(), 1, line.size(), stdout);
            std::fputc('\n', stdout);
            std::fflush(stdout);
        });
}

ReconnectSource TollivaneServices::demoSource(std::shared_ptr<kit::SettingsStore> viewerStore)
{
    ReconnectSource source;
    source.store = std::move(viewerStore);
    // No address is ever looked up anew, so a reconnect goes back to the address the session had;
    // signing in again needs no follow-up, hence the empty signedIn.
    source.peer = [](const std::string& /*hostId*/) {
        return std::optional<ReconnectSource::Address>();
    };
    source.signedIn = [] {};
    return source;
}

void TollivaneServices::settingsChanged(SettingsChange change)
{
    m_viewers.settingsChanged(change);
}

std::shared_ptr<ViewerWindowController> TollivaneServices::openViewer(
    std::shared_ptr<kit::RemoteSession> session, std::optional<ReconnectSource> reconnect,
    bool activate)
{
    // The demo's window keeps the width the demo was laid out for beside
    // its toolbar.
    const std::optional<double> statsRoom = m_switches.has(launch::kDemo)
                                                ? std::optional(viewerGeometry::kDemoStatsRoom)
                                                : std::nullopt;
    // Made with the first viewer: until then no window needs its filters,
    // its X keyboard or its grab's heartbeat.
    if (!m_keyboard) {
        // Made once and kept; every later viewer window shares this same keyboard by reference.
        m_keyboard = std::make_unique<ViewerKeyboard>();
        // The compositor's answers reach the window that captures.
        QObject::connect(&m_keyboard->grab(), &KeyboardGrab::answered,
                         [this](bool active) { m_viewers.shortcutCapture().answered(active); });
    }
    return ViewerWindow::open(std::move(session), m_store, m_executor, m_viewers, *m_keyboard,
                              statsRoom, activate, std::move(reconnect));
}

void TollivaneServices::stopBackgroundWork()
{
    // The model is shut down first; the wait is bounded by kUpdateCheckWait and its result is
    // ignored, so a check still running does not hold up the shut-down.
    m_model->shutdown();
    (void)m_updateChecks->wait(kUpdateCheckWait, *kit::SystemClock::shared());
}

std::vector<std::shared_ptr<AppServices::Viewer>> TollivaneServices::viewers()
{
    std::vector<std::shared_ptr<AppServices::Viewer>> open;
    for (const auto& controller : m_viewers.all()) {
        // Each wrapper keeps the controller only weakly, so handing out this list keeps no window
        // alive.
        open.push_back(std::make_shared<OpenViewer>(controller));
    }
    return open;
}

bool TollivaneServices::waitForTransfers(double timeout)
{
    return kit::FileTransfer::waitForDiscards(timeout);
}

bool TollivaneServices::waitForSettingsSaves(double timeout)
{
    return m_store->waitForBackgroundSaves(timeout);
}

void TollivaneServices::removeDemoFolder()
{
    // Without a started demo there is no folder to remove.
    if (m_demo) {
        m_demo->removeFolder();
    }
}

}  // namespace app
