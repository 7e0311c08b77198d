#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "kit/Discovery/TailscalePeer.hpp"
#include "kit/Handshake/ViewerSession.hpp"
#include "kit/Net/IPAddr.hpp"
#include "kit/Net/NetInterface.hpp"
#include "kit/Store/KnownHost.hpp"
#include "kit/Store/Quality.hpp"
#include "kit/Util/MainExecutor.hpp"
#include "kit/Util/MonotonicClock.hpp"
#include "kit/Util/NameOrder.hpp"
#include "kit/Util/Offload.hpp"

#include "app/core/Main/DiscoveryService.hpp"

namespace kit {
class ClipboardRelay;
class Pasteboard;
class RemoteSession;
class SettingsStore;
class ViewerPrompts;
}  // namespace kit

namespace app {

// Everything the main window's model reaches outside itself: the main
// thread, the clocks, the threads for blocking work, and the network, the
// sign-in and the windows. system() gives the real ones; tests replace any.
struct MainModelServices
{
    // Blocking: signs in to a host, asking through `prompts`.
    using SignIn = std::function<kit::ViewerSession(
        const kit::IPAddr& address, std::uint16_t port, kit::ViewerPrompts& prompts,
        const std::optional<std::string>& expectedHostId, std::stop_token stop)>;
    // Makes the session of a viewer window from a signed-in connection.
    using MakeSession = std::function<std::shared_ptr<kit::RemoteSession>(
        kit::ViewerSession session, kit::Quality quality, std::optional<int> display)>;

    std::shared_ptr<kit::MainExecutor> executor;
    // The system uptime: waiting times, the moments of the focus rule.
    std::shared_ptr<kit::MonotonicClock> clock;
    // Dates stored with remembered computers (SettingsDate).
    std::function<double()> date;
    // Runs blocking work on a thread of its own; false when no thread could
    // be started (the work is then dropped).
    kit::Offload::Start offload;

    std::function<std::shared_ptr<DiscoveryService>()> makeDiscovery;
    SignIn signIn;
    MakeSession makeSession;
    // Blocking: the address to connect to for typed host text.
    std::function<std::optional<kit::IPAddr>(const std::string&)> resolve;
    // Sends the magic packet for `host` to its targets, from a thread of its own.
    std::function<void(const kit::KnownHost& host, const std::vector<kit::IPAddr>& local)> wake;
    std::function<std::vector<kit::NetInterface>()> interfaces;
    // This computer's own Tailscale addresses.
    std::function<std::vector<kit::IPAddr>()> ownTailscaleAddresses;
    // Blocking: the Tailscale peers online.
    std::function<std::vector<kit::TailscalePeer>()> tailscalePeers;
    // The identifiers of the active window and the windows it is a dialog of;
    // empty when no window of the program is active.
    std::function<std::vector<std::optional<std::string>>()> activeWindowChain;
    // Whether a viewer can capture the system shortcuts (an X11 session, or a
    // native Wayland one whose compositor lets a surface inhibit them).
    std::function<bool()> shortcutsCapturable;
    kit::NameOrder::Compare order;
    std::uint16_t discoveryPort = 0;
    std::uint16_t listenPort = 0;

    // The real services over `store`: the kit's discovery, sign-in, resolver,
    // wake sender and Tailscale lookup, the system clock and a named thread
    // per piece of blocking work. The application replaces activeWindowChain and
    // shortcutsCapturable, which need its windows. `clipboard` goes to
    // every viewer session made.
    static MainModelServices system(std::shared_ptr<kit::SettingsStore> store,
                                    std::shared_ptr<kit::MainExecutor> executor,
                                    std::shared_ptr<kit::ClipboardRelay> clipboard);
};

}  // namespace app
