#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "kit/Handshake/ViewerSession.hpp"
#include "kit/Net/IPAddr.hpp"
#include "kit/Util/Observable.hpp"
#include "kit/Util/Offload.hpp"

#include "app/core/Main/ComputerDirectory.hpp"
#include "app/core/Main/DeviceRow.hpp"
#include "app/core/Main/MainModelServices.hpp"
#include "app/core/Main/MessageAlert.hpp"
#include "app/core/Main/PromptCenter.hpp"

namespace kit {
class RemoteSession;
class SettingsStore;
}  // namespace kit

namespace app {

// What a viewer window gets for signing in again after a lost connection.
// Both closures are for the main thread and hold the directory weakly: once
// it is gone, `peer` gives nothing and `signedIn` does nothing.
struct ReconnectSource
{
    struct Address
    {
        kit::IPAddr address;
        std::uint16_t port = 0;
    };

    std::shared_ptr<kit::SettingsStore> store;
    // The current address and port of a host, by its id.
    std::function<std::optional<Address>(const std::string& hostId)> peer;
    // The viewer signed in again: remembered sign-ins may have changed.
    std::function<void()> signedIn;
};

// Connecting from the main window: one attempt at a time (a second is
// refused with a short busy note), the sign-in on a thread of its own with
// its questions asked through the prompt centre, the viewer window it opens
// with the focus rule, remembering a typed address and the computer for
// waking once signed in, and the main window's alerts. It reads the computers
// from the directory below it and tells it what a sign-in changed.
//
// Main thread only. The sign-ins run through a kit::Offload that shutdown()
// stops and waits for.
class ConnectFlow final : public std::enable_shared_from_this<ConnectFlow>
{
public:
    // Called with each signed-in session and whether its window may take the
    // focus; installed by the application.
    using ViewerHook = std::function<void(std::shared_ptr<kit::RemoteSession>, bool activate)>;

    static constexpr double kBusyNoteSeconds = 4.0;
    // How long shutdown() waits for the sign-ins it stopped to end: one still
    // unwinding when the program ends could reach what the end destroys.
    static constexpr double kShutdownWait = 1.0;

    // Starts nothing.
    static std::shared_ptr<ConnectFlow> create(std::shared_ptr<kit::SettingsStore> store,
                                               std::shared_ptr<ComputerDirectory> directory,
                                               MainModelServices services);
    ConnectFlow(const ConnectFlow&) = delete;
    ConnectFlow& operator=(const ConnectFlow&) = delete;

    PromptCenter& prompts() { return *m_prompts; }
    kit::Observable<std::optional<std::string>>& connectingTo() { return m_connectingTo; }
    kit::Observable<std::optional<std::string>>& busyNote() { return m_busyNote; }
    kit::Observable<std::optional<MessageAlert>>& alert() { return m_alert; }

    void setViewerHook(ViewerHook hook) { m_openViewer = std::move(hook); }

    // Connecting: to a row (an offline one is woken and connected to when it
    // answers), or to typed text.
    void connect(const DeviceRow& row, bool asked);
    void connect(const std::string& addressText);
    // Ends the running attempt at once: "Connecting" and a busy note about it
    // go, its sign-in is stopped and its password question taken away, and
    // whatever the attempt still yields is dropped without a word (a session
    // that signed in meanwhile is closed). A new attempt may start at once.
    void cancelConnect();
    ReconnectSource reconnectSource();

    // Shows an alert with the program's title.
    void showAlert(std::string message);
    // Whether an alert or a sign-in question is up.
    bool askingSomething() const;

    // Stops the sign-in, answers every open question, and waits up to
    // kShutdownWait for the sign-ins to end.
    void shutdown();

private:
    struct Attempt
    {
        std::string name;
        std::uint16_t port = 0;
        std::optional<std::string> expectedId;
        std::optional<std::string> remember;
        bool asked = false;
        std::function<std::optional<kit::IPAddr>()> resolve;
    };

    ConnectFlow(std::shared_ptr<kit::SettingsStore> store,
                std::shared_ptr<ComputerDirectory> directory, MainModelServices services);

    void run(Attempt attempt);
    void finishAttempt(const Attempt& attempt, double since,
                       std::optional<kit::ViewerSession> session);
    bool userWaiting(bool asked, double since) const;

    const std::shared_ptr<kit::SettingsStore> m_store;
    const std::shared_ptr<ComputerDirectory> m_directory;
    const MainModelServices m_services;
    const std::shared_ptr<PromptCenter> m_prompts;
    kit::Offload m_signIns;

    kit::Observable<std::optional<std::string>> m_connectingTo;
    kit::Observable<std::optional<std::string>> m_busyNote;
    kit::Observable<std::optional<MessageAlert>> m_alert;

    ViewerHook m_openViewer;
    bool m_shutDown = false;
    // Stops the latest connection attempt's sign-in.
    std::stop_source m_connectStop;
    // The number of the attempt whose outcome counts; raised by each start
    // and by a cancel, so an outcome that comes back under an older number
    // belongs to an attempt the user has left.
    std::uint64_t m_attempt = 0;
};

}  // namespace app
