#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kit/Discovery/Beacon.hpp"
#include "kit/Net/IPAddr.hpp"
#include "kit/Net/Peer.hpp"
#include "kit/Util/Bytes.hpp"

namespace kit {

// The computers discovery has heard, and what each received beacon changes:
// which datagrams are believed, which queries are answered, goodbyes, a
// computer entering, moving to another address, stating its hardware
// address, and ageing out.
//
// A plain value with no lock and no clock of its own: its owner (Discovery)
// guards it with its lock and passes the time, in seconds of its clock, to
// every call. admit() is static and needs no lock, so the JSON work happens
// outside it. Every table is bounded (kMaxPeers computers, kMaxPerAddress new
// ids per address, kMaxGone goodbyes, kMaxLanStreaks LAN streaks, fewer than
// kMaxReplies reply records), so a flood of forged beacons costs bounded
// memory.
class PeerTable
{
public:
    // A computer not heard for longer than this is dropped.
    static constexpr double kForgetAfter = 7.0;
    // A computer is believed at a new address once its old one has been
    // silent this long.
    static constexpr double kMoveAfter = 5.0;
    // A computer known at a Tailscale address moves to its LAN address once
    // identical LAN beacons have kept coming this long, with no gap longer
    // than kLanStreakGap.
    static constexpr double kLanStreak = 2.0;
    static constexpr double kLanStreakGap = 5.0;
    // A new or changed hardware address is believed once stated this long.
    static constexpr double kHardwareSteady = 10.0;
    // The least time between two answers to one querier (address and port).
    static constexpr double kReplyInterval = 1.0;

    static constexpr std::size_t kMaxPeers = 256;
    static constexpr std::size_t kMaxPerAddress = 4;
    static constexpr std::size_t kMaxGone = 256;
    static constexpr std::size_t kMaxLanStreaks = 256;
    // The reply records are emptied when an insertion brings them to this.
    static constexpr std::size_t kMaxReplies = 1025;

    // The name of a computer that gives none (names and users are cut to
    // Beacon::kMaxName and Beacon::kMaxUser). An empty user stays empty: the
    // computer list says "Nobody signed in" for it.
    static constexpr std::string_view kUnknownName = "Unknown";

    // What one beacon did.
    struct Outcome
    {
        // The list of computers changed: publish it.
        bool changed = false;
        // The beacon was a query that gets an answer beacon, sent to its
        // source address and port.
        bool answer = false;

        friend bool operator==(const Outcome&, const Outcome&) = default;
    };

    // Whether a datagram from `source` is believed at all: a LAN source
    // always; a source in 100.64.0.0/10 only while this computer has a
    // Tailscale address (`tailscale`, its own) and, when the datagram's
    // destination is known, only when it was sent to one of those addresses.
    // Any other source never is. IPv4-mapped addresses count as IPv4.
    static bool believes(const IPAddr& source, const std::optional<IPAddr>& destination,
                         std::span<const IPAddr> tailscale);

    // The beacon of a datagram that is to be acted on: a believed source,
    // then Beacon::accept with this computer's `ownId`. Pure; any thread.
    static std::optional<Beacon> admit(ByteView datagram, const IPAddr& source,
                                       const std::optional<IPAddr>& destination,
                                       std::span<const IPAddr> tailscale, std::string_view ownId);

    // Acts on an admitted beacon from `source` at time `now`:
    //   a goodbye removes its computer when it comes from the address the
    //   computer is known at, and remembers the id in gone();
    //   a query is answered unless its querier was answered no more than
    //   kReplyInterval ago, and then counts as an answer beacon;
    //   an answer (any other kind) enters or refreshes the computer, with
    //   its name and user cleaned, the address rules (kMoveAfter, the LAN
    //   streak), the hardware-address rule (only LAN sources state one; it
    //   is believed after kHardwareSteady) and the caps above.
    // A beacon that only refreshes when a computer was last heard reports no
    // change.
    Outcome take(const Beacon& beacon, const IPEndpoint& source, double now);

    // Drops the computers not heard for more than kForgetAfter; whether any
    // went. The other tables do not age.
    bool expire(double now);

    // The computers, in ascending order of id.
    std::vector<Peer> peers() const;
    // Those last heard at or after `since`, in ascending order of id.
    std::vector<Peer> heard(double since) const;
    // The IPv4 addresses the computers are known at, each once.
    std::vector<IPAddr> ipv4Addresses() const;
    // The ids that said goodbye and were not heard since.
    const std::set<std::string>& gone() const { return m_gone; }
    std::size_t size() const { return m_peers.size(); }
    // The number of LAN streaks and reply records kept, which stay bounded.
    std::size_t lanStreaks() const { return m_onLan.size(); }
    std::size_t replyRecords() const { return m_lastReply.size(); }

private:
    struct Entry
    {
        Peer peer;
        double lastSeen = 0;
        // When a beacon from the stored address was last believed.
        double addressSeen = 0;
        // The hardware address the computer states now, and since when.
        std::optional<std::string> hwSaid;
        double hwSince = 0;
    };

    struct Streak
    {
        double first = 0;
        double last = 0;
    };

    using LanKey = std::pair<std::string, IPAddr>;
    using ReplyKey = std::pair<IPAddr, std::uint16_t>;

    bool takeGoodbye(const Beacon& beacon, const IPAddr& source);
    bool replies(const IPEndpoint& source, double now);
    bool update(const Beacon& beacon, const IPAddr& source, double now);
    bool movesToLan(const Peer& stored, const Peer& candidate, double now);
    void makeRoomAt(const IPAddr& address);

    std::map<std::string, Entry> m_peers;
    std::set<std::string> m_gone;
    std::map<LanKey, Streak> m_onLan;
    std::map<ReplyKey, double> m_lastReply;
};

}  // namespace kit
