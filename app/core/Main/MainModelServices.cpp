/*
 * Builds the real MainModelServices. Each field is filled with a lambda or object over the kit,
 * sharing the store, executor and clipboard passed in. Discovery is made only when makeDiscovery
 * is called, using the ports and name order stored in the struct. Every Tailscale call goes
 * through one shared object. activeWindowChain and shortcutsCapturable get placeholders: an empty
 * chain and always true.
 */
#include "app/core/Main/MainModelServices.hpp"

#include <utility>

#include "kit/Clipboard/ClipboardRelay.hpp"
#include "kit/Discovery/Discovery.hpp"
#include "kit/Discovery/TailscalePeers.hpp"
#include "kit/Discovery/WakeOnLan.hpp"
#include "kit/Handshake/ViewerHandshake.hpp"
#include "kit/Net/Resolver.hpp"
#include "kit/Store/DeviceId.hpp"
#include "kit/Store/SettingsDate.hpp"
#include "kit/Store/SettingsStore.hpp"
#include "kit/Transfer/DownloadsFolder.hpp"
#include "kit/Util/Offload.hpp"
#include "kit/Viewer/RemoteSession.hpp"
#include "kit/Wire/Proto.hpp"

namespace app {

MainModelServices MainModelServices::system(std::shared_ptr<kit::SettingsStore> store,
                                            std::shared_ptr<kit::MainExecutor> executor,
                                            std::shared_ptr<kit::ClipboardRelay> clipboard)
{
    MainModelServices services;
    services.executor = executor;
    services.clock = kit::SystemClock::shared();
    services.date = [] { return kit::SettingsDate::now(); };
    services.offload = kit::Offload::namedThreads("Tollivane work");
    services.discoveryPort = kit::proto::discoveryPort();
    services.listenPort = kit::proto::listenPort();
    services.order = kit::NameOrder::locale();
    // The ports and the order are copied from the fields set just above. These assignments must
    // therefore come before this lambda, or it would capture zero ports and an empty order.
    services.makeDiscovery = [store, executor, port = services.discoveryPort,
                              tcpPort = services.listenPort, order = services.order] {
        kit::DiscoveryOptions options;
        options.port = port;
        options.tcpPort = tcpPort;
        options.canHost = false;
        options.sweep = false;
        options.order = order;
        return std::make_shared<KitDiscoveryService>(
            kit::Discovery::create(store, executor, std::move(options)));
    };
    // The sign-in reaches the store, which outlives the model.
    services.signIn = [store, userName = kit::DeviceId::userName()](
                          const kit::IPAddr& address, std::uint16_t port,
                          kit::ViewerPrompts& prompts,
                          const std::optional<std::string>& expectedHostId, std::stop_token stop) {
        // userName is computed once, when system() runs, not on each sign-in.
        return kit::ViewerHandshake::connect(address, port, *store, prompts, expectedHostId,
                                             userName, std::move(stop));
    };
    services.makeSession = [executor, clipboard](kit::ViewerSession session, kit::Quality quality,
                                                 std::optional<int> display) {
        return kit::RemoteSession::create(std::move(session), quality, display, clipboard,
                                          kit::downloadsFolder(),
                                          kit::RemoteSession::Environment{executor});
    };
    services.resolve = [](const std::string& host) { return kit::Resolver::forConnecting(host); };
    // Whether the send succeeded is discarded, so a failed wake is not reported here.
    services.wake = [](const kit::KnownHost& host, const std::vector<kit::IPAddr>& local) {
        (void)kit::WakeOnLan::send(host, local);
    };
    services.interfaces = [] { return kit::NetInterface::current(); };
    services.ownTailscaleAddresses = [] { return kit::NetInterface::tailscaleAddresses(); };
    // One lookup for the process: it keeps its own 30 s interval and cache.
    auto tailscale = std::make_shared<kit::TailscalePeers>();
    // The lambda holds the one TailscalePeers instance, so it lives as long as any copy of
    // tailscalePeers.
    services.tailscalePeers = [tailscale] { return tailscale->refresh(); };
    // An empty chain means that no window of the program is active.
    services.activeWindowChain = [] { return std::vector<std::optional<std::string>>{}; };
    services.shortcutsCapturable = [] { return true; };
    return services;
}

}  // namespace app
