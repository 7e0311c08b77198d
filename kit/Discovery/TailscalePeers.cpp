#include "kit/Discovery/TailscalePeers.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <limits>
#include <utility>

#include <nlohmann/json.hpp>

#include "kit/Net/NetInterface.hpp"
#include "kit/Net/NetPolicy.hpp"
#include "kit/Util/ProcessRunner.hpp"

namespace kit {
namespace {

using Json = nlohmann::json;

constexpr std::size_t kMaxHostName = 64;
constexpr std::size_t kMaxDnsName = 253;
// The deepest values the status is read for: the strings in
// Peer → node key → TailscaleIPs. Anything nested deeper is skipped while
// parsing and never built, so deep nesting costs no memory.
constexpr int kDeepestRead = 4;

std::optional<std::string> environmentPath()
{
    // NOLINTNEXTLINE(concurrency-mt-unsafe): nothing in the program changes its environment.
    const char* path = std::getenv("PATH");
    return path != nullptr ? std::optional<std::string>(path) : std::nullopt;
}

// The member `key` of `object` when it is a string, else empty.
std::string stringAt(const Json& object, const char* key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Whether the member `key` of `object` is JSON true; a number or a text
// that might be read as true is not.
bool isTrue(const Json& object, const char* key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

// The first string of "TailscaleIPs" that is an IPv4 address in the
// Tailscale range.
std::optional<IPAddr> tailscaleAddress(const Json& peer)
{
    const auto list = peer.find("TailscaleIPs");
    if (list == peer.end() || !list->is_array()) {
        return std::nullopt;
    }
    for (const Json& item : *list) {
        if (!item.is_string()) {
            continue;
        }
        const std::optional<IPAddr> address = IPAddr::parse(item.get_ref<const std::string&>());
        if (address && address->isV4() && NetPolicy::isTailscaleRange(*address)) {
            return address;
        }
    }
    return std::nullopt;
}

std::optional<TailscalePeer> readPeer(const Json& peer, const std::optional<std::string>& selfId)
{
    if (!peer.is_object()) {
        return std::nullopt;
    }
    if (selfId) {
        const auto id = peer.find("ID");
        if (id != peer.end() && id->is_string() && id->get_ref<const std::string&>() == *selfId) {
            return std::nullopt;
        }
    }
    if (!isTrue(peer, "Online")) {
        return std::nullopt;
    }
    const std::optional<IPAddr> address = tailscaleAddress(peer);
    if (!address) {
        return std::nullopt;
    }
    std::string dnsName = stringAt(peer, "DNSName");
    while (!dnsName.empty() && dnsName.back() == '.') {
        dnsName.pop_back();
    }
    TailscalePeer result;
    result.hostName = NetPolicy::cleanName(stringAt(peer, "HostName"), kMaxHostName, "");
    result.dnsName = NetPolicy::cleanName(dnsName, kMaxDnsName, "");
    result.address = *address;
    result.relayed = isTrue(peer, "Active") && stringAt(peer, "CurAddr").empty() &&
                     !stringAt(peer, "Relay").empty();
    return result;
}

}  // namespace

TailscalePeers::TailscalePeers()
    : TailscalePeers(
          std::make_shared<ProcessRunner>(), SystemClock::shared(),
          [] { return NetInterface::tailscaleAddresses(); }, &TailscalePeers::isExecutableFile,
          environmentPath())
{}

TailscalePeers::TailscalePeers(std::shared_ptr<CommandRunner> runner,
                               std::shared_ptr<MonotonicClock> clock, AddressSource ownAddresses,
                               ExecutableTest isExecutable, std::optional<std::string> path)
    : m_runner(std::move(runner)),
      m_clock(std::move(clock)),
      m_ownAddresses(std::move(ownAddresses)),
      m_isExecutable(std::move(isExecutable)),
      m_path(std::move(path)),
      m_refreshedAt(-std::numeric_limits<double>::infinity())
{}

std::vector<TailscalePeer> TailscalePeers::refresh()
{
    if (m_ownAddresses().empty()) {
        return {};
    }
    const double now = m_clock->now();
    {
        std::lock_guard lock(m_mutex);
        if (now - m_refreshedAt < kRefreshInterval || m_inProgress) {
            return m_peers;
        }
        m_inProgress = true;
    }
    std::vector<TailscalePeer> found;
    try {
        found = lookUp();
    } catch (...) {
        // Out of memory: the next caller may try again.
        std::lock_guard lock(m_mutex);
        m_inProgress = false;
        throw;
    }
    std::lock_guard lock(m_mutex);
    m_peers = found;
    m_refreshedAt = now;
    m_inProgress = false;
    return found;
}

std::vector<TailscalePeer> TailscalePeers::lookUp() const
{
    const std::optional<std::string> command = executable();
    if (!command) {
        return {};
    }
    const std::optional<Bytes> output = m_runner->run(*command, {"status", "--json"}, kTimeout);
    return output ? parse(*output) : std::vector<TailscalePeer>();
}

std::optional<std::string> TailscalePeers::executable() const
{
    for (std::string& candidate : candidates(m_path)) {
        if (m_isExecutable(candidate)) {
            return std::move(candidate);
        }
    }
    return std::nullopt;
}

std::vector<std::string> TailscalePeers::candidates(const std::optional<std::string>& path)
{
    std::vector<std::string> found;
    const std::string_view entries = path ? std::string_view(*path) : std::string_view();
    std::size_t start = 0;
    while (start <= entries.size()) {
        const std::size_t end = std::min(entries.find(':', start), entries.size());
        const std::string_view folder = entries.substr(start, end - start);
        // An empty or relative entry means a folder that depends on where
        // the program was started: never looked in.
        if (!folder.empty() && folder.front() == '/') {
            found.push_back((std::filesystem::path(folder) / "tailscale").string());
        }
        start = end + 1;
    }
    found.insert(found.end(), kInstallPlaces.begin(), kInstallPlaces.end());
    return found;
}

bool TailscalePeers::isExecutableFile(const std::string& path)
{
    struct stat status
    {
    };
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           ::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) == 0;
}

std::vector<TailscalePeer> TailscalePeers::parse(ByteView output)
{
    const Json status = Json::parse(
        output.begin(), output.end(),
        [](int depth, Json::parse_event_t /*event*/, Json& /*parsed*/) {
            return depth <= kDeepestRead;
        },
        false);
    if (!status.is_object()) {
        return {};  // also what the parser gives for malformed JSON
    }
    const auto state = status.find("BackendState");
    if (state != status.end() && state->is_string() &&
        state->get_ref<const std::string&>() != "Running") {
        return {};
    }
    std::optional<std::string> selfId;
    if (const auto self = status.find("Self"); self != status.end() && self->is_object()) {
        if (const auto id = self->find("ID"); id != self->end() && id->is_string()) {
            selfId = id->get<std::string>();
        }
    }
    const auto peers = status.find("Peer");
    if (peers == status.end() || !peers->is_object()) {
        return {};
    }
    // The members of a JSON object are kept sorted by key, byte by byte.
    std::vector<TailscalePeer> found;
    for (const Json& peer : *peers) {
        if (std::optional<TailscalePeer> taken = readPeer(peer, selfId)) {
            found.push_back(std::move(*taken));
            if (found.size() == kMaxPeers) {
                break;
            }
        }
    }
    return found;
}

}  // namespace kit
