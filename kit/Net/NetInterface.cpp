/*
 * Lists the machine's interface addresses with getifaddrs and answers subnet questions over such
 * lists. current() turns each IPv4 or IPv6 entry into a NetInterface. The span-taking statics work
 * on any list, and the members broadcast() and contains() both build on subnetOf, which needs an
 * IPv4 address with a non-zero IPv4 mask. tailscaleAddresses() without arguments asks a
 * function-local TailscaleAddressCache, whose lambda recomputes from a fresh current().
 */
#include "kit/Net/NetInterface.hpp"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <memory>

#include "kit/Net/NetPolicy.hpp"
#include "kit/Net/TailscaleAddressCache.hpp"

namespace kit {
namespace {

// getifaddrs hands out whole structures of each address's family.
std::optional<IPAddr> addressAt(const sockaddr* address)
{
    if (address == nullptr) {
        return std::nullopt;
    }
    // Any family other than these two gets length 0, which from() rejects.
    const socklen_t length = address->sa_family == AF_INET    ? sizeof(sockaddr_in)
                             : address->sa_family == AF_INET6 ? sizeof(sockaddr_in6)
                                                              : 0;
    const auto endpoint = IPAddr::from(address, length);
    return endpoint ? std::optional(endpoint->address) : std::nullopt;
}

// The IPv4 address and a non-zero IPv4 mask of an entry, as values.
struct Subnet
{
    // Both are host-order values from v4Value().
    std::uint32_t address;
    std::uint32_t mask;
};

std::optional<Subnet> subnetOf(const NetInterface& entry)
{
    if (!entry.address.isV4() || !entry.netmask || !entry.netmask->isV4() ||
        entry.netmask->v4Value() == 0) {
        return std::nullopt;
    }
    return Subnet{entry.address.v4Value(), entry.netmask->v4Value()};
}

bool isActiveLink(const NetInterface& entry) { return entry.isUp && !entry.isLoopback; }

}  // namespace

std::vector<NetInterface> NetInterface::current()
{
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        return {};
    }
    // The list is freed on every return path, including when push_back throws.
    const std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> owner(list, &::freeifaddrs);
    std::vector<NetInterface> result;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        const auto address = addressAt(entry->ifa_addr);
        if (!address) {
            // Entries with no address, or with a family other than IPv4 or IPv6, are skipped.
            continue;
        }
        NetInterface item;
        // The name is copied because the list is freed when the function returns.
        item.name = entry->ifa_name != nullptr ? entry->ifa_name : "";
        item.address = *address;
        item.netmask = addressAt(entry->ifa_netmask);
        item.isUp = (entry->ifa_flags & IFF_UP) != 0;
        item.isLoopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
        result.push_back(std::move(item));
    }
    return result;
}

std::vector<IPAddr> NetInterface::tailscaleAddresses()
{
    // Built once on first call; C++ makes that initialization thread-safe.
    static TailscaleAddressCache cache(SystemClock::shared(),
                                       [] { return tailscaleAddresses(current()); });
    return cache.addresses();
}

std::vector<IPAddr> NetInterface::tailscaleAddresses(std::span<const NetInterface> interfaces)
{
    std::vector<IPAddr> found;
    for (const NetInterface& entry : interfaces) {
        if (entry.isUp && entry.isTailscale()) {
            found.push_back(entry.address);
        }
    }
    return found;
}

std::vector<IPAddr> NetInterface::broadcastAddresses(std::span<const NetInterface> interfaces)
{
    // The limited broadcast always comes first; each directed broadcast is added once, even when
    // several entries share a subnet.
    std::vector<IPAddr> targets = {IPAddr::broadcast4()};
    for (const NetInterface& entry : interfaces) {
        if (!isActiveLink(entry) || NetPolicy::isTailscaleRange(entry.address)) {
            continue;
        }
        if (const auto target = entry.broadcast();
            target && std::find(targets.begin(), targets.end(), *target) == targets.end()) {
            targets.push_back(*target);
        }
    }
    return targets;
}

std::optional<IPAddr> NetInterface::broadcast(const IPAddr& target,
                                              std::span<const NetInterface> interfaces)
{
    const IPAddr given = target.unmapped();
    if (!given.isV4() || NetPolicy::isTailscaleRange(given)) {
        return std::nullopt;
    }
    for (const NetInterface& entry : interfaces) {
        // When subnets overlap, the first active entry in list order wins.
        if (isActiveLink(entry) && entry.contains(given)) {
            return entry.broadcast();
        }
    }
    return std::nullopt;
}

bool NetInterface::isTailscale() const
{
    const bool tunnelName =
        std::any_of(kTailscaleInterfacePrefixes.begin(), kTailscaleInterfacePrefixes.end(),
                    [this](std::string_view prefix) { return name.starts_with(prefix); });
    // Both the name prefix and the address range must match.
    return tunnelName && NetPolicy::isTailscaleRange(address);
}

std::optional<IPAddr> NetInterface::broadcast() const
{
    const auto subnet = subnetOf(*this);
    if (!subnet) {
        return std::nullopt;
    }
    return IPAddr::v4(subnet->address | ~subnet->mask);
}

bool NetInterface::contains(const IPAddr& other) const
{
    const auto subnet = subnetOf(*this);
    const IPAddr given = other.unmapped();
    return subnet && given.isV4() && ((given.v4Value() ^ subnet->address) & subnet->mask) == 0;
}

}  // namespace kit
