/*
 * Builds, parses, converts and prints IPAddr values. Each value is a family tag, 16 bytes (IPv4
 * uses the first four, the rest stay zero) and a scope. The factories fill those fields, and
 * v4Value, unmapped, description, socketAddress and hash read them back. Text comes in through
 * parse(), which splits off any "%scope" and tries inet_pton for IPv4 and then for IPv6; kernel
 * socket addresses come in through from().
 */
#include "kit/Net/IPAddr.hpp"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <iterator>
#include <ostream>

namespace kit {
namespace {

// The first twelve bytes of an IPv4-mapped IPv6 address, compared by unmapped().
constexpr std::array<std::uint8_t, 12> kMappedPrefix = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};

// The scope part of "fe80::1%…": an interface name, else a decimal number
// with an optional sign (only -0 survives a minus), else 0.
std::uint32_t parseScope(const std::string& part)
{
    // An interface name is tried before any number; if_nametoindex gives 0 when no interface has
    // that name.
    if (const unsigned index = if_nametoindex(part.c_str()); index != 0) {
        return index;
    }
    std::string_view digits = part;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    std::uint32_t value = 0;
    const char* end = digits.data() + digits.size();
    const auto [ptr, ec] = std::from_chars(digits.data(), end, value);
    // "+7" gives 7, while "7x", "-3", an empty part and a value too large for 32 bits all give 0.
    if (digits.empty() || ec != std::errc() || ptr != end || (negative && value != 0)) {
        return 0;
    }
    return value;
}

void appendDecimal(std::string& text, std::uint32_t value)
{
    // Ten characters hold the largest 32-bit value, 4294967295, so to_chars cannot run out of
    // room.
    char digits[10];
    const auto result = std::to_chars(std::begin(digits), std::end(digits), value);
    text.append(digits, result.ptr);
}

}  // namespace

IPAddr IPAddr::v4(std::uint32_t value)
{
    IPAddr a;
    a.m_family = Family::v4;
    // Most significant byte first: 0xC0A80114 becomes 192, 168, 1, 20.
    a.m_bytes[0] = static_cast<std::uint8_t>(value >> 24);
    a.m_bytes[1] = static_cast<std::uint8_t>(value >> 16);
    a.m_bytes[2] = static_cast<std::uint8_t>(value >> 8);
    a.m_bytes[3] = static_cast<std::uint8_t>(value);
    return a;
}

IPAddr IPAddr::v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d)
{
    return v4(std::uint32_t{a} << 24 | std::uint32_t{b} << 16 | std::uint32_t{c} << 8 | d);
}

IPAddr IPAddr::v6(const V6Bytes& bytes, std::uint32_t scope)
{
    IPAddr a;
    a.m_family = Family::v6;
    a.m_bytes = bytes;
    a.m_scope = scope;
    return a;
}

std::optional<IPAddr> IPAddr::parse(std::string_view text)
{
    // The C calls below stop at a NUL; text carrying one is not an address.
    if (text.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    const std::size_t percent = text.find('%');
    // When there is no "%", substr(0, npos) keeps the whole text.
    const std::string address(text.substr(0, percent));
    std::uint32_t scope = 0;
    if (percent != std::string_view::npos) {
        scope = parseScope(std::string(text.substr(percent + 1)));
    }
    in_addr v4addr{};
    // IPv4 is tried first, and its result drops any parsed scope.
    if (inet_pton(AF_INET, address.c_str(), &v4addr) == 1) {
        return v4(ntohl(v4addr.s_addr));
    }
    V6Bytes bytes{};
    if (inet_pton(AF_INET6, address.c_str(), bytes.data()) == 1) {
        return v6(bytes, scope);
    }
    return std::nullopt;
}

std::optional<IPEndpoint> IPAddr::from(const sockaddr_storage& storage)
{
    // The full storage size always satisfies the length check in the pointer form, so only the
    // family decides.
    return from(reinterpret_cast<const sockaddr*>(&storage), sizeof storage);
}

std::optional<IPEndpoint> IPAddr::from(const sockaddr* address, socklen_t length)
{
    if (address == nullptr) {
        return std::nullopt;
    }
    if (address->sa_family == AF_INET && length >= socklen_t{sizeof(sockaddr_in)}) {
        sockaddr_in in{};
        // Copying into a local structure avoids reading a possibly unaligned sockaddr through a
        // cast; ntohl and ntohs give host-order values.
        std::memcpy(&in, address, sizeof in);
        return IPEndpoint{v4(ntohl(in.sin_addr.s_addr)), ntohs(in.sin_port)};
    }
    if (address->sa_family == AF_INET6 && length >= socklen_t{sizeof(sockaddr_in6)}) {
        sockaddr_in6 in6{};
        std::memcpy(&in6, address, sizeof in6);
        V6Bytes bytes{};
        std::memcpy(bytes.data(), &in6.sin6_addr, bytes.size());
        return IPEndpoint{v6(bytes, in6.sin6_scope_id), ntohs(in6.sin6_port)};
    }
    return std::nullopt;
}

std::uint32_t IPAddr::v4Value() const
{
    if (!isV4()) {
        return 0;
    }
    return std::uint32_t{m_bytes[0]} << 24 | std::uint32_t{m_bytes[1]} << 16 |
           std::uint32_t{m_bytes[2]} << 8 | m_bytes[3];
}

IPAddr IPAddr::unmapped() const
{
    if (isV4() || !std::equal(kMappedPrefix.begin(), kMappedPrefix.end(), m_bytes.begin())) {
        return *this;
    }
    return v4(m_bytes[12], m_bytes[13], m_bytes[14], m_bytes[15]);
}

std::string IPAddr::description() const
{
    if (isV4()) {
        std::string text;
        for (std::size_t i = 0; i < 4; ++i) {
            if (i > 0) {
                text += '.';
            }
            appendDecimal(text, m_bytes[i]);
        }
        return text;
    }
    // inet_ntop picks the text form; if it fails, the result is an empty string.
    char buffer[INET6_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET6, m_bytes.data(), buffer, sizeof buffer) == nullptr) {
        return {};
    }
    std::string text = buffer;
    if (m_scope != 0) {
        // IF_NAMESIZE is the buffer size that if_indextoname writes into.
        char name[IF_NAMESIZE] = {};
        text += '%';
        if (if_indextoname(m_scope, name) != nullptr) {
            text += name;
        } else {
            appendDecimal(text, m_scope);
        }
    }
    return text;
}

SocketAddress IPAddr::socketAddress(std::uint16_t port) const
{
    SocketAddress out;
    if (isV4()) {
        sockaddr_in in{};
        in.sin_family = AF_INET;
        in.sin_port = htons(port);
        in.sin_addr.s_addr = htonl(v4Value());
        std::memcpy(&out.storage, &in, sizeof in);
        out.length = sizeof in;
    } else {
        sockaddr_in6 in6{};
        in6.sin6_family = AF_INET6;
        in6.sin6_port = htons(port);
        in6.sin6_flowinfo = 0;
        // m_bytes are already in network order, whereas the IPv4 branch goes through htonl.
        std::memcpy(&in6.sin6_addr, m_bytes.data(), m_bytes.size());
        in6.sin6_scope_id = m_scope;
        std::memcpy(&out.storage, &in6, sizeof in6);
        out.length = sizeof in6;
    }
    return out;
}

std::size_t IPAddr::hash() const
{
    // FNV-1a over the family, the bytes and the scope: the fields equality uses.
    std::uint64_t h = 0xcbf29ce484222325;
    const auto mix = [&h](std::uint8_t byte) {
        h ^= byte;
        h *= 0x100000001b3;
    };
    mix(static_cast<std::uint8_t>(m_family));
    for (const std::uint8_t b : m_bytes) {
        mix(b);
    }
    // The scope is mixed in as four bytes, lowest first, so equal values hash alike on any byte
    // order.
    for (int shift = 0; shift < 32; shift += 8) {
        mix(static_cast<std::uint8_t>(m_scope >> shift));
    }
    return static_cast<std::size_t>(h);
}

std::ostream& operator<<(std::ostream& out, const IPAddr& address)
{
    return out << address.description();
}

}  // namespace kit
