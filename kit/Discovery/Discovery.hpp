#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kit/Discovery/PeerTable.hpp"
#include "kit/Discovery/SweepSchedule.hpp"
#include "kit/Net/IPAddr.hpp"
#include "kit/Net/NetInterface.hpp"
#include "kit/Net/Peer.hpp"
#include "kit/Net/Resolver.hpp"
#include "kit/Util/Bytes.hpp"
#include "kit/Util/MainExecutor.hpp"
#include "kit/Util/MonotonicClock.hpp"
#include "kit/Util/NameOrder.hpp"
#include "kit/Util/NamedThread.hpp"
#include "kit/Util/Subscription.hpp"
#include "kit/Wire/Proto.hpp"

namespace kit {

class SettingsStore;

// How a Discovery is built. The defaults are the application's: the
// discovery port, no separate peer port, the listening port announced, no
// hosting, broadcasts rather than a sweep, the system clock, and the
// machine's own interfaces, Tailscale addresses, resolver and locale.
struct DiscoveryOptions
{
    // The UDP port bound; 0 for any free one.
    std::uint16_t port = proto::discoveryPort();
    // The UDP port beacons are sent to; `port` when absent.
    std::optional<std::uint16_t> peerPort = std::nullopt;
    // The TCP port this computer announces.
    std::uint16_t tcpPort = proto::listenPort();
    // Whether this process takes incoming connections: without it, beacons
    // say that it accepts none and has no password.
    bool canHost = false;
    // Query every address of the local subnets one by one instead of
    // broadcasting.
    bool sweep = false;
    std::shared_ptr<MonotonicClock> clock = SystemClock::shared();
    // Where broadcast addresses and sweep targets come from. Called on the
    // service's threads (and on the caller's in stop()).
    std::function<std::vector<NetInterface>()> interfaces = &NetInterface::current;
    // This computer's own Tailscale addresses, asked for every datagram
    // received; the default keeps a scan for 10 s.
    std::function<std::vector<IPAddr>()> tailscaleAddresses = [] {
        return NetInterface::tailscaleAddresses();
    };
    // Looks up a typed host name (blocking); its first IPv4 address or
    // nothing.
    std::function<std::optional<IPAddr>(std::string_view)> lookUp = &Resolver::firstIPv4;
    // The order of the lists handed out, by name.
    NameOrder::Compare order = NameOrder::locale();
};

// Finds the other computers that run Tollivane on the local network (and over
// Tailscale, once their addresses are set as extra targets). It owns one UDP
// socket; every 2 s it sends a query beacon to the local broadcast addresses
// and to its direct targets (the manually added hosts, the remembered private
// IPv4 computers, the extra targets), answers the queries of others, keeps the
// table of computers heard (PeerTable), forgets one not heard for 7 s or one
// that says goodbye, and hands each changed list to its watchers on the main
// thread.
//
// Lifecycle: built stopped; start() opens the socket and starts the receive
// thread "Tollivane discovery"; stop() sends a goodbye and the thread closes
// the socket within 250 ms; start() may follow again, on the same port at
// once (it waits up to 1 s for the old socket to close). The table, the
// goodbyes, the names looked up, the extra targets and the watchers survive a
// restart. Only a goodbye is sent once stop() has begun.
//
// Threads: the receive thread; a short-lived thread per start() and per
// refresh() for the first query, and per host name being looked up. Each
// holds the service until it ends, so the last owner may let go at any time;
// destroying the service closes nothing itself. start(), stop(), refresh(),
// watch() and the setters are for the main thread; none of them waits for
// the network, but start() may wait up to kRestartWait for the socket of a
// stop on the same port. The readers may be called from any thread. One
// mutex guards all state. It is held for table work and for each single send
// (so that no datagram but the goodbye leaves after stop() has begun, and
// none on a socket being closed), never while building a beacon, parsing
// JSON, looking up a name, calling the settings store or a watcher.
//
// Publishing: every change to the list schedules one delivery 0.2 s later on
// the main executor, so changes that come within 0.2 s of each other reach
// the watchers as one list. Nothing is delivered while stopped. Lists are
// sorted by name with `order` (stable, ties in id order).
//
// Received beacons are believed, answered and entered by PeerTable's rules.
// The settings store is read for every beacon built (device id, name, the
// incoming and approval flags, whether a password is set, only with
// `canHost`) and for every list of direct targets (manual and remembered
// hosts); the device id is also read once at creation, to tell our own
// beacons apart.
class Discovery : public std::enable_shared_from_this<Discovery>
{
public:
    using PeerList = std::vector<Peer>;
    // Called on the main thread with the newest list.
    using Watcher = std::function<void(const PeerList&)>;

    static constexpr double kQueryInterval = 2.0;
    static constexpr double kPublishDelay = 0.2;
    // The receive time-out: the longest the receive thread goes without
    // looking at the time, the table and whether it is to end.
    static constexpr double kReceiveTimeout = 0.25;
    // How long broadcast addresses are kept before they are computed again.
    static constexpr double kBroadcastsFor = 10.0;
    // How long start() waits for the socket of a stop on the same port.
    static constexpr double kRestartWait = 1.0;
    // A looked-up name is looked up again after kResolvedFor; a failed one
    // after kFirstRetry, doubling up to kLongestRetry.
    static constexpr double kResolvedFor = 300.0;
    static constexpr double kFirstRetry = 60.0;
    static constexpr double kLongestRetry = 600.0;
    // The port of a typed host that gives none (it is not used for queries:
    // every direct target is queried at the peer port).
    static constexpr std::uint16_t kManualHostPort = proto::kTcpPort;

    static std::shared_ptr<Discovery> create(std::shared_ptr<SettingsStore> store,
                                             std::shared_ptr<MainExecutor> executor,
                                             DiscoveryOptions options = {});
    ~Discovery();
    Discovery(const Discovery&) = delete;
    Discovery& operator=(const Discovery&) = delete;

    // Opens and binds the socket, starts the receive thread and sends the
    // first query (with name look-ups) from a thread of its own. Nothing when
    // already running. Throws TollivaneError::io ("socket", "bind", or
    // "pthread_create" when no thread can be started); the service then stays
    // stopped.
    void start();
    // Says goodbye to every destination once and lets the receive thread end
    // (within kReceiveTimeout). Nothing unless running. Does not wait for the
    // thread.
    void stop();
    bool isRunning() const;

    // Sends a query to every destination now, from a thread of its own, with
    // name look-ups; returns the clock time of the call, for heard(since).
    double refresh();
    // The computers heard at or after `since`, sorted.
    PeerList heard(double since) const;
    // All the computers in the table, sorted.
    PeerList snapshot() const;
    // The ids of computers that said goodbye and were not heard since.
    std::set<std::string> saidGoodbye() const;

    // Registers `watcher` and calls it at once with snapshot(); afterwards it
    // gets every list published, until the subscription ends. Main thread; a
    // watcher may end its own or any subscription while it is called, and one
    // ended is not called again.
    [[nodiscard]] Subscription watch(Watcher watcher);

    // More addresses to query directly (the Tailscale peers); only IPv4 ones
    // are used.
    std::vector<IPAddr> extraTargets() const;
    void setExtraTargets(std::vector<IPAddr> targets);
    // With `sweep`: whether full sweeps are spaced SweepSchedule::kSlowInterval
    // apart, the queries between them going only to the computers known.
    bool sweepsSlowly() const;
    void setSweepsSlowly(bool slow);

    // What the receive thread does with each datagram it reads: believe,
    // answer, enter, publish. Public so that tools and tests can feed the
    // service datagrams without a socket; any thread. The thread reads each
    // with kit::receiveDatagram first.
    void handle(ByteView datagram, const IPEndpoint& source,
                const std::optional<IPAddr>& destination, std::span<const IPAddr> tailscale);

    // Waits, in real time up to `seconds`, until every thread this service
    // started has ended; whether they have. For shut-down and tests.
    bool awaitThreadsEnded(double seconds);

private:
    struct NameEntry
    {
        std::optional<IPAddr> address;
        double due = 0;
        int failures = 0;
        bool resolving = false;
    };

    struct Destinations
    {
        std::vector<IPAddr> broadcast;
        std::vector<IPAddr> direct;
    };

    struct WatcherSlot;

    Discovery(std::shared_ptr<SettingsStore> store, std::shared_ptr<MainExecutor> executor,
              DiscoveryOptions options);

    void loop(std::uint64_t generation, int socket);
    void sendToAll(std::string_view kind, bool resolve, bool periodic);
    Bytes build(std::string_view kind) const;
    Destinations destinations(bool resolve, bool periodic);
    std::vector<IPAddr> directTargets(bool resolve);
    std::vector<IPAddr> broadcastAddresses();
    void resolveInBackground(const std::string& name);
    // Sends one datagram to `to` at `port` unless the socket is gone or, for
    // anything but a goodbye, stop() has begun.
    void sendLocked(const Bytes& datagram, const IPAddr& to, std::uint16_t port,
                    bool goodbye) const;
    // Delivers the list kPublishDelay after `changedAt` (clock time), together
    // with every change made meanwhile.
    void publish(double changedAt);
    void flush();
    PeerList sorted(PeerList list) const;
    // Starts a detached thread that holds the service while `work` runs;
    // false when no thread can be started.
    bool spawn(std::string_view name, std::function<void()> work);

    const std::shared_ptr<SettingsStore> m_store;
    const std::shared_ptr<MainExecutor> m_executor;
    const DiscoveryOptions m_options;
    const std::uint16_t m_peerPort;
    const std::string m_ownId;
    const std::string m_userName;

    mutable std::mutex m_mutex;
    // The threads started and not yet seen ended. Guarded by m_mutex.
    std::vector<NamedThread> m_threads;
    int m_fd = -1;                                                     // Guarded by m_mutex.
    bool m_running = false;                                            // Guarded by m_mutex.
    bool m_stopped = false;                                            // Guarded by m_mutex.
    std::uint64_t m_generation = 0;                                    // Guarded by m_mutex.
    PeerTable m_table;                                                 // Guarded by m_mutex.
    std::map<std::uint64_t, std::shared_ptr<WatcherSlot>> m_watchers;  // Guarded by m_mutex.
    std::uint64_t m_nextWatcher = 0;                                   // Guarded by m_mutex.
    std::vector<IPAddr> m_extra;                                       // Guarded by m_mutex.
    SweepSchedule m_schedule;                                          // Guarded by m_mutex.
    std::map<std::string, NameEntry> m_names;                          // Guarded by m_mutex.
    double m_broadcastsAt = -std::numeric_limits<double>::infinity();  // Guarded by m_mutex.
    std::vector<IPAddr> m_broadcasts;                                  // Guarded by m_mutex.
    bool m_publishPending = false;                                     // Guarded by m_mutex.
};

}  // namespace kit
