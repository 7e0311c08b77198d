/*
 * Runs discovery over one UDP socket. start() binds it, spawns the receive loop and a first query.
 * The loop admits beacons into m_table, answers queries, sends a query every kQueryInterval and
 * expires peers. publish() gathers changes into a single delayed flush() on the executor, which
 * hands a sorted snapshot to each active watcher. Outgoing beacons go to broadcast addresses or
 * sweep targets, plus direct targets: typed hosts (names resolved on lookup threads), remembered
 * LAN hosts and extra targets. State shared between threads is guarded by m_mutex, and every send
 * runs under it.
 */
#include "kit/Discovery/Discovery.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <compare>
#include <cstring>
#include <limits>
#include <utility>

#include "kit/Discovery/Beacon.hpp"
#include "kit/Discovery/SweepTargets.hpp"
#include "kit/Net/DatagramReceive.hpp"
#include "kit/Net/NetPolicy.hpp"
#include "kit/Store/DeviceId.hpp"
#include "kit/Store/SettingsStore.hpp"
#include "kit/Util/TollivaneError.hpp"
#include "kit/Util/UniqueFd.hpp"

namespace kit {

namespace {

constexpr std::string_view kLoopThreadName = "Tollivane discovery";
constexpr std::string_view kQueryThreadName = "Tollivane query";
constexpr std::string_view kLookUpThreadName = "Tollivane lookup";

// The UDP ports whose sockets a stop() has handed to their receive threads to
// close, with how many are still open, for the whole process: a start() on
// the same port waits for them, since the port cannot be bound again before.
class Closing
{
public:
    static Closing& shared()
    {
        // Never destroyed: a receive thread still closing its socket as the
        // program exits must not find it freed.
        static auto* const instance = new Closing();
        return *instance;
    }

    // Counted per port, so a port stopped twice is free only after both sockets have closed.
    void add(std::uint16_t port)
    {
        const std::lock_guard lock(m_mutex);
        ++m_open[port];
    }

    // At zero the port is erased, which makes wait()'s predicate true; waiters are woken after the
    // lock is released.
    void remove(std::uint16_t port)
    {
        {
            const std::lock_guard lock(m_mutex);
            const auto found = m_open.find(port);
            if (found != m_open.end() && --found->second <= 0) {
                m_open.erase(found);
            }
        }
        m_changed.notify_all();
    }

    // Waits while a socket on `port` is closing, until `deadline` of `clock`.
    void wait(std::uint16_t port, MonotonicClock& clock, double deadline)
    {
        // Also returns when the deadline passes; start() goes on to bind either way.
        std::unique_lock lock(m_mutex);
        (void)clock.waitUntil(lock, m_changed, deadline, {},
                              [&] { return !m_open.contains(port); });
    }

private:
    std::mutex m_mutex;
    std::condition_variable_any m_changed;
    std::map<std::uint16_t, int> m_open;  // Guarded by m_mutex.
};

// Sets a socket option; the socket works, if less well, without any of them.
template <class T>
void setOption(int fd, int level, int name, const T& value)
{
    (void)::setsockopt(fd, level, name, &value, sizeof value);
}

// Linear search, keeping addresses in the order of their first appearance.
void appendOnce(std::vector<IPAddr>& list, const IPAddr& address)
{
    if (std::find(list.begin(), list.end(), address) == list.end()) {
        list.push_back(address);
    }
}

}  // namespace

// Shared by m_watchers, the subscription and flush()'s copy. Clearing `active` stops a flush that
// already copied the slot from calling the watcher.
struct Discovery::WatcherSlot
{
    Watcher watcher;
    std::atomic<bool> active{true};
};

// Always owned by a shared_ptr, which spawn() (shared_from_this) and publish() and watch()
// (weak_from_this) need.
std::shared_ptr<Discovery> Discovery::create(std::shared_ptr<SettingsStore> store,
                                             std::shared_ptr<MainExecutor> executor,
                                             DiscoveryOptions options)
{
    return std::shared_ptr<Discovery>(
        new Discovery(std::move(store), std::move(executor), std::move(options)));
}

// Without its own peer port, beacons go to the port this socket binds. The own id is read once,
// here.
Discovery::Discovery(std::shared_ptr<SettingsStore> store, std::shared_ptr<MainExecutor> executor,
                     DiscoveryOptions options)
    : m_store(std::move(store)),
      m_executor(std::move(executor)),
      m_options(std::move(options)),
      m_peerPort(m_options.peerPort.value_or(m_options.port)),
      m_ownId(m_store->settings().deviceId),
      m_userName(DeviceId::userName())
{}

Discovery::~Discovery() = default;

// m_running is checked here to avoid making a socket, and again after bind, since another start()
// may have won in between.
void Discovery::start()
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_running) {
            return;
        }
    }
    MonotonicClock& clock = *m_options.clock;
    // Port 0 lets the system pick a fresh port, which no closing socket can hold.
    if (m_options.port != 0) {
        Closing::shared().wait(m_options.port, clock, clock.now() + kRestartWait);
    }

    UniqueFd socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!socket) {
        throw TollivaneError::io("socket", errno);
    }
    setOption(socket.get(), SOL_SOCKET, SO_BROADCAST, 1);
    // Each datagram then carries the address it was sent to, which decides
    // whether a Tailscale source is believed.
    setOption(socket.get(), IPPROTO_IP, IP_PKTINFO, 1);
    // kReceiveTimeout seconds in microseconds; the timeout bounds each receive, so the loop
    // rechecks m_running, sends queries and expires peers even when nothing arrives.
    const auto timeout = std::chrono::microseconds(static_cast<long>(kReceiveTimeout * 1e6));
    setOption(socket.get(), SOL_SOCKET, SO_RCVTIMEO,
              timeval{0, static_cast<suseconds_t>(timeout.count())});
    const SocketAddress local = IPAddr::any4().socketAddress(m_options.port);
    if (::bind(socket.get(), local.get(), local.length) != 0) {
        throw TollivaneError::io("bind", errno);
    }

    // The generation ties the loop thread to this start(): a loop left from an earlier start sees
    // a newer number and ends.
    std::uint64_t generation = 0;
    const int fd = socket.get();
    {
        const std::lock_guard lock(m_mutex);
        if (m_running) {
            return;
        }
        generation = ++m_generation;
        m_fd = socket.release();
        m_running = true;
        m_stopped = false;
    }
    // No loop will close the socket, so it is closed here; m_fd is cleared only if it still holds
    // this socket.
    if (!spawn(kLoopThreadName, [this, generation, fd] { loop(generation, fd); })) {
        {
            const std::lock_guard lock(m_mutex);
            if (m_fd == fd) {
                m_fd = -1;
            }
            m_running = false;
        }
        ::close(fd);
        throw TollivaneError::io("pthread_create", EAGAIN);
    }
    (void)spawn(kQueryThreadName, [this] { sendToAll(Beacon::kQuery, true, false); });
}

// Marks the object stopped first, so that only the goodbye can still be sent. The socket stays
// open for the loop thread to close once it sees m_running false, within one receive timeout.
void Discovery::stop()
{
    {
        const std::lock_guard lock(m_mutex);
        if (!m_running || m_stopped) {
            return;
        }
        m_stopped = true;
    }
    // Sent without starting any name lookups, to the addresses already cached.
    sendToAll(Beacon::kGoodbye, false, false);
    // Registered before m_running is cleared, so a start() that finds discovery stopped also finds
    // the port closing and waits for it.
    if (m_options.port != 0) {
        Closing::shared().add(m_options.port);
    }
    const std::lock_guard lock(m_mutex);
    m_running = false;
}

// False from the first step of stop() onward, while m_running is still set.
bool Discovery::isRunning() const
{
    const std::lock_guard lock(m_mutex);
    return m_running && !m_stopped;
}

// The returned time is when the query began; passing it to heard() gives the peers heard since
// then.
double Discovery::refresh()
{
    const double now = m_options.clock->now();
    (void)spawn(kQueryThreadName, [this] { sendToAll(Beacon::kQuery, true, false); });
    return now;
}

// Copied under the lock and sorted outside it.
Discovery::PeerList Discovery::heard(double since) const
{
    PeerList list;
    {
        const std::lock_guard lock(m_mutex);
        list = m_table.heard(since);
    }
    return sorted(std::move(list));
}

Discovery::PeerList Discovery::snapshot() const
{
    // Every time is later than minus infinity, so every entry is returned.
    return heard(-std::numeric_limits<double>::infinity());
}

std::set<std::string> Discovery::saidGoodbye() const
{
    const std::lock_guard lock(m_mutex);
    return m_table.gone();
}

// The watcher is registered before its first call so later flushes reach it, and it gets the
// current list at once on the calling thread.
Subscription Discovery::watch(Watcher watcher)
{
    auto slot = std::make_shared<WatcherSlot>();
    slot->watcher = std::move(watcher);
    std::uint64_t key = 0;
    {
        const std::lock_guard lock(m_mutex);
        key = m_nextWatcher++;
        m_watchers.emplace(key, slot);
    }
    // Holds only a weak pointer, so cancelling after Discovery is gone just deactivates the slot.
    Subscription subscription([weak = weak_from_this(), slot, key] {
        slot->active = false;
        if (const auto self = weak.lock()) {
            const std::lock_guard lock(self->m_mutex);
            self->m_watchers.erase(key);
        }
    });
    slot->watcher(snapshot());
    return subscription;
}

std::vector<IPAddr> Discovery::extraTargets() const
{
    const std::lock_guard lock(m_mutex);
    return m_extra;
}

void Discovery::setExtraTargets(std::vector<IPAddr> targets)
{
    const std::lock_guard lock(m_mutex);
    m_extra = std::move(targets);
}

bool Discovery::sweepsSlowly() const
{
    const std::lock_guard lock(m_mutex);
    return m_schedule.slow;
}

void Discovery::setSweepsSlowly(bool slow)
{
    const std::lock_guard lock(m_mutex);
    m_schedule.slow = slow;
}

// Threads are detached and waited for one at a time with the remaining time; one that does not end
// in time goes back on the list and false is returned.
bool Discovery::awaitThreadsEnded(double seconds)
{
    SystemClock clock;
    const double deadline = clock.now() + seconds;
    while (true) {
        // Waited for outside the lock, which the thread may need to end; a
        // thread may start another before it ends, so the list is looked at
        // again after each.
        NamedThread thread;
        {
            const std::lock_guard lock(m_mutex);
            std::erase_if(m_threads, [](const NamedThread& t) { return t.isFinished(); });
            if (m_threads.empty()) {
                return true;
            }
            thread = std::move(m_threads.back());
            m_threads.pop_back();
        }
        // A deadline already past waits zero seconds, not a negative time.
        if (!thread.wait(std::max(deadline - clock.now(), 0.0), clock)) {
            const std::lock_guard lock(m_mutex);
            m_threads.push_back(std::move(thread));
            return false;
        }
    }
}

// Each thread keeps a shared_ptr to this object, so the raw `this` captured in `work` stays valid
// while it runs. Finished threads are pruned on every spawn so the list does not grow. Returns
// false when the thread cannot be started.
bool Discovery::spawn(std::string_view name, std::function<void()> work)
{
    try {
        NamedThread thread = NamedThread::start(name, NamedThread::Ending::detached,
                                                [self = shared_from_this(), work = std::move(work)](
                                                    const std::stop_token&) { work(); });
        const std::lock_guard lock(m_mutex);
        std::erase_if(m_threads, [](const NamedThread& t) { return t.isFinished(); });
        m_threads.push_back(std::move(thread));
        return true;
    } catch (const TollivaneError&) {
        return false;
    }
}

void Discovery::loop(std::uint64_t generation, int socket)
{
    MonotonicClock& clock = *m_options.clock;
    double due = clock.now() + kQueryInterval;
    // One byte more than a beacon may have, so that a longer datagram is
    // seen to be too long.
    Bytes buffer(Beacon::kMaxDatagram + 1);
    while (true) {
        {
            const std::lock_guard lock(m_mutex);
            // Ends on stop() or when a newer start() owns discovery.
            if (!m_running || m_generation != generation) {
                break;
            }
        }
        // The socket has IP_PKTINFO on: each datagram says where it was sent.
        if (const auto received = receiveDatagram(socket, buffer)) {
            // Fetched for each datagram, so changes in those addresses apply at once.
            const std::vector<IPAddr> tailscale = m_options.tailscaleAddresses();
            handle(ByteView(buffer.data(), received->size), received->source, received->destination,
                   tailscale);
        }
        // The next query is timed from now, not from the old due time, so a late pass sends one
        // query, not a burst.
        if (clock.now() >= due) {
            due = clock.now() + kQueryInterval;
            sendToAll(Beacon::kQuery, true, true);
        }
        const double now = clock.now();
        bool expired = false;
        {
            const std::lock_guard lock(m_mutex);
            expired = m_table.expire(now);
        }
        // Watchers hear only when expiry changed the table.
        if (expired) {
            publish(now);
        }
    }
    {
        // m_fd is cleared under the lock before the close, so a sender holding the lock never uses
        // a closed or reused descriptor.
        const std::lock_guard lock(m_mutex);
        if (m_fd == socket) {
            m_fd = -1;
        }
    }
    ::close(socket);
    // After the close, so that a start() waiting on this port can bind it.
    if (m_options.port != 0) {
        Closing::shared().remove(m_options.port);
    }
}

void Discovery::handle(ByteView datagram, const IPEndpoint& source,
                       const std::optional<IPAddr>& destination, std::span<const IPAddr> tailscale)
{
    // PeerTable::admit decides whether the datagram counts; anything else is dropped here.
    const auto beacon = PeerTable::admit(datagram, source.address, destination, tailscale, m_ownId);
    if (!beacon) {
        return;
    }
    const double now = m_options.clock->now();
    PeerTable::Outcome outcome;
    {
        const std::lock_guard lock(m_mutex);
        outcome = m_table.take(*beacon, source, now);
    }
    // The answer goes straight to the sender's address and port, not to a broadcast.
    if (outcome.answer) {
        const Bytes answer = build(Beacon::kAnswer);
        const std::lock_guard lock(m_mutex);
        sendLocked(answer, source.address, source.port, false);
    }
    if (outcome.changed) {
        publish(now);
    }
}

// Settings are read fresh for each beacon, so a changed name or setting appears in the next
// datagram. A process that cannot host never claims to accept connections or to have a password.
Bytes Discovery::build(std::string_view kind) const
{
    const Settings settings = m_store->settings();
    Beacon beacon;
    beacon.kind = std::string(kind);
    beacon.id = settings.deviceId;
    beacon.name = settings.displayName;
    beacon.user = m_userName;
    beacon.port = m_options.tcpPort;
    beacon.acceptsIncoming = m_options.canHost && settings.allowIncoming;
    beacon.hasPassword = m_options.canHost && m_store->hasPassword();
    beacon.asksPermission = settings.askPermission;
    return beacon.json();
}

// Must run under m_mutex: reads m_fd and m_stopped. After stop() only the goodbye passes.
void Discovery::sendLocked(const Bytes& datagram, const IPAddr& to, std::uint16_t port,
                           bool goodbye) const
{
    if (m_fd < 0 || (m_stopped && !goodbye)) {
        return;
    }
    const SocketAddress target = to.socketAddress(port);
    // A failed send is not worth a word: the next query goes out in 2 s.
    (void)::sendto(m_fd, datagram.data(), datagram.size(), 0, target.get(), target.length);
}

// The lock is taken per send, not for the whole round, so other threads are not held up by a long
// sweep.
void Discovery::sendToAll(std::string_view kind, bool resolve, bool periodic)
{
    const bool goodbye = kind == Beacon::kGoodbye;
    const Bytes beacon = build(kind);
    const Destinations to = destinations(resolve, periodic);
    for (const IPAddr& address : to.broadcast) {
        const std::lock_guard lock(m_mutex);
        sendLocked(beacon, address, m_peerPort, goodbye);
    }
    // Direct targets are asked, not told: they get a query, or the goodbye.
    const Bytes direct = goodbye || kind == Beacon::kQuery ? beacon : build(Beacon::kQuery);
    for (const IPAddr& address : to.direct) {
        const std::lock_guard lock(m_mutex);
        sendLocked(direct, address, m_peerPort, goodbye);
    }
}

// Without sweeping, beacons are broadcast. With sweeping, a periodic round that the schedule does
// not mark full only adds the IPv4 addresses of peers in the table, while a full round or any
// other call adds every sweep address. Direct targets are then de-duplicated, keeping the first
// order.
Discovery::Destinations Discovery::destinations(bool resolve, bool periodic)
{
    Destinations to;
    to.direct = directTargets(resolve);
    if (!m_options.sweep) {
        to.broadcast = broadcastAddresses();
    } else {
        bool full = true;
        if (periodic) {
            const double now = m_options.clock->now();
            const std::lock_guard lock(m_mutex);
            full = m_schedule.full(now);
            if (!full) {
                const auto known = m_table.ipv4Addresses();
                to.direct.insert(to.direct.end(), known.begin(), known.end());
            }
        }
        if (full) {
            const auto interfaces = m_options.interfaces();
            const auto sweep = SweepTargets::addresses(interfaces);
            to.direct.insert(to.direct.end(), sweep.begin(), sweep.end());
        }
    }
    std::vector<IPAddr> once;
    once.reserve(to.direct.size());
    for (const IPAddr& address : to.direct) {
        appendOnce(once, address);
    }
    to.direct = std::move(once);
    return to;
}

// The list is cached for kBroadcastsFor seconds, measured on the options clock.
std::vector<IPAddr> Discovery::broadcastAddresses()
{
    const double now = m_options.clock->now();
    {
        const std::lock_guard lock(m_mutex);
        if (now - m_broadcastsAt < kBroadcastsFor) {
            return m_broadcasts;
        }
    }
    const auto interfaces = m_options.interfaces();
    std::vector<IPAddr> list = NetInterface::broadcastAddresses(interfaces);
    // The limited broadcast reaches no local network where no interface has
    // one: it would only go out through a tunnel's default route.
    if (list.size() == 1 && list.front() == IPAddr::broadcast4()) {
        list.clear();
    }
    const std::lock_guard lock(m_mutex);
    m_broadcastsAt = now;
    m_broadcasts = list;
    return list;
}

// Collects IPv4 direct targets. Typed hosts with an IPv4 literal are used as written and other
// literals are dropped. Names go through the m_names cache, and lookups start only when `resolve`
// is true. Remembered hosts count only with an IPv4 LAN address, and extra targets only after
// unmapping to IPv4.
std::vector<IPAddr> Discovery::directTargets(bool resolve)
{
    const Settings settings = m_store->settings();
    const double now = m_options.clock->now();
    std::vector<IPAddr> targets;
    std::vector<std::string> toResolve;
    {
        const std::lock_guard lock(m_mutex);
        for (const std::string& typed : settings.manualHosts) {
            const auto endpoint = NetPolicy::parseEndpoint(typed, kManualHostPort);
            if (!endpoint) {
                continue;
            }
            if (const auto literal = IPAddr::parse(endpoint->host)) {
                if (literal->isV4()) {
                    targets.push_back(*literal);
                }
                continue;
            }
            const auto found = m_names.find(endpoint->host);
            if (found == m_names.end()) {
                if (resolve) {
                    // Entered as resolving, so a concurrent call does not start a second lookup of
                    // the same name.
                    m_names.emplace(endpoint->host, NameEntry{std::nullopt, now, 0, true});
                    toResolve.push_back(endpoint->host);
                }
                continue;
            }
            NameEntry& entry = found->second;
            if (resolve && !entry.resolving && entry.due <= now) {
                entry.resolving = true;
                toResolve.push_back(endpoint->host);
            }
            // A known address is still used while its name is looked up again.
            if (entry.address) {
                targets.push_back(*entry.address);
            }
        }
        for (const KnownHost& known : settings.knownHosts) {
            const auto address = known.address ? IPAddr::parse(*known.address) : std::nullopt;
            if (address && address->isV4() && NetPolicy::isLan(*address)) {
                targets.push_back(*address);
            }
        }
        for (const IPAddr& extra : m_extra) {
            const IPAddr address = extra.unmapped();
            if (address.isV4()) {
                targets.push_back(address);
            }
        }
    }
    // Started outside the lock, since spawn() itself locks m_mutex.
    for (const std::string& name : toResolve) {
        resolveInBackground(name);
    }
    return targets;
}

// Runs the lookup on its own thread and records the result in m_names: a hit is kept for
// kResolvedFor, a miss backs off before the next try.
void Discovery::resolveInBackground(const std::string& name)
{
    const bool started = spawn(kLookUpThreadName, [this, name] {
        const auto address = m_options.lookUp(name);
        const double now = m_options.clock->now();
        {
            const std::lock_guard lock(m_mutex);
            NameEntry& entry = m_names[name];
            entry.resolving = false;
            if (address) {
                entry.address = address;
                entry.due = now + kResolvedFor;
                entry.failures = 0;
            } else {
                entry.failures += 1;
                // Retry delay doubles per failure up to 16 times kFirstRetry, capped at
                // kLongestRetry: the third failure gives doublings 2, so 4 × kFirstRetry.
                const int doublings = std::min(entry.failures - 1, 4);
                entry.due = now + std::min(kFirstRetry * (1 << doublings), kLongestRetry);
            }
        }
        // The new address is queried at once instead of at the next round.
        if (address) {
            const Bytes query = build(Beacon::kQuery);
            const std::lock_guard lock(m_mutex);
            sendLocked(query, *address, m_peerPort, false);
        }
    });
    if (!started) {
        // Tried again at the next query.
        const std::lock_guard lock(m_mutex);
        m_names[name].resolving = false;
    }
}

// Only one flush is pending at a time; changes that arrive before it runs need no post of their
// own, since flush() takes a fresh snapshot.
void Discovery::publish(double changedAt)
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_publishPending) {
            return;
        }
        m_publishPending = true;
    }
    // Timed from the change, not from this call, which a busy thread may
    // reach later.
    const double delay = changedAt + kPublishDelay - m_options.clock->now();
    (void)m_executor->postAfter(delay, [weak = weak_from_this()] {
        if (const auto self = weak.lock()) {
            self->flush();
        }
    });
}

// The pending flag is cleared before the snapshot, so a change after it schedules another flush.
// Once stopped, nothing is delivered.
void Discovery::flush()
{
    {
        const std::lock_guard lock(m_mutex);
        m_publishPending = false;
        if (m_stopped) {
            return;
        }
    }
    const PeerList list = snapshot();
    // Watchers run on copied slots without the lock, so a watcher may call watch() or cancel its
    // subscription.
    std::vector<std::shared_ptr<WatcherSlot>> slots;
    {
        const std::lock_guard lock(m_mutex);
        for (const auto& [key, slot] : m_watchers) {
            slots.push_back(slot);
        }
    }
    for (const auto& slot : slots) {
        if (slot->active) {
            slot->watcher(list);
        }
    }
}

// Stable, so peers with equal names keep the order the table gave them.
Discovery::PeerList Discovery::sorted(PeerList list) const
{
    std::stable_sort(list.begin(), list.end(), [&](const Peer& a, const Peer& b) {
        return std::is_lt(m_options.order(a.name, b.name));
    });
    return list;
}

}  // namespace kit
