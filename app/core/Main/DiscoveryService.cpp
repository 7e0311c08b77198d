/*
 * Adapts the kit's discovery object to the DiscoveryService interface that the main model uses.
 * Each call is forwarded unchanged to the shared kit::Discovery it holds. Only stop() does more:
 * after stopping the service, it waits up to kStopWait seconds for the service's threads to end.
 */
#include "app/core/Main/DiscoveryService.hpp"

#include <utility>

#include "kit/Discovery/Discovery.hpp"

namespace app {

KitDiscoveryService::KitDiscoveryService(std::shared_ptr<kit::Discovery> discovery)
    : m_discovery(std::move(discovery))
{}

void KitDiscoveryService::start() { m_discovery->start(); }

void KitDiscoveryService::stop()
{
    m_discovery->stop();
    (void)m_discovery->awaitThreadsEnded(kStopWait);
}

kit::Subscription KitDiscoveryService::watch(std::function<void(const PeerList&)> watcher)
{
    return m_discovery->watch(std::move(watcher));
}

double KitDiscoveryService::refresh() { return m_discovery->refresh(); }

DiscoveryService::PeerList KitDiscoveryService::heard(double since) const
{
    return m_discovery->heard(since);
}

std::set<std::string> KitDiscoveryService::saidGoodbye() const
{
    return m_discovery->saidGoodbye();
}

std::vector<kit::IPAddr> KitDiscoveryService::extraTargets() const
{
    return m_discovery->extraTargets();
}

void KitDiscoveryService::setExtraTargets(std::vector<kit::IPAddr> targets)
{
    m_discovery->setExtraTargets(std::move(targets));
}

}  // namespace app
