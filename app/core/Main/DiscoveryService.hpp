#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "kit/Net/IPAddr.hpp"
#include "kit/Net/Peer.hpp"
#include "kit/Util/Subscription.hpp"

namespace kit {
class Discovery;
}

namespace app {

// What the main window's model uses of the discovery service; the real one
// is KitDiscoveryService, tests pass their own.
class DiscoveryService
{
public:
    using PeerList = std::vector<kit::Peer>;

    virtual ~DiscoveryService() = default;

    // Throws TollivaneError when the socket cannot be opened or bound.
    virtual void start() = 0;
    // Sends the goodbye and stops; may wait a moment for the service's
    // threads (the model stops it only when the program ends).
    virtual void stop() = 0;
    // Calls `watcher` on the main thread with each new list.
    [[nodiscard]] virtual kit::Subscription watch(std::function<void(const PeerList&)> watcher) = 0;
    // Queries at once; the clock time of the query.
    virtual double refresh() = 0;
    virtual PeerList heard(double since) const = 0;
    virtual std::set<std::string> saidGoodbye() const = 0;
    virtual std::vector<kit::IPAddr> extraTargets() const = 0;
    virtual void setExtraTargets(std::vector<kit::IPAddr> targets) = 0;
};

// The kit's discovery service as the model sees it.
class KitDiscoveryService final : public DiscoveryService
{
public:
    // How long stop() waits for the threads of the service to end: its
    // receive thread closes the socket within a quarter of a second. A thread
    // still running when the program ends could reach what the program's end
    // has already destroyed.
    static constexpr double kStopWait = 1.0;

    explicit KitDiscoveryService(std::shared_ptr<kit::Discovery> discovery);

    void start() override;
    void stop() override;
    kit::Subscription watch(std::function<void(const PeerList&)> watcher) override;
    double refresh() override;
    PeerList heard(double since) const override;
    std::set<std::string> saidGoodbye() const override;
    std::vector<kit::IPAddr> extraTargets() const override;
    void setExtraTargets(std::vector<kit::IPAddr> targets) override;

private:
    const std::shared_ptr<kit::Discovery> m_discovery;
};

}  // namespace app
