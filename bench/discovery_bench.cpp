// Links: kit::discovery
//
// Discovery reads every datagram on one thread that also keeps a 2 s query
// tick, so a beacon must cost a small fraction of that. Measured here:
//   - the peer table taking beacons from 1,000 distinct computers (beyond its
//     cap of 256, so the refusals are in the figure), admission included;
//   - the whole receive path of one datagram over loopback (sendto, recvmsg,
//     its destination, admission, the table, the publish check) next to a
//     bare sendto, recvmsg and JSON parse of the same datagram.
// Run inside the private network namespace: it sends only on loopback.

#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "kit/Discovery/Beacon.hpp"
#include "kit/Discovery/Discovery.hpp"
#include "kit/Discovery/PeerTable.hpp"
#include "kit/Net/DatagramReceive.hpp"
#include "kit/Store/FileSecretStore.hpp"
#include "kit/Store/SettingsStore.hpp"
#include "kit/Util/ThreadExecutor.hpp"
#include "kit/Util/UniqueFd.hpp"

namespace {

constexpr std::string_view kOwnId = "ffffffffffffffffffffffffffffffff";

kit::Beacon computer(int n)
{
    char id[33];
    std::snprintf(id, sizeof id, "%032x", static_cast<unsigned>(n));
    kit::Beacon beacon;
    beacon.id = id;
    beacon.name = "Workstation " + std::to_string(n);
    beacon.user = "user" + std::to_string(n);
    beacon.port = 47811;
    beacon.acceptsIncoming = true;
    beacon.asksPermission = true;
    beacon.hw = "52:54:00:12:34:56";
    return beacon;
}

void BM_PeerTableThousandComputers(benchmark::State& state)
{
    struct Datagram
    {
        kit::Bytes bytes;
        kit::IPEndpoint from;
    };
    std::vector<Datagram> datagrams;
    for (int n = 0; n < 1000; ++n) {
        datagrams.push_back({computer(n).json(),
                             {kit::IPAddr::v4(10, 0, static_cast<std::uint8_t>(n / 250),
                                              static_cast<std::uint8_t>(n % 250 + 1)),
                              47810}});
    }
    kit::PeerTable table;
    double now = 0;
    std::size_t next = 0;
    for (auto _ : state) {
        const Datagram& datagram = datagrams[next];
        next = (next + 1) % datagrams.size();
        now += 0.001;
        const auto beacon =
            kit::PeerTable::admit(datagram.bytes, datagram.from.address, std::nullopt, {}, kOwnId);
        benchmark::DoNotOptimize(table.take(*beacon, datagram.from, now));
        if (next == 0) {
            table.expire(now);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    state.counters["computers kept"] = static_cast<double>(table.size());
}
BENCHMARK(BM_PeerTableThousandComputers);

// Two UDP sockets on loopback, one sending to the other.
struct LoopbackLink
{
    kit::UniqueFd sender{::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)};
    kit::UniqueFd receiver{::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)};
    kit::SocketAddress to;

    LoopbackLink()
    {
        const int on = 1;
        ::setsockopt(receiver.get(), IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
        const kit::SocketAddress local = kit::IPAddr::v4(127, 0, 0, 1).socketAddress(0);
        if (::bind(receiver.get(), local.get(), local.length) != 0) {
            std::perror("bind");
            std::exit(1);
        }
        sockaddr_storage bound{};
        socklen_t length = sizeof bound;
        ::getsockname(receiver.get(), reinterpret_cast<sockaddr*>(&bound), &length);
        to = kit::IPAddr::v4(127, 0, 0, 1).socketAddress(kit::IPAddr::from(bound)->port);
    }

    void send(const kit::Bytes& bytes) const
    {
        (void)::sendto(sender.get(), bytes.data(), bytes.size(), 0, to.get(), to.length);
    }
};

void BM_ReceivePathOverLoopback(benchmark::State& state)
{
    char folderName[] = "/tmp/tollivane-bench-XXXXXX";
    const std::filesystem::path folder = ::mkdtemp(folderName);
    auto store = kit::SettingsStore::create(
        folder, std::make_shared<kit::FileSecretStore>(folder / "secrets.json"),
        kit::SystemClock::shared());
    auto discovery =
        kit::Discovery::create(store, std::make_shared<kit::ThreadExecutor>(),
                               {.interfaces = [] { return std::vector<kit::NetInterface>(); }});
    const LoopbackLink link;
    const kit::Bytes beacon = computer(1).json();
    const std::vector<kit::IPAddr> tailscale;
    kit::Bytes buffer(kit::Beacon::kMaxDatagram + 1);
    for (auto _ : state) {
        link.send(beacon);
        const auto received = kit::receiveDatagram(link.receiver.get(), buffer);
        discovery->handle(kit::ByteView(buffer.data(), received->size), received->source,
                          received->destination, tailscale);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_ReceivePathOverLoopback);

// The baseline: the bare system call with no control messages, on purpose
// not the kit's receiveDatagram, so the figure shows what the receive path
// adds to what the system and the parser cost anyway.
void BM_BareRecvmsgAndJsonParse(benchmark::State& state)
{
    const LoopbackLink link;
    const kit::Bytes beacon = computer(1).json();
    kit::Bytes buffer(kit::Beacon::kMaxDatagram + 1);
    for (auto _ : state) {
        link.send(beacon);
        sockaddr_storage source{};
        iovec part{buffer.data(), buffer.size()};
        msghdr message{};
        message.msg_name = &source;
        message.msg_namelen = sizeof source;
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        const ssize_t got = ::recvmsg(link.receiver.get(), &message, 0);
        auto json = nlohmann::json::parse(buffer.begin(), buffer.begin() + got, nullptr, false);
        benchmark::DoNotOptimize(json);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_BareRecvmsgAndJsonParse);

}  // namespace

BENCHMARK_MAIN();
