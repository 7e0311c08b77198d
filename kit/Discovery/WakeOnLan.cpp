/*
 * Wakes a remembered computer with a magic packet. send() parses its hardware address, picks
 * targets() on the calling thread, and hands the packet and targets to a detached thread. That
 * thread makes kPasses passes over the targets through a UDP socket or an injected callback.
 */
#include "kit/Discovery/WakeOnLan.hpp"

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <stop_token>
#include <thread>
#include <utility>

#include "kit/Net/NetPolicy.hpp"
#include "kit/Store/KnownHost.hpp"
#include "kit/Util/NamedThread.hpp"
#include "kit/Util/TollivaneError.hpp"
#include "kit/Util/UniqueFd.hpp"

namespace kit {
namespace {

// Absent text and text that IPAddr::parse rejects both give no address, so targets() skips it.
std::optional<IPAddr> addressOf(const std::optional<std::string>& text)
{
    return text ? IPAddr::parse(*text) : std::nullopt;
}

void sendPasses(const WakeOnLan::Packet& packet, const std::vector<IPAddr>& targets,
                const WakeOnLan::Delivery& delivery)
{
    // The socket is opened only when no callback is given. The lambda below holds it by reference,
    // which holds because it lives until this function returns.
    UniqueFd socket;
    WakeOnLan::SendDatagram datagram = delivery.datagram;
    if (!datagram) {
        socket.reset(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        if (!socket) {
            // Without a socket nothing is sent and nothing is reported.
            return;
        }
        const int on = 1;
        // Should this fail, the broadcast targets fail; the last address still gets its packet.
        (void)::setsockopt(socket.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        datagram = [&socket](ByteView bytes, const IPAddr& target, std::uint16_t port) {
            const SocketAddress to = target.socketAddress(port);
            (void)::sendto(socket.get(), bytes.data(), bytes.size(), 0, to.get(), to.length);
        };
    }
    // The pause comes only between passes: three passes give two 300 ms pauses.
    for (int pass = 0; pass < WakeOnLan::kPasses; ++pass) {
        if (pass > 0) {
            std::this_thread::sleep_for(WakeOnLan::kPassPause);
        }
        for (const IPAddr& target : targets) {
            datagram(packet, target, delivery.port);
        }
    }
}

}  // namespace

std::optional<std::string> WakeOnLan::normalize(std::string_view text)
{
    return HardwareAddress::normalize(text);
}

WakeOnLan::Packet WakeOnLan::magicPacket(const HardwareAddress::Bytes& address)
{
    Packet packet{};
    // With an n-byte address, the copies start at 6, 6+n, … 6+15n, which fills kPacketSize exactly
    // when n is HardwareAddress::kSize.
    std::fill_n(packet.begin(), 6, std::uint8_t{0xFF});
    for (std::size_t at = 6; at < kPacketSize; at += address.size()) {
        std::copy(address.begin(), address.end(), packet.begin() + static_cast<std::ptrdiff_t>(at));
    }
    return packet;
}

std::vector<IPAddr> WakeOnLan::targets(const std::optional<IPAddr>& last,
                                       const std::optional<IPAddr>& broadcast,
                                       std::span<const IPAddr> local)
{
    std::vector<std::optional<IPAddr>> candidates = {broadcast, IPAddr::broadcast4()};
    candidates.insert(candidates.end(), local.begin(), local.end());
    candidates.push_back(last);

    std::vector<IPAddr> result;
    for (const auto& candidate : candidates) {
        if (!candidate) {
            continue;
        }
        const IPAddr address = candidate->unmapped();
        if (!address.isV4() || NetPolicy::isTailscaleRange(address) ||
            (address.v4Value() >> 24) == 127 ||
            std::find(result.begin(), result.end(), address) != result.end()) {
            continue;
        }
        result.push_back(address);
    }
    return result;
}

std::vector<IPAddr> WakeOnLan::send(const KnownHost& host, std::span<const IPAddr> local)
{
    return send(host, local, Delivery{});
}

std::vector<IPAddr> WakeOnLan::send(const KnownHost& host, std::span<const IPAddr> local,
                                    Delivery delivery)
{
    // An unusable `hw` sends nothing and returns empty.
    const auto address = HardwareAddress::parse(host.hw);
    if (!address) {
        return {};
    }
    // The targets are computed once and copied into the thread, so the returned list is exactly
    // what gets sent.
    std::vector<IPAddr> where = targets(addressOf(host.address), addressOf(host.broadcast), local);
    try {
        // The handle goes at once, which asks the thread to stop: the sends
        // are short and go out in full all the same.
        (void)NamedThread::start(
            "Tollivane wake", NamedThread::Ending::detached,
            [packet = magicPacket(*address), where, delivery = std::move(delivery)](
                const std::stop_token&) { sendPasses(packet, where, delivery); });
    } catch (const TollivaneError&) {
        // An empty result tells the caller that nothing was sent.
        return {};
    }
    return where;
}

}  // namespace kit
