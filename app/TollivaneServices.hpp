#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "app/core/AppServices.hpp"
#include "app/core/LaunchSwitches.hpp"
#include "app/core/Settings/SettingsDraft.hpp"
#include "app/core/Viewer/Window/ViewerWindowController.hpp"

namespace kit {
class MainExecutor;
class Offload;
class RemoteSession;
class SettingsStore;
}  // namespace kit

namespace app {

class DemoHost;
class MainModel;
class SystemPasteboard;
class ViewerKeyboard;

// The program's services for the application delegate, over the process's
// settings store. These are the seams the rest of the application plugs into:
//   installViewerHook  the main window's model gets the hook that makes a
//                      viewer window of each signed-in session;
//   startDemo          the built-in demo host (--demo), whose viewer opens
//                      in a viewer window;
//   stopBackgroundWork the model's discovery, tick and sign-ins, and the
//                      update checks, whose threads it waits for a moment;
//   viewers            the list of open viewer windows.
// The main window's model is made here, over the system's services, and is
// not started: its view starts it when first shown. Stopping the background
// work shuts the model down (its discovery, its tick and every open sign-in
// question) and waits for the update checks' threads. The viewer hook opens a viewer window, able
// to sign in again through the model, for every session the model signs in; the open viewer windows
// are the controllers in the list, which share the capture of system shortcuts (it works where the
// program runs on X11), and the local keyboard (ViewerKeyboard: its layout, its grab, the windows'
// input filter), made here with the first viewer and gone after the last controller. The waits for
// transfers and settings saves are real. Main thread only.
class TollivaneServices final : public AppServices
{
public:
    TollivaneServices(std::shared_ptr<kit::SettingsStore> store,
                      std::shared_ptr<kit::MainExecutor> executor, LaunchSwitches switches);
    ~TollivaneServices() override;

    const std::shared_ptr<kit::SettingsStore>& store() const { return m_store; }
    const std::shared_ptr<MainModel>& mainModel() const { return m_model; }
    // The desktop's clipboard, shared by the model's clipboard relay and the
    // computer list's "Copy address".
    const std::shared_ptr<SystemPasteboard>& pasteboard() const { return m_pasteboard; }
    const std::shared_ptr<DemoHost>& demoHost() const { return m_demo; }
    // Where the About window's update checks run.
    const std::shared_ptr<kit::Offload>& updateChecks() const { return m_updateChecks; }

    // How long stopBackgroundWork() waits for the update checks' threads; a
    // check that was stopped returns at once.
    static constexpr double kUpdateCheckWait = 1.0;

    void installViewerHook() override;
    void startDemo() override;
    void stopBackgroundWork() override;
    std::vector<std::shared_ptr<Viewer>> viewers() override;
    bool waitForTransfers(double timeout) override;
    bool waitForSettingsSaves(double timeout) override;
    void removeDemoFolder() override;

    // Shows a signed-in session in a viewer window of its own, with the
    // process's settings, and starts it; a lost link is signed in again from
    // `reconnect` when given. `activate`: the window takes the focus. The
    // viewer's own parts are made and joined in ViewerWindow::open, its
    // composition root, as this class is the program's.
    std::shared_ptr<ViewerWindowController> openViewer(
        std::shared_ptr<kit::RemoteSession> session,
        std::optional<ReconnectSource> reconnect = std::nullopt, bool activate = true);
    // How the demo's viewer signs in again: with the demo's viewer store, at
    // the address it had (the demo host is in no computer list).
    static ReconnectSource demoSource(std::shared_ptr<kit::SettingsStore> viewerStore);
    // A saved change of the viewer settings reaches every open viewer.
    void settingsChanged(SettingsChange change);
    ViewerWindowController::List& viewerList() { return m_viewers; }

private:
    class OpenViewer;

    const std::shared_ptr<kit::SettingsStore> m_store;
    const std::shared_ptr<SystemPasteboard> m_pasteboard;
    const std::shared_ptr<kit::MainExecutor> m_executor;
    const LaunchSwitches m_switches;
    // What the hooks that others keep (the model's viewer hook, the demo's
    // opener) hold weakly: they reach the services only while these live.
    const std::shared_ptr<TollivaneServices*> m_life = std::make_shared<TollivaneServices*>(this);
    const std::shared_ptr<MainModel> m_model;
    const std::shared_ptr<kit::Offload> m_updateChecks;
    std::shared_ptr<DemoHost> m_demo;
    // The keyboard the viewer windows share, made with the first one; it
    // outlives their controllers in the list, and going, it waits for the
    // grab's watchdog.
    std::unique_ptr<ViewerKeyboard> m_keyboard;
    ViewerWindowController::List m_viewers;
};

}  // namespace app
