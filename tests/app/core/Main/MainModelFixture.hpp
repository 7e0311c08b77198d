/*
 * Test doubles for MainModel: a FakeDiscovery driven by publish(), idOf for device ids, a
 * ModelFixture that wires every MainModelServices hook to a recording field, and builders for
 * peers and known hosts. The fixture owns a real settings store in a temporary folder. make()
 * creates the model from the store and services, so settings a test wants seen at creation are
 * written before it. Work given to offload waits in jobs and runs only in settle(), which
 * alternates between queued jobs and the executor's pending tasks until both are empty. The hooks
 * read fields through this when called, so a test may change signInResult, interfaces or
 * activeWindows after construction.
 */
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Store/FileSecretStore.hpp"
#include "kit/Store/SettingsStore.hpp"
#include "kit/Util/TollivaneError.hpp"

#include "app/core/Main/MainModel.hpp"

#include "tests/app/support/SaveErrors.hpp"
#include "tests/support/Util/ManualExecutor.hpp"
#include "tests/support/Util/TempDir.hpp"
#include "tests/support/Util/WaitBudget.hpp"

namespace app::test {

// Discovery as the model sees it, driven by the test.
class FakeDiscovery final : public DiscoveryService
{
public:
    void start() override
    {
        ++starts;
        if (failStart) {
            // Stands for a discovery socket whose port is already in use, when failStart is set.
            throw kit::TollivaneError::io("bind", EADDRINUSE);
        }
    }
    void stop() override { ++stops; }
    kit::Subscription watch(std::function<void(const PeerList&)> w) override
    {
        watcher = std::move(w);
        // The callback handed to the subscription clears watcher, and publish then fails its
        // assertion.
        return kit::Subscription([this] { watcher = nullptr; });
    }
    double refresh() override
    {
        ++refreshes;
        return refreshTime;
    }
    PeerList heard(double since) const override
    {
        // Recorded into a mutable vector, since the override is const.
        heardSince.push_back(since);
        return heardList;
    }
    std::set<std::string> saidGoodbye() const override { return goodbyes; }
    std::vector<kit::IPAddr> extraTargets() const override { return extra; }
    void setExtraTargets(std::vector<kit::IPAddr> targets) override { extra = std::move(targets); }

    // Publishes a list as discovery does, on the main thread.
    void publish(const PeerList& list) const
    {
        // An ASSERT leaves only publish itself when no watcher is set, so the test goes on.
        ASSERT_TRUE(watcher);
        watcher(list);
    }

    bool failStart = false;
    int starts = 0;
    int stops = 0;
    int refreshes = 0;
    double refreshTime = 0;
    PeerList heardList;
    mutable std::vector<double> heardSince;
    std::set<std::string> goodbyes;
    std::vector<kit::IPAddr> extra;
    std::function<void(const PeerList&)> watcher;
};

// A valid device id (32 hex digits) named by one letter, so hosts kept in the
// settings file survive being read back.
inline std::string idOf(char c)
{
    // Each letter's byte gives two hex digits, repeated 16 times; 'a' (0x61) gives "61" sixteen
    // times, 32 characters in all.
    static constexpr char digits[] = "0123456789abcdef";
    std::string id;
    for (int i = 0; i < 16; ++i) {
        id += digits[(static_cast<unsigned char>(c) >> 4) & 0xF];
        id += digits[static_cast<unsigned char>(c) & 0xF];
    }
    return id;
}

// A main window's model over a real settings store in a temporary folder,
// with a manual executor and clock and every outside service faked. Blocking
// work waits in `jobs` until the test runs it.
struct ModelFixture
{
    ModelFixture()
        : store(kit::SettingsStore::create(
              dir.path(), std::make_shared<kit::FileSecretStore>(dir / "secrets.json"),
              kit::SystemClock::shared()))
    {
        failOnSaveErrors(*store);
        // The display name that the settings draft starts from in the dialog tests.
        store->update([](kit::Settings& s) { s.displayName = "This computer"; });
        discovery = std::make_shared<FakeDiscovery>();
        services.executor = executor;
        // The model's clock is the executor's own, so advancing the executor moves the model's
        // time.
        services.clock = executor->sharedClock();
        services.date = [this] { return date; };
        services.offload = [this](std::function<void()> work) {
            // Reports that the next offloadFailures threads could not start; after that, work is
            // queued.
            if (offloadFailures > 0) {
                --offloadFailures;
                return false;
            }
            jobs.push_back(std::move(work));
            return true;
        };
        services.makeDiscovery = [this]() -> std::shared_ptr<DiscoveryService> {
            ++discoveriesMade;
            return discovery;
        };
        services.signIn = [this](const kit::IPAddr& address, std::uint16_t port,
                                 kit::ViewerPrompts&, const std::optional<std::string>& expected,
                                 std::stop_token stop) {
            // Recorded before signInResult runs, so a result function can read signIns.back().
            signIns.push_back({address, port, expected, std::move(stop)});
            return signInResult();
        };
        services.makeSession = [this](kit::ViewerSession session, kit::Quality quality,
                                      std::optional<int> display) {
            sessionsMade.push_back({session.hostId, quality, display});
            // Every made session is null; tests see only the recorded call.
            return std::shared_ptr<kit::RemoteSession>();
        };
        services.resolve = [this](const std::string& host) -> std::optional<kit::IPAddr> {
            resolved.push_back(host);
            // A name listed in names wins; any other text is parsed as a literal address.
            const auto found = names.find(host);
            if (found != names.end()) {
                return found->second;
            }
            return kit::IPAddr::parse(host);
        };
        services.wake = [this](const kit::KnownHost& host, const std::vector<kit::IPAddr>&) {
            woken.push_back(host.id);
        };
        services.interfaces = [this] { return interfaces; };
        services.ownTailscaleAddresses = [this] { return ownTailscale; };
        services.tailscalePeers = [this] { return tailscalePeers; };
        services.activeWindowChain = [this] { return activeWindows; };
        services.shortcutsCapturable = [this] { return capturable; };
        services.order = kit::NameOrder::forLocale("en");
        services.discoveryPort = 47810;
        // Sign-ins without a port use 47811, which is also the port the peer builder gives each
        // peer.
        services.listenPort = 47811;
    }

    // The body runs before any member is destroyed, and dir, declared first, is destroyed last, so
    // saves finish before the folder goes away.
    ~ModelFixture() { EXPECT_TRUE(store->waitForBackgroundSaves(kit::test::kWaitBudget)); }

    std::shared_ptr<MainModel>& make()
    {
        // The returned reference is the member itself, so a test resetting it destroys the
        // fixture's model.
        model = MainModel::create(store, nullptr, services);
        return model;
    }

    // Runs the blocking work waiting, and what it hands back, until nothing
    // is left.
    void settle()
    {
        // Tasks already posted run first. After each job the executor runs again, because a job
        // posts its result there and that result may queue further jobs, which the loop then picks
        // up.
        executor->runPending();
        while (!jobs.empty()) {
            auto job = std::move(jobs.front());
            jobs.pop_front();
            job();
            executor->runPending();
        }
    }

    // On Tailscale (this computer at 100.64.0.1), a computer that Tailscale
    // says is online at 100.64.0.7 is heard, then no longer: its silence
    // begins. Set before the model starts; the silence after it started.
    void onTailscale()
    {
        ownTailscale = {kit::IPAddr::v4(100, 64, 0, 1)};
        // The fields' meaning is set by kit::TailscalePeer; the address matches the peer published
        // in tailscaleComputerFallsSilent.
        tailscalePeers = {{"box", "box.ts.net", kit::IPAddr::v4(100, 64, 0, 7), false}};
    }
    void tailscaleComputerFallsSilent();

    struct SignInCall
    {
        kit::IPAddr address;
        std::uint16_t port;
        std::optional<std::string> expected;
        // Whether the sign-in was told to stop.
        std::stop_token stop;
    };
    struct SessionCall
    {
        std::string hostId;
        kit::Quality quality;
        std::optional<int> display;
        bool operator==(const SessionCall&) const = default;
    };

    kit::test::TempDir dir;
    std::shared_ptr<kit::SettingsStore> store;
    std::shared_ptr<kit::test::ManualExecutor> executor =
        std::make_shared<kit::test::ManualExecutor>(std::make_shared<kit::ManualClock>(100));
    MainModelServices services;
    std::shared_ptr<FakeDiscovery> discovery;
    std::shared_ptr<MainModel> model;

    double date = 800'000'000;
    // How many of the next threads for blocking work fail to start.
    int offloadFailures = 0;
    // Blocking work in arrival order; settle takes it from the front.
    std::deque<std::function<void()>> jobs;
    int discoveriesMade = 0;
    std::vector<SignInCall> signIns;
    // The default sign-in succeeds as host 'a' with no connection behind the session.
    std::function<kit::ViewerSession()> signInResult = [] {
        return kit::ViewerSession{nullptr, idOf('a'), "Host", "FP", false};
    };
    std::vector<SessionCall> sessionsMade;
    std::map<std::string, kit::IPAddr> names;
    std::vector<std::string> resolved;
    std::vector<std::string> woken;
    std::vector<kit::NetInterface> interfaces;
    std::vector<kit::IPAddr> ownTailscale;
    std::vector<kit::TailscalePeer> tailscalePeers;
    // By default the main window is key, so new viewers are activated.
    std::vector<std::optional<std::string>> activeWindows = {"main"};
    bool capturable = true;
};

inline kit::Peer peer(char id, std::string name,
                      kit::IPAddr address = kit::IPAddr::v4(192, 168, 1, 20))
{
    kit::Peer p;
    p.id = idOf(id);
    p.name = std::move(name);
    p.user = "ann";
    p.address = address;
    p.port = 47811;
    p.acceptsIncoming = true;
    p.hasPassword = true;
    p.asksPermission = true;
    return p;
}

inline void ModelFixture::tailscaleComputerFallsSilent()
{
    settle();
    // Heard once at the Tailscale address; after 5 seconds an empty list begins its silence.
    discovery->publish({peer('a', "box", kit::IPAddr::v4(100, 64, 0, 7))});
    settle();
    executor->advance(5);
    settle();
    discovery->publish({});
    settle();
}

inline kit::KnownHost knownHost(char id, std::string name, std::string address = "192.168.1.30")
{
    kit::KnownHost host;
    host.id = idOf(id);
    host.name = std::move(name);
    host.hw = "52:54:00:12:34:56";
    host.address = std::move(address);
    return host;
}

}  // namespace app::test
