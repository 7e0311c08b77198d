#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/Discovery/TailscalePeer.hpp"
#include "kit/Net/IPAddr.hpp"
#include "kit/Util/Bytes.hpp"
#include "kit/Util/CommandRunner.hpp"
#include "kit/Util/MonotonicClock.hpp"

namespace kit {

// Asks the installed `tailscale` command which computers of the user's
// Tailscale network are online, so that discovery can query them directly:
// its broadcasts do not reach them. One object serves the whole process.
//
// refresh() runs `tailscale status --json` only while this computer has a
// Tailscale address of its own, at most once per kRefreshInterval, and never
// twice at once: between runs, and to every caller that comes while a run is
// under way, it hands out the last result. Every failure (no command, a
// command that cannot start, takes longer than kTimeout, prints too much or
// nothing, or prints what is not a running network's status) is an empty
// list and is not retried before the interval has passed.
//
// The command is only looked for in absolute folders of the search path and
// then in the usual install places, and runs by its absolute path with no
// shell, so that no folder the program happens to be started in can supply a
// `tailscale` of its own.
//
// Any thread. The lock guards only the cache; the command runs outside it.
class TailscalePeers
{
public:
    static constexpr double kRefreshInterval = 30.0;
    static constexpr double kTimeout = 3.0;
    static constexpr std::size_t kMaxPeers = 64;
    // Where the command is looked for after the search path.
    static constexpr std::array<std::string_view, 3> kInstallPlaces = {
        "/usr/bin/tailscale", "/usr/local/bin/tailscale", "/usr/sbin/tailscale"};

    using AddressSource = std::function<std::vector<IPAddr>()>;
    using ExecutableTest = std::function<bool(const std::string&)>;

    // The real lookup: a ProcessRunner, the system clock, this computer's
    // own Tailscale addresses, isExecutableFile and the environment's PATH.
    TailscalePeers();
    // `ownAddresses` gives this computer's own Tailscale addresses (empty:
    // not on Tailscale); `isExecutable` says whether a path names a program
    // that may be run; `path` is the search path, ":"-separated.
    TailscalePeers(std::shared_ptr<CommandRunner> runner, std::shared_ptr<MonotonicClock> clock,
                   AddressSource ownAddresses, ExecutableTest isExecutable,
                   std::optional<std::string> path);

    TailscalePeers(const TailscalePeers&) = delete;
    TailscalePeers& operator=(const TailscalePeers&) = delete;

    // The computers online, as above. Blocks for up to about kTimeout while
    // the command runs; call it off the main thread.
    std::vector<TailscalePeer> refresh();

    // The first candidate that isExecutable accepts, or nothing.
    std::optional<std::string> executable() const;

    // Where to look for the command, in order: "tailscale" in each absolute
    // folder of `path` (relative and empty entries are skipped), then
    // kInstallPlaces. A folder named twice is looked in twice.
    static std::vector<std::string> candidates(const std::optional<std::string>& path);

    // A regular file (after following links) that this process may execute.
    static bool isExecutableFile(const std::string& path);

    // The peers in the output of `tailscale status --json`, in the order of
    // their node keys, at most kMaxPeers: those online, other than this
    // computer, with an IPv4 address in 100.64.0.0/10. Nothing when the
    // output is not a JSON object, its "Peer" is not an object, or its
    // "BackendState" is a text other than "Running".
    static std::vector<TailscalePeer> parse(ByteView output);

private:
    std::vector<TailscalePeer> lookUp() const;

    const std::shared_ptr<CommandRunner> m_runner;
    const std::shared_ptr<MonotonicClock> m_clock;
    const AddressSource m_ownAddresses;
    const ExecutableTest m_isExecutable;
    const std::optional<std::string> m_path;

    std::mutex m_mutex;
    std::vector<TailscalePeer> m_peers;  // Guarded by m_mutex.
    double m_refreshedAt;                // Guarded by m_mutex. When the last run started.
    bool m_inProgress = false;           // Guarded by m_mutex.
};

}  // namespace kit
