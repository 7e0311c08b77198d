#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kit/Net/HardwareAddress.hpp"
#include "kit/Net/IPAddr.hpp"
#include "kit/Util/Bytes.hpp"

namespace kit {

struct KnownHost;

// Wake-on-LAN: wakes a computer remembered by its hardware address with the
// standard magic packet, sent over UDP to every useful IPv4 address. Static
// functions only; send() works on a short-lived thread of its own and
// reports nothing: a computer that does not wake simply never shows up.
class WakeOnLan
{
public:
    WakeOnLan() = delete;

    // The UDP port magic packets go to.
    static constexpr std::uint16_t kPort = 9;
    // How long the wake list waits for a computer to show up, in seconds.
    static constexpr double kGiveUpAfter = 120.0;
    // A send goes out this many times, this far apart, since a sleeping
    // network card may miss a single packet.
    static constexpr int kPasses = 3;
    static constexpr std::chrono::milliseconds kPassPause{300};

    static constexpr std::size_t kPacketSize = 6 + 16 * HardwareAddress::kSize;
    using Packet = std::array<std::uint8_t, kPacketSize>;

    // Sends one datagram: the packet, one target and the port. Its outcome is
    // ignored.
    using SendDatagram =
        std::function<void(ByteView packet, const IPAddr& target, std::uint16_t port)>;

    // Where send() delivers. The default opens an IPv4 UDP socket with
    // SO_BROADCAST on the sending thread and sends to kPort; tests change
    // the port, or take every datagram in place of the socket.
    struct Delivery
    {
        std::uint16_t port = kPort;
        // Called on the sending thread for each datagram; empty for the socket.
        SendDatagram datagram;
    };

    // The normal form of a hardware address text (HardwareAddress::normalize).
    static std::optional<std::string> normalize(std::string_view text);

    // 0xFF six times, then the address sixteen times.
    static Packet magicPacket(const HardwareAddress::Bytes& address);

    // Where a magic packet goes, in this order and each address once: the
    // remembered `broadcast`, 255.255.255.255, each of `local` (this
    // computer's broadcast addresses), then the `last` address. IPv4-mapped
    // addresses count as IPv4; other IPv6 addresses, Tailscale addresses
    // (100.64.0.0/10) and 127.0.0.0/8 are left out. Never empty.
    static std::vector<IPAddr> targets(const std::optional<IPAddr>& last,
                                       const std::optional<IPAddr>& broadcast,
                                       std::span<const IPAddr> local);

    // Starts waking `host` and returns the targets() its packet goes to; the
    // sending thread makes kPasses passes over them, kPassPause apart, then
    // ends. Nothing is sent, and the result is empty, when the host's `hw` is
    // not a usable hardware address or no thread can be started. A host
    // address or broadcast text that does not read as an address is left out.
    // Any thread; sends may overlap.
    static std::vector<IPAddr> send(const KnownHost& host, std::span<const IPAddr> local);
    static std::vector<IPAddr> send(const KnownHost& host, std::span<const IPAddr> local,
                                    Delivery delivery);
};

}  // namespace kit
