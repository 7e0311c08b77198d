// Links: kit::discovery
//
// Reads arbitrary bytes as the output of `tailscale status --json`, as the
// whole output and as one peer inside a running network's status, and puts
// them into a peer's names. Whatever is read must keep the promises of the
// peer list: at most the limit, IPv4 Tailscale addresses only, names that are
// UTF-8 within their lengths, and the same list for the same bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kit/Discovery/TailscalePeers.hpp"
#include "kit/Net/NetPolicy.hpp"
#include "kit/Util/Utf16.hpp"
#include "kit/Util/Utf8.hpp"

namespace {

void check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

std::vector<kit::TailscalePeer> checkedParse(const std::string& output)
{
    const kit::ByteView bytes(reinterpret_cast<const std::uint8_t*>(output.data()), output.size());
    const std::vector<kit::TailscalePeer> peers = kit::TailscalePeers::parse(bytes);
    check(peers.size() <= kit::TailscalePeers::kMaxPeers);
    for (const kit::TailscalePeer& peer : peers) {
        check(peer.address.isV4() && kit::NetPolicy::isTailscaleRange(peer.address));
        check(kit::isValidUtf8(kit::ByteView(
            reinterpret_cast<const std::uint8_t*>(peer.hostName.data()), peer.hostName.size())));
        check(kit::isValidUtf8(kit::ByteView(
            reinterpret_cast<const std::uint8_t*>(peer.dnsName.data()), peer.dnsName.size())));
        check(kit::toUtf16(peer.hostName).size() <= 64);
        check(kit::toUtf16(peer.dnsName).size() <= 253);
    }
    check(kit::TailscalePeers::parse(bytes) == peers);
    return peers;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    checkedParse(input);
    checkedParse(R"({"BackendState":"Running","Self":{"ID":"me"},"Peer":{"k":)" + input + "}}");

    const std::string text =
        nlohmann::json(input).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    const std::vector<kit::TailscalePeer> named =
        checkedParse(R"({"Peer":{"k":{"HostName":)" + text + R"(,"DNSName":)" + text +
                     R"(,"TailscaleIPs":["100.64.0.1"],"Online":true}}})");
    check(named.size() == 1);
    return 0;
}
