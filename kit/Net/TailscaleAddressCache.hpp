#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "kit/Net/IPAddr.hpp"
#include "kit/Util/MonotonicClock.hpp"

namespace kit {

// Remembers the result of a scan for this machine's Tailscale addresses for
// kMaxAge seconds, because the host listener asks on every connection. Any
// thread; the lock is held only to read or store the result, never during a
// scan, so two threads may scan at once and the last to finish is kept.
class TailscaleAddressCache
{
public:
    static constexpr double kMaxAge = 10;

    TailscaleAddressCache(std::shared_ptr<MonotonicClock> clock,
                          std::function<std::vector<IPAddr>()> scan);

    std::vector<IPAddr> addresses();

private:
    const std::shared_ptr<MonotonicClock> m_clock;
    const std::function<std::vector<IPAddr>()> m_scan;

    std::mutex m_mutex;
    std::optional<double> m_scannedAt;  // Guarded by m_mutex.
    std::vector<IPAddr> m_addresses;    // Guarded by m_mutex.
};

}  // namespace kit
