/*
 * Lists every IPv4 host to query in a sweep of the local subnets. A first pass picks the
 * interfaces to sweep and records their own addresses; a second enumerates each one's subnet,
 * skipping those addresses and any host already listed.
 */
#include "kit/Discovery/SweepTargets.hpp"

#include <algorithm>
#include <cstdint>
#include <unordered_set>

#include "kit/Net/NetPolicy.hpp"

namespace kit {
namespace {

constexpr std::uint32_t kSlash24 = 0xFFFFFF00;

bool isSwept(const NetInterface& entry)
{
    const IPAddr address = entry.address.unmapped();
    const bool named = std::any_of(
        SweepTargets::kInterfacePrefixes.begin(), SweepTargets::kInterfacePrefixes.end(),
        [&](std::string_view prefix) { return entry.name.starts_with(prefix); });
    return named && entry.isUp && !entry.isLoopback && NetPolicy::isLan(address) &&
           !NetPolicy::isTailscaleRange(address);
}

}  // namespace

std::vector<IPAddr> SweepTargets::addresses(std::span<const NetInterface> interfaces)
{
    std::vector<const NetInterface*> swept;
    std::unordered_set<std::uint32_t> taken;  // own addresses, then those appended
    for (const NetInterface& entry : interfaces) {
        if (isSwept(entry)) {
            swept.push_back(&entry);
            if (const IPAddr own = entry.address.unmapped(); own.isV4()) {
                taken.insert(own.v4Value());
            }
        }
    }

    std::vector<IPAddr> targets;
    for (const NetInterface* entry : swept) {
        const IPAddr address = entry->address.unmapped();
        // Without an IPv4 netmask, or with a zero one, the interface adds nothing.
        if (!address.isV4() || !entry->netmask || !entry->netmask->isV4() ||
            entry->netmask->v4Value() == 0) {
            continue;
        }
        // Masks of /25 and narrower are used as they are; wider ones become /24.
        const std::uint32_t mask = std::max(entry->netmask->v4Value(), kSlash24);
        const std::uint32_t network = address.v4Value() & mask;
        const std::uint32_t broadcast = address.v4Value() | ~mask;
        for (std::uint32_t host = network + 1; host < broadcast; ++host) {
            // The insert fails for own addresses and for hosts already listed, so overlapping
            // interfaces add each host once.
            if (taken.insert(host).second) {
                targets.push_back(IPAddr::v4(host));
            }
        }
    }
    return targets;
}

}  // namespace kit
