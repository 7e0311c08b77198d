#include "kit/Net/NetPolicy.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <vector>

#include "kit/Util/TextCleaning.hpp"

namespace kit {
namespace {

bool isLanV4(std::uint32_t v)
{
    const std::uint32_t a = v >> 24;
    const std::uint32_t b = (v >> 16) & 0xFF;
    return a == 10 || a == 127 || (a == 169 && b == 254) || (a == 172 && b >= 16 && b <= 31) ||
           (a == 192 && b == 168);
}

bool isOneOf(const IPAddr& address, std::span<const IPAddr> list)
{
    // Each list entry is unmapped, but `address` is compared as given, so the caller must pass it
    // already unmapped.
    return std::any_of(list.begin(), list.end(),
                       [&](const IPAddr& a) { return a.unmapped() == address; });
}

std::optional<std::uint16_t> parsePort(std::string_view text)
{
    // from_chars takes no leading '+', so one is stripped here; "+8080" gives 8080.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        if (text.front() == '-') {
            return std::nullopt;  // no negative number is a port, -0 included
        }
        text.remove_prefix(1);
    }
    std::uint32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // The empty test also catches a lone "+". ptr != end rejects trailing text such as "80x". A
    // value past the uint32 range fails in from_chars itself, and 0 or 65536 up fail the range
    // test.
    if (text.empty() || ec != std::errc() || ptr != end || value < 1 || value > 65535) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

}  // namespace

bool NetPolicy::isLan(const IPAddr& address)
{
    const IPAddr a = address.unmapped();
    if (a.isV4()) {
        return isLanV4(a.v4Value());
    }
    // For IPv6: fe80::/10 means 0xFE followed by a byte whose top two bits are 10, and fc00::/7
    // means the first byte with its lowest bit ignored is 0xFC.
    const auto& b = a.bytes();
    constexpr IPAddr::V6Bytes kLoopback = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return b == kLoopback || (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) || (b[0] & 0xFE) == 0xFC;
}

bool NetPolicy::isTailscaleRange(const IPAddr& address)
{
    const IPAddr a = address.unmapped();
    return a.isV4() && (a.v4Value() & 0xFFC00000) == 0x64400000;
}

bool NetPolicy::isAllowedPeer(const IPAddr& remote, const std::optional<IPAddr>& local,
                              std::span<const IPAddr> tailscaleAddresses)
{
    // A LAN peer is accepted whatever local address the connection came in on.
    if (isLan(remote)) {
        return true;
    }
    if (!local) {
        return false;
    }
    // A Tailscale-range peer counts only when the connection arrived on one of this machine's own
    // Tailscale addresses.
    return isTailscaleRange(remote) && isOneOf(local->unmapped(), tailscaleAddresses);
}

bool NetPolicy::isAllowedSource(const IPAddr& remote, std::span<const IPAddr> tailscaleAddresses)
{
    // Datagrams carry no local address here, so it is enough that this machine has any Tailscale
    // address at all.
    return isLan(remote) || (isTailscaleRange(remote) && !tailscaleAddresses.empty());
}

std::string NetPolicy::cleanName(std::string_view text, std::size_t max, std::string_view fallback)
{
    return kit::cleanName(text, max, fallback);
}

std::optional<NetPolicy::Endpoint> NetPolicy::parseEndpoint(std::string_view text,
                                                            std::uint16_t defaultPort)
{
    text = trimSpace(text);
    if (text.empty()) {
        return std::nullopt;
    }
    std::string_view host;
    std::uint16_t port = defaultPort;
    // Bracketed form: "[::1]:80" gives host "::1" and port 80. "[]" leaves an empty host, which is
    // rejected below.
    if (text.front() == '[') {
        const std::size_t close = text.find(']');
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        host = text.substr(1, close - 1);
        const std::string_view after = text.substr(close + 1);
        if (!after.empty()) {
            // Anything after ']' other than ":port" is refused; "[::1]x" and "[::1]:" both give
            // nothing.
            const auto parsed = after.front() == ':' ? parsePort(after.substr(1)) : std::nullopt;
            if (!parsed) {
                return std::nullopt;
            }
            port = *parsed;
        }
    } else {
        // Only a single colon splits off a port. A text with more colons, such as "fe80::1", is
        // taken whole as the host with the default port.
        const std::size_t colon = text.rfind(':');
        const bool oneColon = colon != std::string_view::npos && text.find(':') == colon;
        if (!oneColon || colon == 0) {
            host = text;
        } else {
            // "host:" fails here because an empty port text never parses.
            const auto parsed = parsePort(text.substr(colon + 1));
            if (!parsed) {
                return std::nullopt;
            }
            host = text.substr(0, colon);
            port = *parsed;
        }
    }
    if (host.empty()) {
        return std::nullopt;
    }
    return Endpoint{std::string(host), port};
}

}  // namespace kit
