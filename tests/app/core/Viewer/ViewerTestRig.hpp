#pragma once

// Header-only: shared by the viewer window's core tests.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kit/Input/KeyMapper.hpp"
#include "kit/Messages/Frame.hpp"
#include "kit/Messages/ScreenInfo.hpp"
#include "kit/Store/FileSecretStore.hpp"
#include "kit/Store/SettingsStore.hpp"

#include "app/core/Viewer/State/ViewerCommands.hpp"
#include "app/core/Viewer/State/ViewerState.hpp"
#include "app/core/Viewer/Window/ReconnectFlow.hpp"

#include "tests/app/support/SaveErrors.hpp"
#include "tests/kit/Viewer/RemoteSessionTestSupport.hpp"
#include "tests/support/Util/TempDir.hpp"
#include "tests/support/Util/WaitBudget.hpp"

namespace app::test {

// A reconnect run that starts nothing and keeps the callback of its outcome
// in `deliver`, for the test to call.
inline ReconnectFlow::Runner heldRun(kit::Reconnect::OnOutcome& deliver)
{
    return [&deliver](const std::string&, kit::Reconnect::AttemptFunction,
                      kit::Reconnect::OnOutcome done) {
        deliver = std::move(done);
        return kit::Reconnect{};
    };
}

// The picture view's settings as the state leaves them.
class FakePictureView final : public ViewerState::PictureView
{
public:
    kit::KeyMapper& mapper() override { return keys; }
    void setSmooth(bool on) override { smooth = on; }
    void updateFilters() override { ++filterUpdates; }

    kit::KeyMapper keys;
    bool smooth = false;
    int filterUpdates = 0;
};

// The window controller's commands, counted.
class FakeCommands final : public ViewerCommands
{
public:
    void toggleFullScreen() override { ++fullScreen; }
    void toggleSendShortcuts() override { ++sendShortcuts; }
    void toggleViewOnly() override { ++viewOnly; }
    void cancelReconnect() override { ++cancels; }
    void savePicture() override { ++pictures; }

    int fullScreen = 0;
    int sendShortcuts = 0;
    int viewOnly = 0;
    int cancels = 0;
    int pictures = 0;
};

// A started RemoteSession whose host end the test plays (kit::test::SessionRig:
// host "Studio", id 0123…), and a settings store of its own in a temporary
// folder. The host's first message, the quality the session sends on start,
// is taken.
class ViewerRig
{
public:
    explicit ViewerRig(bool start = true)
        : store(kit::SettingsStore::create(
              folder.path(), std::make_shared<kit::FileSecretStore>(folder.path() / "secrets.json"),
              rig.executor->sharedClock()))
    {
        failOnSaveErrors(*store);
        if (start) {
            rig.session->start();
            rig.fromViewer();
        }
    }
    // The saves the test queued are written before the folder goes.
    ~ViewerRig() { EXPECT_TRUE(store->waitForBackgroundSaves(kit::test::kWaitBudget)); }

    static constexpr const char* kHostId = "0123456789abcdef0123456789abcdef";

    // The host describes its screen, then paints a picture of its size; the
    // test's main thread runs until the session shows it.
    void showScreen(const kit::ScreenInfo& info)
    {
        rig.link.host->send(info);
        rig.pumpUntil([&] { return rig.session->screen().get() == info; });
    }
    void showPicture(std::uint16_t width, std::uint16_t height)
    {
        rig.link.host->send(kit::test::solidFrame(++m_seq, width, height));
        rig.pumpUntil([&] {
            return rig.session->pictureWidth().get() == width &&
                   rig.session->pictureHeight().get() == height;
        });
    }
    // One more picture of the size shown now; runs until the session has
    // shown it.
    void showFrame()
    {
        const auto shown = rig.session->framesShown().get();
        rig.link.host->send(kit::test::solidFrame(
            ++m_seq, static_cast<std::uint16_t>(rig.session->pictureWidth().get()),
            static_cast<std::uint16_t>(rig.session->pictureHeight().get())));
        rig.pumpUntil([&] { return rig.session->framesShown().get() > shown; });
    }
    static kit::ScreenInfo screen(std::vector<kit::MonitorDesc> monitors, int width = 800,
                                  int height = 600, int selected = 0)
    {
        return kit::ScreenInfo{selected, width, height, "Test", std::move(monitors)};
    }

    kit::Settings settings() { return store->settings(); }

    kit::test::TempDir folder;
    kit::test::SessionRig rig;
    std::shared_ptr<kit::SettingsStore> store;

private:
    std::uint32_t m_seq = 0;
};

}  // namespace app::test
