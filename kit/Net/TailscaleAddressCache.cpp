/*
 * Serves this machine's Tailscale addresses from the last scan while it is under kMaxAge seconds
 * old, and scans afresh otherwise.
 */
#include "kit/Net/TailscaleAddressCache.hpp"

#include <utility>

namespace kit {

TailscaleAddressCache::TailscaleAddressCache(std::shared_ptr<MonotonicClock> clock,
                                             std::function<std::vector<IPAddr>()> scan)
    : m_clock(std::move(clock)), m_scan(std::move(scan))
{}

std::vector<IPAddr> TailscaleAddressCache::addresses()
{
    const double now = m_clock->now();
    {
        std::lock_guard lock(m_mutex);
        if (m_scannedAt && now - *m_scannedAt < kMaxAge) {
            return m_addresses;
        }
    }
    // The scan runs without the lock, and the time taken before it is stored, so a slow scan's
    // result ages from when it began.
    std::vector<IPAddr> found = m_scan();
    std::lock_guard lock(m_mutex);
    m_scannedAt = now;
    m_addresses = found;
    return found;
}

}  // namespace kit
