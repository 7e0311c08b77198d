#pragma once

#include <functional>
#include <memory>
#include <string>

#include "kit/Util/Observable.hpp"

#include "app/core/Main/ComputerDirectory.hpp"
#include "app/core/Main/ConnectFlow.hpp"
#include "app/core/Main/MainModelServices.hpp"
#include "app/core/Settings/SettingsDraft.hpp"

namespace kit {
class ClipboardRelay;
class RemoteSession;
class SettingsStore;
}  // namespace kit

namespace app {

// The main window's model, one for the whole program: a thin composition
// of two pieces, each with its own state, which views and tests reach
// through directory() and connection(). Which dialog is open is not the
// model's: the window's presenter keeps it (MainDialogs).
//
// - ComputerDirectory: the computers the list shows and everything they are
//   built from: discovery's peers, remembered computers and their sign-ins,
//   typed addresses and what they resolve to, Tailscale peers, waking, this
//   computer's addresses, the 5 s tick, looking again, the selection as the
//   list reports it, the rows and the list's commands (rename, pin, forget,
//   remove).
// - ConnectFlow: connecting to a row or a typed address, the sign-in and its
//   questions (the prompt centre), the busy note, opening the viewer with
//   the focus rule, the reconnect source, and the alerts.
// - MainModel itself: making and wiring the two (a woken computer that
//   answers is connected to; waking waits while an attempt runs), this
//   computer's name, the status line, a saved settings change, start and
//   shut-down in order.
//
// Main thread only, like every observer it calls.
class MainModel final
{
public:
    // Starts nothing: no thread, socket, timer or file write.
    static std::shared_ptr<MainModel> create(std::shared_ptr<kit::SettingsStore> store,
                                             std::shared_ptr<kit::ClipboardRelay> clipboard,
                                             MainModelServices services);
    MainModel(const MainModel&) = delete;
    MainModel& operator=(const MainModel&) = delete;

    ComputerDirectory& directory() { return *m_directory; }
    ConnectFlow& connection() { return *m_connect; }
    const std::shared_ptr<kit::SettingsStore>& store() const { return m_store; }

    // This computer's name as the settings give it.
    kit::Observable<std::string>& displayName() { return m_displayName; }
    // The text under the list: the busy note, the attempt under way, or this
    // computer's addresses.
    std::string statusLine() const;

    // Return and the Connect button: connects to the selected row, when it
    // is listed.
    void connectSelected();
    // A saved change of the settings: the rows, this computer's name, the
    // shared clipboard and the Tailscale lookup follow the stored settings,
    // and turning on Send shortcuts where a viewer cannot capture them
    // raises an alert.
    void settingsChanged(SettingsChange change);

    // Starts discovery, the peer lists and the tick (once; see
    // ComputerDirectory::start).
    void start() { m_directory->start(); }
    // At quit: stops discovery and the tick, then the sign-in, answers every
    // open question, and waits up to ConnectFlow::kShutdownWait for the
    // sign-ins to end.
    void shutdown();

private:
    MainModel(std::shared_ptr<kit::SettingsStore> store,
              std::shared_ptr<kit::ClipboardRelay> clipboard, MainModelServices services);

    const std::shared_ptr<kit::SettingsStore> m_store;
    const std::shared_ptr<kit::ClipboardRelay> m_clipboard;
    const std::function<bool()> m_shortcutsCapturable;
    const std::shared_ptr<ComputerDirectory> m_directory;
    const std::shared_ptr<ConnectFlow> m_connect;
    kit::Observable<std::string> m_displayName;
};

}  // namespace app
