/*
 * Tests PeerTable, which admits beacon datagrams by their source and destination addresses, keeps
 * a record for each computer heard, rate-limits answers to queries, and bounds, evicts and ages
 * its records. Every call takes the time in seconds as an argument, so each test replays an exact
 * timeline against a fresh table. The beacon, idOf and from helpers build inputs that differ only
 * where a test changes them. find scans peers() for one id. Most tests are tables or scripts: each
 * row or step feeds one beacon and checks the outcome flags or the stored record right after it.
 */
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Discovery/Beacon.hpp"
#include "kit/Discovery/PeerTable.hpp"

#include "tests/support/Net/AddressText.hpp"

namespace kit {
namespace {

using test::addr;

// The table's own id: admit refuses any beacon that carries it.
const std::string kOwnId = "ffffffffffffffffffffffffffffffff";

// A device id made from a number: "00000000000000000000000000000007".
std::string idOf(int n)
{
    // 33 chars hold 32 hex digits and the terminator. %032x zero-pads, so idOf(255) is 30 zeros
    // followed by "ff".
    char text[33];
    std::snprintf(text, sizeof text, "%032x", static_cast<unsigned>(n));
    return text;
}

// Defaults to an answer with no hardware address. Tests that need other user, port or flag values
// change them on the returned copy.
Beacon beacon(const std::string& id, std::string_view kind = Beacon::kAnswer,
              std::optional<std::string> hw = std::nullopt, std::string name = "studio")
{
    Beacon b;
    b.kind = std::string(kind);
    b.id = id;
    b.name = std::move(name);
    b.user = "ada";
    b.port = 47811;
    b.acceptsIncoming = true;
    b.hw = std::move(hw);
    return b;
}

// 47810 is only the sender's port. Goodbyes shows that a different source port still matches the
// stored address.
IPEndpoint from(const char* address, std::uint16_t port = 47810) { return {addr(address), port}; }

// The stored record of `id`, if the table holds it.
std::optional<Peer> find(const PeerTable& table, const std::string& id)
{
    for (const Peer& peer : table.peers()) {
        if (peer.id == id) {
            return peer;
        }
    }
    return std::nullopt;
}

// Each row checks believes and admit together, so for a valid beacon admit must refuse exactly the
// sources believes refuses. With no known destination, a Tailscale sender is believed only while
// this computer has a Tailscale address. With a known destination, that destination must be one of
// our Tailscale addresses. IPv4-mapped IPv6 forms behave like their IPv4 addresses.
TEST(PeerTable, SourceTable)
{
    const std::vector<IPAddr> none;
    const std::vector<IPAddr> onTailscale = {addr("100.101.0.1")};
    struct Case
    {
        const char* source;
        std::optional<const char*> destination;
        // A reference is enough because none and onTailscale outlive the cases array.
        const std::vector<IPAddr>& tailscale;
        bool believed;
    };
    const Case cases[] = {
        {"192.168.1.20", std::nullopt, none, true},
        {"192.168.1.20", "192.168.1.255", none, true},
        {"10.0.0.7", "100.101.0.1", onTailscale, true},
        {"fe80::1", std::nullopt, none, true},
        {"::ffff:192.168.1.20", std::nullopt, none, true},
        // A Tailscale sender only while this computer is on Tailscale, and
        // only when it wrote to our Tailscale address.
        {"100.100.1.2", std::nullopt, none, false},
        {"100.100.1.2", std::nullopt, onTailscale, true},
        {"100.100.1.2", "100.101.0.1", onTailscale, true},
        {"::ffff:100.100.1.2", "::ffff:100.101.0.1", onTailscale, true},
        {"100.100.1.2", "100.101.0.9", onTailscale, false},
        {"100.100.1.2", "192.168.1.5", onTailscale, false},
        {"100.100.1.2", "100.101.0.1", none, false},
        // Public addresses never.
        {"203.0.113.7", std::nullopt, onTailscale, false},
        {"203.0.113.7", "100.101.0.1", onTailscale, false},
        {"2001:db8::1", std::nullopt, onTailscale, false},
    };
    // One valid answer beacon serves every row, so any refusal comes from the addresses alone.
    const Bytes datagram = beacon(idOf(1)).json();
    for (const Case& c : cases) {
        // "?" labels rows whose destination is unknown.
        SCOPED_TRACE(std::string(c.source) + " to " + c.destination.value_or("?"));
        const auto destination =
            c.destination ? std::optional<IPAddr>(addr(*c.destination)) : std::nullopt;
        EXPECT_EQ(PeerTable::believes(addr(c.source), destination, c.tailscale), c.believed);
        EXPECT_EQ(PeerTable::admit(datagram, addr(c.source), destination, c.tailscale, kOwnId)
                      .has_value(),
                  c.believed);
    }
}

// The LAN source passes believes, so each refusal here comes from the beacon itself: our own id,
// an id not in the expected form, or a datagram one byte over Beacon::kMaxDatagram.
TEST(PeerTable, AdmitAppliesTheBeaconRulesAfterTheSource)
{
    const auto lan = addr("192.168.1.20");
    EXPECT_TRUE(PeerTable::admit(beacon(idOf(1)).json(), lan, std::nullopt, {}, kOwnId));
    EXPECT_FALSE(PeerTable::admit(beacon(kOwnId).json(), lan, std::nullopt, {}, kOwnId));
    EXPECT_FALSE(PeerTable::admit(beacon("not-an-id").json(), lan, std::nullopt, {}, kOwnId));
    Bytes tooLong = beacon(idOf(1)).json();
    // Spaces go in before the final byte, so the end of the text stays in place and only the
    // length is at fault. For example, a 200-byte beacon with a limit of 1200 would get 1001
    // spaces.
    tooLong.insert(tooLong.end() - 1, Beacon::kMaxDatagram + 1 - tooLong.size(), ' ');
    ASSERT_EQ(tooLong.size(), Beacon::kMaxDatagram + 1);
    EXPECT_FALSE(PeerTable::admit(tooLong, lan, std::nullopt, {}, kOwnId));
}

TEST(PeerTable, QueriesAreAnsweredOnceASecondPerQuerier)
{
    struct Step
    {
        double at;
        IPEndpoint querier;
        bool answered;
    };
    const Step steps[] = {
        {0.0, from("192.168.1.20", 5000), true},
        {0.5, from("192.168.1.20", 5000), false},
        {0.5, from("192.168.1.20", 5001), true},  // another port is another querier
        {0.6, from("192.168.1.21", 5000), true},
        {1.0, from("192.168.1.20", 5000), false},  // exactly a second is not more
        {1.1, from("192.168.1.20", 5000), true},
        {1.5, from("192.168.1.20", 5000), false},
        {2.2, from("192.168.1.20", 5000), true},
    };
    PeerTable table;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.at);
        // Every query carries the same id, so only the endpoint and the time decide the answer.
        const auto outcome = table.take(beacon(idOf(1), Beacon::kQuery), step.querier, step.at);
        EXPECT_EQ(outcome.answer, step.answered);
    }
    // A querier counts as heard.
    ASSERT_TRUE(find(table, idOf(1)));
    EXPECT_EQ(table.heard(2.2).size(), 1U);
    // An answer beacon is never answered.
    EXPECT_FALSE(table.take(beacon(idOf(2)), from("192.168.1.30", 5000), 10).answer);
}

// 3000 distinct ports of one address are all answered at the same instant, yet the count of
// per-querier reply records stays below kMaxReplies. The bound never costs a new querier its
// answer.
TEST(PeerTable, ReplyRecordsStayBounded)
{
    PeerTable table;
    for (std::uint16_t port = 1; port <= 3000; ++port) {
        ASSERT_TRUE(table.take(beacon(idOf(1), Beacon::kQuery), from("10.0.0.9", port), 0).answer);
        ASSERT_LT(table.replyRecords(), PeerTable::kMaxReplies);
    }
}

// The rules the scripts pin down: another address replaces the stored one once the stored address
// has been silent for at least 5 s (6.9 − 2 = 4.9 keeps it, 7 − 2 = 5 moves). A move from
// Tailscale to LAN can also happen after 2 s of identical LAN beacons (0.5 to 2.5), even while
// Tailscale is still heard. A gap of more than 5 s restarts that streak (0.5 to 6, so 6 to 8).
// Beacons with other details, or moves to a Tailscale address, get only the 5 s rule.
TEST(PeerTable, AddressMoveScripts)
{
    struct Step
    {
        double at;
        const char* source;
        const char* name;
        const char* stored;  // the address the computer is known at afterwards
    };
    struct Script
    {
        const char* title;
        std::vector<Step> steps;
    };
    const Script scripts[] = {
        {"another LAN address waits until the known one is silent for 5 s",
         {{0, "10.0.0.5", "pc", "10.0.0.5"},
          {1, "10.0.0.6", "pc", "10.0.0.5"},
          {2, "10.0.0.5", "pc", "10.0.0.5"},
          {6.9, "10.0.0.6", "pc", "10.0.0.5"},
          {7, "10.0.0.6", "pc", "10.0.0.6"},
          {8, "10.0.0.5", "pc", "10.0.0.6"}}},
        {"from Tailscale to LAN after 2 s of identical LAN beacons",
         {{0, "100.101.2.3", "pc", "100.101.2.3"},
          {0.5, "192.168.1.9", "pc", "100.101.2.3"},
          {1, "100.101.2.3", "pc", "100.101.2.3"},
          {1.5, "192.168.1.9", "pc", "100.101.2.3"},
          {2, "100.101.2.3", "pc", "100.101.2.3"},
          {2.4, "192.168.1.9", "pc", "100.101.2.3"},
          {2.5, "192.168.1.9", "pc", "192.168.1.9"},
          {3, "100.101.2.3", "pc", "192.168.1.9"}}},
        {"a gap of more than 5 s starts the LAN streak again",
         {{0, "100.101.2.3", "pc", "100.101.2.3"},
          {0.5, "192.168.1.9", "pc", "100.101.2.3"},
          {4, "100.101.2.3", "pc", "100.101.2.3"},
          {6, "192.168.1.9", "pc", "100.101.2.3"},
          {7, "100.101.2.3", "pc", "100.101.2.3"},
          {7.9, "192.168.1.9", "pc", "100.101.2.3"},
          {8, "192.168.1.9", "pc", "192.168.1.9"}}},
        {"LAN beacons with other details wait for the 5 s rule",
         {{0, "100.101.2.3", "pc", "100.101.2.3"},
          {1, "192.168.1.9", "other", "100.101.2.3"},
          {2, "100.101.2.3", "pc", "100.101.2.3"},
          {3, "192.168.1.9", "other", "100.101.2.3"},
          {4, "100.101.2.3", "pc", "100.101.2.3"},
          {5, "192.168.1.9", "other", "100.101.2.3"},
          {8.9, "192.168.1.9", "other", "100.101.2.3"},
          {9, "192.168.1.9", "other", "192.168.1.9"}}},
        {"between two Tailscale addresses only the 5 s rule",
         {{0, "100.101.2.3", "pc", "100.101.2.3"},
          {1, "100.101.2.4", "pc", "100.101.2.3"},
          {3.5, "100.101.2.4", "pc", "100.101.2.3"},
          {5, "100.101.2.4", "pc", "100.101.2.4"}}},
        {"from LAN to Tailscale only the 5 s rule",
         {{0, "192.168.1.9", "pc", "192.168.1.9"},
          {1, "100.101.2.3", "pc", "192.168.1.9"},
          {3.5, "100.101.2.3", "pc", "192.168.1.9"},
          {5, "100.101.2.3", "pc", "100.101.2.3"}}},
    };
    for (const Script& script : scripts) {
        SCOPED_TRACE(script.title);
        PeerTable table;
        for (const Step& step : script.steps) {
            SCOPED_TRACE(step.at);
            // The name is part of the beacon because only LAN beacons that match in their details
            // build a streak. Changing it is what sends the fourth script to the 5 s rule.
            table.take(beacon(idOf(1), Beacon::kAnswer, std::nullopt, step.name), from(step.source),
                       step.at);
            const auto peer = find(table, idOf(1));
            ASSERT_TRUE(peer);
            EXPECT_EQ(peer->address, addr(step.stored));
        }
        // However the script went, the table keeps at most one LAN streak for its single computer,
        // so streak state does not pile up.
        EXPECT_LE(table.lanStreaks(), 1U);
    }
}

// A beacon for a known id from another address, before the move rules allow a move, returns an
// empty Outcome. It also leaves the name and the last-heard time untouched. So heard(4) is empty,
// and expire(7.5) drops the record because its age counts from 0.
TEST(PeerTable, ABeaconFromAnotherAddressChangesNothing)
{
    PeerTable table;
    table.take(beacon(idOf(1)), from("10.0.0.5"), 0);
    auto moved = beacon(idOf(1));
    moved.name = "renamed";
    EXPECT_EQ(table.take(moved, from("10.0.0.6"), 4), PeerTable::Outcome{});
    EXPECT_EQ(find(table, idOf(1))->name, "studio");
    // Not even the time it was last heard: it ages out from its last beacon.
    EXPECT_TRUE(table.heard(4).empty());
    EXPECT_TRUE(table.expire(7.5));
}

// A stated hardware address is believed once it has been stated for 10 s (9.9 no, 10 yes). A new
// value replaces the believed one 10 s after it was first stated (11 to 21). Beacons that state
// nothing neither reset nor end a statement. Stating the believed value again cancels a pending
// change. A Tailscale source's statement is ignored.
TEST(PeerTable, HardwareAddressScripts)
{
    const std::string a = "52:54:00:12:34:56";
    const std::string b = "52:54:00:65:43:21";
    struct Step
    {
        double at;
        const char* source;
        std::optional<std::string> stated;
        std::optional<std::string> believed;
    };
    struct Script
    {
        const char* title;
        std::vector<Step> steps;
    };
    const Script scripts[] = {
        {"a new address is believed after 10 s of stating it",
         {{0, "192.168.1.9", a, std::nullopt},
          {5, "192.168.1.9", a, std::nullopt},
          {9.9, "192.168.1.9", a, std::nullopt},
          {10, "192.168.1.9", a, a}}},
        {"a changed address keeps the old one for 10 s",
         {{0, "192.168.1.9", a, std::nullopt},
          {10, "192.168.1.9", a, a},
          {11, "192.168.1.9", b, a},
          {20, "192.168.1.9", b, a},
          {21, "192.168.1.9", b, b}}},
        {"beacons that state nothing keep the statement running",
         {{0, "192.168.1.9", a, std::nullopt},
          {5, "192.168.1.9", std::nullopt, std::nullopt},
          {10, "192.168.1.9", std::nullopt, a},
          {11, "192.168.1.9", std::nullopt, a}}},
        {"switching back to the believed address keeps it",
         {{0, "192.168.1.9", a, std::nullopt},
          {10, "192.168.1.9", a, a},
          {11, "192.168.1.9", b, a},
          {12, "192.168.1.9", a, a},
          {22, "192.168.1.9", a, a}}},
        {"a Tailscale source states nothing",
         {{0, "100.101.2.3", a, std::nullopt}, {20, "100.101.2.3", a, std::nullopt}}},
    };
    for (const Script& script : scripts) {
        SCOPED_TRACE(script.title);
        PeerTable table;
        for (const Step& step : script.steps) {
            SCOPED_TRACE(step.at);
            table.take(beacon(idOf(1), Beacon::kAnswer, step.stated), from(step.source), step.at);
            // The believed value is checked after every step, so a premature switch shows up at
            // the exact step that caused it.
            EXPECT_EQ(find(table, idOf(1))->hw, step.believed);
        }
    }
}

// A goodbye counts only for a known id and only from its stored address, whatever the port. It
// removes the record at once and puts the id in gone(). A later beacon from that id takes it out
// of gone() again.
TEST(PeerTable, Goodbyes)
{
    PeerTable table;
    // The first beacon of an unknown id is a change.
    EXPECT_TRUE(table.take(beacon(idOf(1)), from("10.0.0.5"), 0).changed);

    // From another address, or for a computer not in the table: nothing.
    EXPECT_EQ(table.take(beacon(idOf(1), Beacon::kGoodbye), from("10.0.0.6"), 1),
              PeerTable::Outcome{});
    EXPECT_EQ(table.take(beacon(idOf(2), Beacon::kGoodbye), from("10.0.0.5"), 1),
              PeerTable::Outcome{});
    EXPECT_TRUE(find(table, idOf(1)));
    EXPECT_TRUE(table.gone().empty());

    // From its own address (another port is fine): gone at once.
    EXPECT_EQ(table.take(beacon(idOf(1), Beacon::kGoodbye), from("10.0.0.5", 40000), 2),
              (PeerTable::Outcome{true, false}));
    EXPECT_FALSE(find(table, idOf(1)));
    EXPECT_EQ(table.gone(), std::set<std::string>{idOf(1)});

    // Heard again: no longer gone.
    EXPECT_TRUE(table.take(beacon(idOf(1)), from("10.0.0.5"), 3).changed);
    EXPECT_TRUE(table.gone().empty());
}

// 600 computers, each heard and then saying goodbye at time 0. gone() never grows past kMaxGone,
// and every record is removed.
TEST(PeerTable, GoodbyesStayBounded)
{
    PeerTable table;
    for (int n = 0; n < 600; ++n) {
        const std::string address =
            "10.0." + std::to_string(n / 250) + "." + std::to_string(n % 250 + 1);
        table.take(beacon(idOf(n)), from(address.c_str()), 0);
        table.take(beacon(idOf(n), Beacon::kGoodbye), from(address.c_str()), 0);
        ASSERT_LE(table.gone().size(), PeerTable::kMaxGone);
    }
    EXPECT_EQ(table.size(), 0U);
}

TEST(PeerTable, AtMostFourNewIdsShareAnAddress)
{
    PeerTable table;
    // Heard at 0, 1, 2 and 3; the one heard at 1 is heard again at 3.5.
    for (int n = 0; n < 4; ++n) {
        table.take(beacon(idOf(n)), from("10.0.0.5"), n);
    }
    table.take(beacon(idOf(1)), from("10.0.0.5"), 3.5);
    EXPECT_TRUE(table.take(beacon(idOf(4)), from("10.0.0.5"), 4).changed);
    // The fifth took the place of the one heard least recently.
    EXPECT_FALSE(find(table, idOf(0)));
    for (int n = 1; n <= 4; ++n) {
        EXPECT_TRUE(find(table, idOf(n))) << n;
    }
    // Other addresses are not touched.
    table.take(beacon(idOf(9)), from("10.0.0.6"), 5);
    table.take(beacon(idOf(5)), from("10.0.0.5"), 5);
    EXPECT_TRUE(find(table, idOf(9)));
    EXPECT_EQ(table.size(), 5U);
}

TEST(PeerTable, TakesNoNewComputerBeyondTheCap)
{
    PeerTable table;
    for (int n = 0; n < 300; ++n) {
        const std::string address =
            "10.1." + std::to_string(n / 200) + "." + std::to_string(n % 200 + 1);
        const auto outcome = table.take(beacon(idOf(n)), from(address.c_str()), 0);
        EXPECT_EQ(outcome.changed, n < 256) << n;
    }
    EXPECT_EQ(table.size(), PeerTable::kMaxPeers);
    // Those inside are still refreshed and changed; a query beyond the cap is
    // still answered.
    auto renamed = beacon(idOf(3));
    renamed.name = "renamed";
    EXPECT_TRUE(table.take(renamed, from("10.1.0.4"), 1).changed);
    // This querier is answered but not stored, since the size stays at the cap.
    EXPECT_TRUE(table.take(beacon(idOf(400), Beacon::kQuery), from("10.2.0.1"), 1).answer);
    EXPECT_EQ(table.size(), PeerTable::kMaxPeers);
}

// A record is dropped once more than 7 s have passed since it was last heard. idOf(1), heard at 0,
// survives 7.0 and goes at 7.01. idOf(2), heard at 3, survives 10.0 and goes at 10.5. expire
// reports whether it dropped anything.
TEST(PeerTable, AgeingAfterSevenSeconds)
{
    PeerTable table;
    table.take(beacon(idOf(1)), from("10.0.0.5"), 0);
    table.take(beacon(idOf(2)), from("10.0.0.6"), 3);
    EXPECT_FALSE(table.expire(7.0));
    EXPECT_EQ(table.size(), 2U);
    EXPECT_TRUE(table.expire(7.01));
    EXPECT_FALSE(find(table, idOf(1)));
    EXPECT_FALSE(table.expire(10.0));
    EXPECT_TRUE(table.expire(10.5));
    EXPECT_EQ(table.size(), 0U);
}

// A blank or whitespace-only name is stored as "Unknown", and a blank user as empty. Control
// characters and the zero-width space are removed. A port of 0, a negative port or one beyond 16
// bits is stored as 47811.
TEST(PeerTable, WhatIsStoredOfABeacon)
{
    struct Case
    {
        const char* title;
        std::string name;
        std::string user;
        // A 32-bit field, so the cases can carry negative values and values above 65535.
        std::int32_t port;
        std::string storedName;
        std::string storedUser;
        std::uint16_t storedPort;
    };
    // The user literal is split after \x7f, because a hex escape would otherwise take the
    // following "da" as more hex digits.
    const Case cases[] = {
        {"as sent", "studio", "ada", 5900, "studio", "ada", 5900},
        {"no name, nobody signed in", "", "", 47811, "Unknown", "", 47811},
        {"blank texts", " \t", "\n", 47811, "Unknown", "", 47811},
        {"control characters", "st\x01udio\u200b",
         "a\x7f"
         "da",
         47811, "studio", "ada", 47811},
        {"port 0", "studio", "ada", 0, "studio", "ada", 47811},
        {"port beyond 16 bits", "studio", "ada", 70000, "studio", "ada", 47811},
        {"negative port", "studio", "ada", -1, "studio", "ada", 47811},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        PeerTable table;
        auto b = beacon(idOf(1));
        b.name = c.name;
        b.user = c.user;
        b.port = c.port;
        b.hasPassword = true;
        b.asksPermission = true;
        table.take(b, from("192.168.1.9"), 0);
        const auto peer = find(table, idOf(1));
        ASSERT_TRUE(peer);
        EXPECT_EQ(*peer, (Peer{idOf(1), c.storedName, c.storedUser, addr("192.168.1.9"),
                               c.storedPort, true, true, true, std::nullopt}));
    }
}

// Repeating a beacon, or a query from a known sender, reports no change, while a changed flag
// does. A stated hardware address changes the record only when it becomes believed, 10 s after it
// was first stated (4 + 10 = 14). An unknown kind such as "z" is recorded like an answer.
TEST(PeerTable, OnlyRealChangesAreReported)
{
    PeerTable table;
    EXPECT_TRUE(table.take(beacon(idOf(1)), from("10.0.0.5"), 0).changed);
    EXPECT_FALSE(table.take(beacon(idOf(1)), from("10.0.0.5"), 1).changed);
    EXPECT_FALSE(table.take(beacon(idOf(1), Beacon::kQuery), from("10.0.0.5"), 2).changed);
    auto b = beacon(idOf(1));
    b.asksPermission = true;
    EXPECT_TRUE(table.take(b, from("10.0.0.5"), 3).changed);
    // A hardware address changes the record once it is believed.
    b.hw = "52:54:00:12:34:56";
    EXPECT_FALSE(table.take(b, from("10.0.0.5"), 4).changed);
    EXPECT_TRUE(table.take(b, from("10.0.0.5"), 14).changed);
    // An unknown kind is an answer.
    EXPECT_TRUE(table.take(beacon(idOf(2), "z"), from("10.0.0.6"), 15).changed);
    // heard(t) counts records last heard at or after t. At 14 that is both (idOf(1) heard at 14,
    // idOf(2) at 15); at 14.5 only idOf(2).
    EXPECT_EQ(table.heard(14).size(), 2U);
    EXPECT_EQ(table.heard(14.5).size(), 1U);
}

}  // namespace
}  // namespace kit
