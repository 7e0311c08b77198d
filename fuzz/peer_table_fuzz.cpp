// Links: kit::discovery
//
// Feeds the peer table a run of datagrams from arbitrary sources, to
// arbitrary destinations, at arbitrary times: raw bytes, and beacons whose
// fields come from the input (few ids, addresses and hardware addresses, so
// that computers enter, move, state addresses, say goodbye and crowd one
// address). After every step the table must hold only what its rules let in,
// and every table must stay within its bound.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "kit/Discovery/Beacon.hpp"
#include "kit/Discovery/PeerTable.hpp"
#include "kit/Net/HardwareAddress.hpp"
#include "kit/Net/NetPolicy.hpp"
#include "kit/Wire/Proto.hpp"

namespace {

// This id goes to admit as the table's own, and datagram() offers it among its ids, so beacons
// that claim it are tried against the rule that no peer may carry it.
constexpr std::string_view kOwnId = "0123456789abcdef0123456789abcdef";

void check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

// Values 2 and 3 both pick from the pool, so about half the picks repeat one of eight fixed
// addresses, while the rest are random IPv4 addresses or random IPv6 addresses with a scope of 0
// to 2.
kit::IPAddr address(FuzzedDataProvider& input)
{
    // Mostly a few addresses of each kind, so that sources repeat.
    static const std::array<kit::IPAddr, 8> pool = {
        kit::IPAddr::v4(192, 168, 1, 9),   kit::IPAddr::v4(192, 168, 1, 10),
        kit::IPAddr::v4(10, 0, 0, 5),      kit::IPAddr::v4(100, 101, 2, 3),
        kit::IPAddr::v4(100, 101, 0, 1),   kit::IPAddr::v4(203, 0, 113, 7),
        kit::IPAddr::v4(192, 168, 1, 255), *kit::IPAddr::parse("fe80::1%1"),
    };
    switch (input.ConsumeIntegralInRange<int>(0, 3)) {
        case 0:
            return kit::IPAddr::v4(input.ConsumeIntegral<std::uint32_t>());
        case 1: {
            kit::IPAddr::V6Bytes bytes{};
            for (auto& byte : bytes) {
                byte = input.ConsumeIntegral<std::uint8_t>();
            }
            return kit::IPAddr::v6(bytes, input.ConsumeIntegralInRange<std::uint32_t>(0, 2));
        }
        default:
            return pool[input.ConsumeIntegralInRange<std::size_t>(0, pool.size() - 1)];
    }
}

// Half the datagrams are raw bytes up to 8 past the size limit, so the size check is reached. The
// other half are beacons written by json(), so they parse and reach the table's rules. Ids come
// from five fixed values (including the own id and an invalid one) or from 32 input bytes, the
// kind from four strings, and the hardware address from two fixed values, so that computers share
// one.
kit::Bytes datagram(FuzzedDataProvider& input)
{
    if (input.ConsumeBool()) {
        const std::string raw = input.ConsumeRandomLengthString(kit::Beacon::kMaxDatagram + 8);
        return kit::Bytes(raw.begin(), raw.end());
    }
    static const std::array<std::string, 5> ids = {
        "00000000000000000000000000000001", "00000000000000000000000000000002",
        "0000000000000000000000000000000A", std::string(kOwnId), "not an id"};
    static const std::array<std::string_view, 4> kinds = {"q", "b", "x", "?"};
    kit::Beacon beacon;
    beacon.kind = std::string(kinds[input.ConsumeIntegralInRange<std::size_t>(0, 3)]);
    beacon.id = input.ConsumeBool()
                    ? ids[input.ConsumeIntegralInRange<std::size_t>(0, ids.size() - 1)]
                    : input.ConsumeBytesAsString(32);
    beacon.name = input.ConsumeRandomLengthString(100);
    beacon.user = input.ConsumeRandomLengthString(100);
    beacon.port = input.ConsumeIntegral<std::int32_t>();
    beacon.acceptsIncoming = input.ConsumeBool();
    beacon.hasPassword = input.ConsumeBool();
    beacon.asksPermission = input.ConsumeBool();
    if (input.ConsumeBool()) {
        beacon.hw = input.ConsumeBool() ? std::string("52:54:00:12:34:56")
                                        : std::string("52:54:00:65:43:21");
    }
    return beacon.json();
}

// replyRecords must stay strictly below its bound. Stored names may take up to three bytes for
// each UTF-16 unit of their limit, and cleaning a stored name or user again must leave it
// unchanged.
void checkTable(const kit::PeerTable& table)
{
    check(table.size() <= kit::PeerTable::kMaxPeers);
    check(table.gone().size() <= kit::PeerTable::kMaxGone);
    check(table.lanStreaks() <= kit::PeerTable::kMaxLanStreaks);
    check(table.replyRecords() < kit::PeerTable::kMaxReplies);
    for (const kit::Peer& peer : table.peers()) {
        check(kit::proto::isValidDeviceId(peer.id) && peer.id != kOwnId);
        check(!table.gone().contains(peer.id));
        check(kit::NetPolicy::isLan(peer.address) ||
              kit::NetPolicy::isTailscaleRange(peer.address));
        check(!peer.name.empty() && peer.name.size() <= 3 * kit::Beacon::kMaxName);
        check(peer.user.size() <= 3 * kit::Beacon::kMaxUser);
        check(kit::NetPolicy::cleanName(peer.name, kit::Beacon::kMaxName, "") == peer.name);
        check(kit::NetPolicy::cleanName(peer.user, kit::Beacon::kMaxUser, "") == peer.user);
        check(peer.port >= 1);
        check(!peer.hw || kit::HardwareAddress::normalize(*peer.hw) == peer.hw);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const std::vector<kit::IPAddr> onTailscale = {kit::IPAddr::v4(100, 101, 0, 1)};
    const bool tailscale = input.ConsumeBool();
    kit::PeerTable table;
    double now = 0;
    while (input.remaining_bytes() > 0) {
        const kit::IPEndpoint source{address(input), input.ConsumeIntegral<std::uint16_t>()};
        const std::optional<kit::IPAddr> destination =
            input.ConsumeBool() ? std::optional(address(input)) : std::nullopt;
        // Time moves forward by 0 to 15 seconds per step, in tenths, so expire sees both fresh and
        // aged entries.
        now += input.ConsumeIntegralInRange<int>(0, 150) / 10.0;
        const kit::Bytes bytes = datagram(input);
        const auto beacon = kit::PeerTable::admit(
            bytes, source.address, destination,
            tailscale ? std::span<const kit::IPAddr>(onTailscale) : std::span<const kit::IPAddr>(),
            kOwnId);
        if (beacon) {
            const std::size_t before = table.size();
            // The table may change size without reporting a change only for kind "x", and only a
            // query may get an answer.
            const auto outcome = table.take(*beacon, source, now);
            check(outcome.changed || table.size() == before || beacon->kind == "x");
            check(!outcome.answer || beacon->kind == kit::Beacon::kQuery);
        }
        // Expiry runs at random steps, so entries can both age and be refreshed between calls.
        if (input.ConsumeBool()) {
            table.expire(now);
        }
        checkTable(table);
    }
    return 0;
}
