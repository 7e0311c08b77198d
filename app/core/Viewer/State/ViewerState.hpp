#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/Input/KeyCombo.hpp"
#include "kit/Store/Quality.hpp"
#include "kit/Util/Observable.hpp"

#include "app/core/Settings/SettingsDraft.hpp"

namespace kit {
class KeyMapper;
class RemoteSession;
class SettingsStore;
struct Settings;
}  // namespace kit

namespace app {

class ViewerCommands;

// The observable model of one viewer window: the view choices remembered
// per computer (fit; the quality, which the session keeps; the display is
// remembered through rememberView), the global "type characters" option,
// the flags the window controller sets, and the controller's commands
// (ViewerCommands), through which the toolbar, its menus and the
// reconnecting panel reach it. It also sends the Keys menu's key
// combinations. The commands that show it are ViewerActionStates'.
//
// Choices are saved with the store's background saves and never waited for.
// Main thread only. Shared: the window controller holds it, and so do the
// window's widgets and its commands (ViewerActionStates), which go with the
// window; it holds the controller and the picture view weakly.
class ViewerState final
{
public:
    // The parts of the window's picture view that follow the settings.
    class PictureView
    {
    public:
        virtual ~PictureView() = default;
        virtual kit::KeyMapper& mapper() = 0;
        virtual void setSmooth(bool smooth) = 0;
        virtual void updateFilters() = 0;
    };

    // Reads the settings once: the host's remembered fit, else the default.
    // The quality is the session's (made with the remembered one). Sends and
    // saves nothing.
    static std::shared_ptr<ViewerState> create(std::shared_ptr<kit::RemoteSession> session,
                                               std::shared_ptr<kit::SettingsStore> store);

    // Observed fields. The controller, its flows and the window's widgets set
    // the flags; the choices change through the operations below.
    kit::Observable<std::shared_ptr<kit::RemoteSession>>& session() { return m_session; }
    kit::Observable<bool>& fit() { return m_fit; }
    kit::Observable<bool>& typeCharacters() { return m_typeCharacters; }
    kit::Observable<bool>& sendShortcuts() { return m_sendShortcuts; }
    kit::Observable<bool>& viewOnly() { return m_viewOnly; }
    kit::Observable<bool>& reconnecting() { return m_reconnecting; }
    kit::Observable<bool>& fullScreen() { return m_fullScreen; }
    kit::Observable<bool>& toolbarShown() { return m_toolbarShown; }
    kit::Observable<bool>& hintShown() { return m_hintShown; }
    kit::Observable<bool>& menuOpen() { return m_menuOpen; }

    const std::shared_ptr<kit::RemoteSession>& currentSession() const { return m_session.get(); }
    const std::shared_ptr<kit::SettingsStore>& store() const { return m_store; }

    // The picture view, held weakly: the steps that touch it are skipped
    // once it is gone.
    void setPictureView(std::weak_ptr<PictureView> view) { m_view = std::move(view); }
    std::shared_ptr<PictureView> view() const { return m_view.lock(); }
    // The window controller's commands (ViewerCommands), held weakly: none
    // before the controller is made or once it has gone.
    void setCommands(std::weak_ptr<ViewerCommands> commands) { m_commands = std::move(commands); }
    std::shared_ptr<ViewerCommands> commands() const { return m_commands.lock(); }

    // A successor session after a reconnect; the same session changes nothing.
    void adopt(std::shared_ptr<kit::RemoteSession> successor);
    // Tells the session (always, also for the current quality), remembers the
    // view and makes `quality` the default for computers never viewed.
    void setQuality(kit::Quality quality);
    // Remembers the view and makes `fit` the default.
    void setFit(bool fit);
    // Asks the host to show the display `id` (PickerEntry::kAllDisplays for
    // all) and remembers it for this computer; the picker follows the host's
    // next screen description, not the choice.
    void chooseDisplay(int id);
    // Records this window's choices for its host after applying `change` to
    // the settings: the display given, else the one the session shows, else
    // the one remembered before; with none of them nothing is recorded.
    void rememberView(std::optional<int> display,
                      std::function<void(kit::Settings&)> change = nullptr);
    // The global option: this window's view follows at once, others when
    // they open or the settings change.
    void setTypeCharacters(bool on);
    // Follows the settings the settings window saved, those of the picture
    // view; saves nothing. Send shortcuts is the controller's
    // (ViewerWindowController::settingsChanged).
    void applySettings(SettingsChange change);

    // The combination's key-downs, then its key-ups, in one send to the
    // session (which sends nothing while view-only).
    void send(kit::KeyCombo combo);
    // Opens a folder in the desktop's file manager; the widgets install it.
    using FolderOpener = std::function<void(const std::filesystem::path& folder)>;
    void setFolderOpener(FolderOpener opener) { m_openFolder = std::move(opener); }
    // Opens `folder` (the Downloads entry, a transfer line's link) when it is
    // a real directory, else the session's receive folder: the transfer
    // names' rule for a folder whose name came from the peer.
    void openFolder(const std::filesystem::path& folder);

private:
    struct PassKey
    {
    };

public:
    ViewerState(PassKey, std::shared_ptr<kit::RemoteSession> session,
                std::shared_ptr<kit::SettingsStore> store, const kit::Settings& settings);

private:
    kit::Observable<std::shared_ptr<kit::RemoteSession>> m_session;
    const std::shared_ptr<kit::SettingsStore> m_store;
    std::weak_ptr<PictureView> m_view;
    kit::Observable<bool> m_fit;
    kit::Observable<bool> m_typeCharacters;
    kit::Observable<bool> m_sendShortcuts{false};
    kit::Observable<bool> m_viewOnly{false};
    kit::Observable<bool> m_reconnecting{false};
    kit::Observable<bool> m_fullScreen{false};
    kit::Observable<bool> m_toolbarShown{true};
    kit::Observable<bool> m_hintShown{false};
    kit::Observable<bool> m_menuOpen{false};
    std::weak_ptr<ViewerCommands> m_commands;
    FolderOpener m_openFolder;
};

}  // namespace app
