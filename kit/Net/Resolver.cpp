/*
 * Picks an address to connect to from typed text. A literal that IPAddr::parse accepts is returned
 * before any lookup. A name goes through getaddrinfo in resolve(), and choose() or firstV4 then
 * pick from its results in the resolver's order. IPv4 is preferred, then a LAN IPv6 address, so a
 * name with only public IPv6 addresses yields nothing.
 */
#include "kit/Net/Resolver.hpp"

#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <memory>
#include <string>

#include "kit/Net/NetPolicy.hpp"

namespace kit {
namespace {

// The first IPv4 entry in resolver order, or nothing.
std::optional<IPAddr> firstV4(std::span<const IPAddr> candidates)
{
    const auto it = std::find_if(candidates.begin(), candidates.end(),
                                 [](const IPAddr& a) { return a.isV4(); });
    return it != candidates.end() ? std::optional(*it) : std::nullopt;
}

}  // namespace

std::optional<IPAddr> Resolver::forConnecting(std::string_view text)
{
    if (const auto literal = IPAddr::parse(text)) {
        return literal;
    }
    return choose(resolve(text));
}

std::optional<IPAddr> Resolver::firstIPv4(std::string_view text)
{
    if (const auto literal = IPAddr::parse(text)) {
        // An IPv6 literal is never looked up; it simply gives nothing.
        return literal->isV4() ? literal : std::nullopt;
    }
    return firstV4(resolve(text));
}

std::vector<IPAddr> Resolver::resolve(std::string_view name)
{
    // The resolver reads a C string: a name with a NUL inside would be cut
    // there and look up something else.
    if (name.find('\0') != std::string_view::npos) {
        return {};
    }
    addrinfo hints{};
    // AF_UNSPEC asks for both families. SOCK_STREAM keeps each address from being listed once per
    // socket type.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (::getaddrinfo(std::string(name).c_str(), nullptr, &hints, &list) != 0) {
        return {};
    }
    // From here the list is freed on every return, including when push_back throws.
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(list, &::freeaddrinfo);
    std::vector<IPAddr> found;
    for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
        // Entries that IPAddr::from cannot convert are skipped.
        if (const auto endpoint = IPAddr::from(entry->ai_addr, entry->ai_addrlen)) {
            found.push_back(endpoint->address);
        }
    }
    return found;
}

std::optional<IPAddr> Resolver::choose(std::span<const IPAddr> candidates)
{
    if (const auto v4 = firstV4(candidates)) {
        return v4;
    }
    // With no IPv4 address, the first LAN IPv6 address is chosen; a public IPv6 address is never
    // chosen.
    const auto it = std::find_if(candidates.begin(), candidates.end(),
                                 [](const IPAddr& a) { return NetPolicy::isLan(a); });
    return it != candidates.end() ? std::optional(*it) : std::nullopt;
}

}  // namespace kit
