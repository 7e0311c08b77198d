#pragma once

#include <sys/socket.h>

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace kit {

struct IPEndpoint;

// A socket address ready for connect, bind or sendto: the zeroed storage and
// the length of the part in use (16 for IPv4, 28 for IPv6).
struct SocketAddress
{
    sockaddr_storage storage{};
    socklen_t length = 0;

    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
};

// An IPv4 address, or an IPv6 address with an interface index as its scope
// (0 = no scope). A plain value: equal when the family, the bytes and the
// scope are equal, so an IPv4-mapped IPv6 address differs from its IPv4
// address until unmapped() is applied. Ordered (IPv4 before IPv6) so that it
// can key sorted containers.
class IPAddr
{
public:
    using V6Bytes = std::array<std::uint8_t, 16>;

    // 0.0.0.0
    IPAddr() = default;

    // a.b.c.d as one value, first byte most significant.
    static IPAddr v4(std::uint32_t value);
    static IPAddr v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d);
    // 16 bytes in network order.
    static IPAddr v6(const V6Bytes& bytes, std::uint32_t scope = 0);

    static IPAddr any4() { return v4(0); }
    static IPAddr broadcast4() { return v4(0xFFFFFFFF); }

    // A dotted quad, or IPv6 text with an optional "%" and an interface name or
    // number as its scope. Names are never resolved. An unknown scope name
    // gives scope 0; an IPv4 address ignores its scope part.
    static std::optional<IPAddr> parse(std::string_view text);

    // Reads an address and port from a socket address; nothing unless the
    // family is AF_INET or AF_INET6. The pointer form also gives nothing when
    // `length` is shorter than the family's address structure.
    static std::optional<IPEndpoint> from(const sockaddr_storage& storage);
    static std::optional<IPEndpoint> from(const sockaddr* address, socklen_t length);

    bool isV4() const { return m_family == Family::v4; }
    // The IPv4 value; 0 for an IPv6 address.
    std::uint32_t v4Value() const;
    // The 16 bytes of an IPv6 address; the IPv4 bytes followed by zeros for an
    // IPv4 address.
    const V6Bytes& bytes() const { return m_bytes; }
    std::uint32_t scope() const { return m_scope; }

    // ::ffff:a.b.c.d (with any scope) as a.b.c.d; anything else unchanged.
    IPAddr unmapped() const;

    // 192.168.1.20; fe80::1%lo (the interface name, or the scope number when
    // no interface has that index).
    std::string description() const;

    SocketAddress socketAddress(std::uint16_t port) const;

    friend bool operator==(const IPAddr&, const IPAddr&) = default;
    // The check mistakes the defaulted comparison's own 0 for a null pointer.
    // NOLINTNEXTLINE(modernize-use-nullptr)
    friend auto operator<=>(const IPAddr&, const IPAddr&) = default;

    std::size_t hash() const;

private:
    enum class Family : std::uint8_t
    {
        v4,
        v6
    };

    Family m_family = Family::v4;
    V6Bytes m_bytes{};
    std::uint32_t m_scope = 0;
};

// An address and a port, as a socket reports its ends.
struct IPEndpoint
{
    IPAddr address;
    std::uint16_t port = 0;

    friend bool operator==(const IPEndpoint&, const IPEndpoint&) = default;
};

// Writes description(), so test failures and logs show the text form.
std::ostream& operator<<(std::ostream& out, const IPAddr& address);

}  // namespace kit

template <>
struct std::hash<kit::IPAddr>
{
    std::size_t operator()(const kit::IPAddr& address) const noexcept { return address.hash(); }
};
