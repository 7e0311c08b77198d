/*
 * Tests how Settings is read from and written to JSON. It checks the defaults, exact round trips
 * of dates, the written layout, and which wrong inputs make the whole reading throw and which are
 * quietly fixed or dropped. It also checks the cleaning of per-device views and known hosts, how
 * KnownHost::seenAgain merges a freshly seen Peer, and the epoch SettingsDate counts from. Most
 * cases start from the two required keys and add or replace a few others through withKeys and
 * read, so each case shows the effect of just those keys.
 */
#include <bit>
#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "kit/Net/IPAddr.hpp"
#include "kit/Net/Peer.hpp"
#include "kit/Store/Settings.hpp"
#include "kit/Store/SettingsDate.hpp"
#include "kit/Util/TollivaneError.hpp"

namespace kit {
namespace {

using nlohmann::json;

// Both ids are 32 lowercase hex characters, the shape the views and known-host cases keep; ids of
// 31 characters or with a non-hex character are dropped there. The two differ so that ordering and
// duplicate handling show up.
const std::string kId = "0123456789abcdef0123456789abcdef";
const std::string kOtherId = "fedcba9876543210fedcba9876543210";

// A minimal settings object with `extra` merged in.
json withKeys(const json& extra)
{
    // deviceId and displayName are the keys whose absence or wrong type makes decode throw, so
    // every extra builds on them; a key in `extra` replaces the base value.
    json object = {{"deviceId", kId}, {"displayName", "Desk"}};
    for (const auto& [key, value] : extra.items()) {
        object[key] = value;
    }
    return object;
}

// Goes through fromJson on an already parsed object, so field rules are tested apart from text
// parsing; decode is used where the text itself matters.
Settings read(const json& extra) { return Settings::fromJson(withKeys(extra)); }

// Compares raw IEEE bit patterns, so -0.0 against 0.0 or a last-bit rounding difference fails,
// which == on doubles would miss.
std::uint64_t bits(double d) { return std::bit_cast<std::uint64_t>(d); }

TEST(Settings, OnlyIdAndNameReadWithEveryDefault)
{
    // Equality with a freshly constructed Settings shows that the constructor's defaults and the
    // reader's defaults agree.
    const Settings s = Settings::decode(R"({"deviceId":")" + kId + R"(","displayName":"Desk"})");
    EXPECT_EQ(s, Settings(kId, "Desk"));
    EXPECT_TRUE(s.allowIncoming);
    EXPECT_TRUE(s.askPermission);
    EXPECT_FALSE(s.passwordSalt.has_value());
    EXPECT_TRUE(s.trusted.empty());
    EXPECT_TRUE(s.controlActsAsCommand);
    EXPECT_TRUE(s.pinnedHosts.empty());
    EXPECT_TRUE(s.manualHosts.empty());
    EXPECT_TRUE(s.findTailscalePeers);
    EXPECT_TRUE(s.peerNames.empty());
    EXPECT_TRUE(s.favourites.empty());
    EXPECT_TRUE(s.knownHosts.empty());
    EXPECT_EQ(s.quality, 1);
    EXPECT_TRUE(s.views.empty());
    // Ctrl arrives as Ctrl unless the file says otherwise; an explicit
    // value is kept.
    EXPECT_FALSE(s.commandSendsControl);
    // Uses read with an explicit true, so a missing key and an explicit value are both covered.
    EXPECT_TRUE(read({{"commandSendsControl", true}}).commandSendsControl);
    EXPECT_TRUE(s.fitToWindow);
    EXPECT_TRUE(s.smoothScaling);
    EXPECT_TRUE(s.captureSystemKeys);
    EXPECT_FALSE(s.typeCharacters);
    EXPECT_TRUE(s.showTooltips);
    EXPECT_TRUE(s.shareClipboard);
    EXPECT_TRUE(s.allowFileTransfer);
}

// Sets every field away from its default and adds edge values: salt bytes 254 and 255, a trusted
// entry with an empty name and date -0.0, a scoped IPv6 manual host, a known host with no address
// or broadcast, and quality 3.
Settings populated()
{
    Settings s(kId, "Ünïcode desk");
    s.allowIncoming = false;
    s.askPermission = false;
    s.passwordSalt = Bytes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 254, 255};
    // 786543210.123456789 has no exact double; the round trip must give back the nearest double
    // bit for bit, and -0.0 must keep its sign.
    s.trusted = {{kOtherId, "Laptop", 786543210.123456789}, {"x", "", -0.0}};
    s.controlActsAsCommand = false;
    s.pinnedHosts = {{kOtherId, "abcd-ef01-2345-6789-abcd"}};
    s.manualHosts = {"10.0.0.5", "[fe80::1%lo]:5900"};
    s.findTailscalePeers = false;
    s.peerNames = {{kOtherId, "Basement"}};
    s.favourites = {kOtherId, kId};
    KnownHost known;
    known.id = kOtherId;
    known.name = "Basement PC";
    known.hw = "aa:bb:cc:dd:ee:01";
    known.address = "192.168.1.20";
    known.broadcast = "192.168.1.255";
    // A tiny value checks that the written text keeps full precision and does not round to zero.
    known.lastSeen = 1e-7;
    KnownHost bare;
    bare.id = kId;
    bare.name = "Unknown";
    bare.hw = "00:11:22:33:44:55";
    // `bare` never sets lastSeen; the check on its decoded copy expects
    // SettingsDate::kDistantPast.
    s.knownHosts = {known, bare};
    // Quality 3 is not written as 3: WrittenForm shows it stored as quality 0 plus slowConnection
    // true.
    s.quality = 3;
    // Views use the same scheme: Quality::slowConnection is written as quality 0 with
    // slowConnection, and Quality::best as quality 2 with no slowConnection key.
    s.views = {{kOtherId, HostView(2, Quality::slowConnection, false)},
               {kId, HostView(0, Quality::best, true)}};
    s.commandSendsControl = true;
    s.fitToWindow = false;
    s.smoothScaling = false;
    s.captureSystemKeys = false;
    s.typeCharacters = true;
    s.showTooltips = false;
    s.shareClipboard = false;
    s.allowFileTransfer = false;
    return s;
}

TEST(Settings, PopulatedRecordRoundTripsWithExactDates)
{
    const Settings s = populated();
    // encode then decode; full equality alone would not catch sign or last-bit changes in the
    // dates, hence the bit checks that follow.
    const Settings back = Settings::decode(s.encode());
    EXPECT_EQ(back, s);
    EXPECT_EQ(bits(back.trusted[0].added), bits(786543210.123456789));
    EXPECT_EQ(bits(back.trusted[1].added), bits(-0.0));
    EXPECT_EQ(bits(back.knownHosts[0].lastSeen), bits(1e-7));
    EXPECT_EQ(bits(back.knownHosts[1].lastSeen), bits(SettingsDate::kDistantPast));
    // Encoding is stable.
    EXPECT_EQ(back.encode(), s.encode());
}

TEST(Settings, WrittenForm)
{
    const json object = json::parse(populated().encode());
    // 22 keys for a plain Settings plus passwordSalt and slowConnection, which are written only
    // when a salt is set and when quality is 3.
    EXPECT_EQ(object.size(), 24u);  // every field, with "slowConnection" for quality 3
    EXPECT_EQ(object["quality"], 0);
    EXPECT_EQ(object["slowConnection"], true);
    // The salt is written as an array of numbers, one per byte; a string form such as "AAEC" is
    // rejected when read.
    EXPECT_EQ(object["passwordSalt"].size(), 16u);
    EXPECT_EQ(object["passwordSalt"][15], 255);
    EXPECT_EQ(object["views"][kOtherId],
              json::parse(R"({"display":2,"fit":false,"quality":0,"slowConnection":true})"));
    EXPECT_EQ(object["views"][kId], json::parse(R"({"display":0,"fit":true,"quality":2})"));
    // Four keys, the ones given for the bare host; the empty optional address and broadcast are
    // left out, not written as null.
    EXPECT_EQ(object["knownHosts"][1].size(), 4u);  // no address or broadcast
    // Trusted entries carry id, name and added; an entry missing added fails the reading.
    EXPECT_EQ(object["trusted"][0].size(), 3u);

    const json plain = json::parse(Settings(kId, "Desk").encode());
    EXPECT_EQ(plain.size(), 22u);
    EXPECT_FALSE(plain.contains("passwordSalt"));
    EXPECT_FALSE(plain.contains("slowConnection"));
    EXPECT_EQ(plain["quality"], 1);

    // Pretty-printed with sorted keys.
    const std::string text = Settings(kId, "Desk").encode();
    // Sorted keys put allowFileTransfer before allowIncoming, and the indent is two spaces per
    // level.
    EXPECT_NE(text.find("\n  \"allowFileTransfer\": true,\n  \"allowIncoming\": true,"),
              std::string::npos);
}

TEST(Settings, WrongTypeAnywhereFailsTheWholeReading)
{
    // Whole-text failures: a missing required key, a null or numeric id, a top level that is not
    // an object, truncated JSON, empty text and an invalid UTF-8 byte. Each must surface as
    // TollivaneError, not as the JSON library's own exception.
    const std::string cases[] = {
        R"({"displayName":"Desk"})",
        R"({"deviceId":"0123456789abcdef0123456789abcdef"})",
        R"({"deviceId":null,"displayName":"Desk"})",
        R"({"deviceId":5,"displayName":"Desk"})",
        R"([])",
        R"("text")",
        R"({)",
        "",
        "{\"deviceId\":\"\xff\",\"displayName\":\"Desk\"}",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        EXPECT_THROW(Settings::decode(text), TollivaneError);
    }
    // Each extra gives one field the wrong type. Booleans must be JSON booleans (1 and 0 fail).
    // Quality must be an integral number that fits an int: 2147483648 is 2^31 and fails, as do 1.5
    // and 1e300. Salt bytes must be integers 0 to 255. A wrong type inside a known host or view
    // throws even where a wrong value would only drop that entry, as with the badly named view
    // key.
    const char* extras[] = {
        R"({"allowIncoming":"yes"})",
        R"({"allowIncoming":1})",
        R"({"typeCharacters":0})",
        R"({"quality":"1"})",
        R"({"quality":1.5})",
        R"({"quality":true})",
        R"({"quality":2147483648})",
        R"({"quality":1e300})",
        R"({"passwordSalt":"AAEC"})",
        R"({"passwordSalt":[1,256]})",
        R"({"passwordSalt":[-1]})",
        R"({"passwordSalt":[0.5]})",
        R"({"passwordSalt":[null]})",
        R"({"trusted":{}})",
        R"({"trusted":[null]})",
        R"({"trusted":[{"id":"a","name":"b"}]})",
        R"({"trusted":[{"id":"a","name":"b","added":"2020"}]})",
        R"({"trusted":[{"id":"a","name":null,"added":1}]})",
        R"({"pinnedHosts":[]})",
        R"({"pinnedHosts":{"a":null}})",
        R"({"pinnedHosts":{"a":1}})",
        R"({"manualHosts":"10.0.0.1"})",
        R"({"manualHosts":["a",null]})",
        R"({"peerNames":{"a":["b"]}})",
        R"({"favourites":[1]})",
        R"({"knownHosts":{}})",
        R"({"knownHosts":[1]})",
        R"({"knownHosts":[{"id":1}]})",
        R"({"knownHosts":[{"lastSeen":"yesterday"}]})",
        R"({"knownHosts":[{"address":5}]})",
        R"({"views":[]})",
        R"({"views":{"x":1}})",
        R"({"views":{"not-a-device-id":{"fit":"no"}}})",
        R"({"views":{"0123456789abcdef0123456789abcdef":{"display":1.5}}})",
        R"({"views":{"0123456789abcdef0123456789abcdef":{"quality":"2"}}})",
    };
    for (const char* extra : extras) {
        SCOPED_TRACE(extra);
        EXPECT_THROW(read(json::parse(extra)), TollivaneError);
    }
}

TEST(Settings, ReadingRules)
{
    struct Case
    {
        const char* extra;
        int quality;
        bool allowIncoming;
    };
    // null counts as absent and gives the default. slowConnection true turns quality 0 into 3,
    // leaves 2 as it is, and does nothing without a quality. A non-boolean slowConnection is
    // ignored rather than failing, unlike allowIncoming. Top-level quality outside 0 to 3 is kept
    // as written, 2.0 reads as 2, and unknown keys are ignored.
    const Case cases[] = {
        {R"({"allowIncoming":null})", 1, true},
        {R"({"allowIncoming":false})", 1, false},
        {R"({"quality":0,"slowConnection":true})", 3, true},
        {R"({"quality":2,"slowConnection":true})", 2, true},
        {R"({"slowConnection":true})", 1, true},
        {R"({"quality":0,"slowConnection":"x"})", 0, true},
        {R"({"quality":0,"slowConnection":false})", 0, true},
        {R"({"quality":7})", 7, true},
        {R"({"quality":-3})", -3, true},
        {R"({"quality":2.0})", 2, true},
        {R"({"quality":null})", 1, true},
        {R"({"unknownKey":[1,2,3]})", 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra);
        const Settings s = read(json::parse(c.extra));
        EXPECT_EQ(s.quality, c.quality);
        EXPECT_EQ(s.allowIncoming, c.allowIncoming);
    }
}

TEST(Settings, ViewsAreReadLimitedAndCleaned)
{
    // An uppercase id is accepted and kept under its own spelling.
    const std::string upper = "0123456789ABCDEF0123456789ABCDEF";
    const Settings s = read({{"views",
                              {
                                  {kId, {{"quality", 7}}},
                                  {kOtherId, {{"quality", -2}, {"display", 3}, {"fit", false}}},
                                  {upper, {{"quality", 0}, {"slowConnection", true}}},
                                  {"0123456789abcdef0123456789abcde", json::object()},
                                  {"0123456789abcdef0123456789abcdeg", json::object()},
                                  {"ffffffffffffffffffffffffffffffff", nullptr},
                                  {"eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee", json::object()},
                              }}});
    // Views are cleaned: 7 becomes slowConnection and -2 becomes speed, so out-of-range qualities
    // are clamped to the ends. An empty object gives display 0, balanced and fit true. The
    // 31-character key, the key with 'g' and the entry whose value is null are all absent.
    const std::map<std::string, HostView> expected = {
        {kId, HostView(0, Quality::slowConnection, true)},
        {kOtherId, HostView(3, Quality::speed, false)},
        {upper, HostView(0, Quality::slowConnection, true)},
        {"eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee", HostView(0, Quality::balanced, true)},
    };
    EXPECT_EQ(s.views, expected);
}

TEST(Settings, KnownHostsAreCleaned)
{
    struct Case
    {
        const char* name;
        json hosts;
        std::vector<KnownHost> expected;
    };
    // The defaults match what reading gives for missing keys: no address, no broadcast, lastSeen
    // at kDistantPast.
    const auto host = [](std::string id, std::string name, std::string hw,
                         std::optional<std::string> address = std::nullopt,
                         std::optional<std::string> broadcast = std::nullopt,
                         double lastSeen = SettingsDate::kDistantPast) {
        return KnownHost{std::move(id),      std::move(name),      std::move(hw),
                         std::move(address), std::move(broadcast), lastSeen};
    };
    // Invalid values drop an entry or a field instead of failing. Among duplicates, the entry
    // stays where the id first appeared but takes the contents of the entry with the greatest
    // lastSeen. On a tie the earlier one wins: "New" and "Same" both have 20, and "New" is kept.
    const Case cases[] = {
        {"hardware address normalised",
         json::array({{{"id", kId}, {"name", "PC"}, {"hw", "AA-BB-CC-DD-EE-01"}}}),
         {host(kId, "PC", "aa:bb:cc:dd:ee:01")}},
        {"unwakeable or missing hardware address dropped",
         json::array({{{"id", kId}, {"name", "PC"}, {"hw", "ff:ff:ff:ff:ff:ff"}},
                      {{"id", kId}, {"name", "PC"}, {"hw", ""}},
                      {{"id", kId}, {"name", "PC"}}}),
         {}},
        {"bad device id dropped",
         json::array({{{"id", "abc"}, {"hw", "aa:bb:cc:dd:ee:01"}}, {{"hw", "aa:bb:cc:dd:ee:01"}}}),
         {}},
        {"name cleaned, empty name becomes Unknown",
         json::array({{{"id", kId}, {"name", "  Two\n\tWords\u200b "}, {"hw", "aa:bb:cc:dd:ee:01"}},
                      {{"id", kOtherId}, {"name", ""}, {"hw", "aa:bb:cc:dd:ee:02"}}}),
         {host(kId, "TwoWords", "aa:bb:cc:dd:ee:01"),
          host(kOtherId, "Unknown", "aa:bb:cc:dd:ee:02")}},
        {"only IPv4 addresses kept",
         json::array({{{"id", kId},
                       {"name", "A"},
                       {"hw", "aa:bb:cc:dd:ee:01"},
                       {"address", "fe80::1"},
                       {"broadcast", "nonsense"}},
                      {{"id", kOtherId},
                       {"name", "B"},
                       {"hw", "aa:bb:cc:dd:ee:02"},
                       {"address", "10.0.0.7"},
                       {"broadcast", "10.0.0.255"}}}),
         {host(kId, "A", "aa:bb:cc:dd:ee:01"),
          host(kOtherId, "B", "aa:bb:cc:dd:ee:02", "10.0.0.7", "10.0.0.255")}},
        {"duplicate ids: first place, latest entry",
         json::array(
             {{{"id", kId}, {"name", "Old"}, {"hw", "aa:bb:cc:dd:ee:01"}, {"lastSeen", 10}},
              {{"id", kOtherId}, {"name", "Other"}, {"hw", "aa:bb:cc:dd:ee:02"}},
              {{"id", kId}, {"name", "New"}, {"hw", "aa:bb:cc:dd:ee:03"}, {"lastSeen", 20}},
              {{"id", kId}, {"name", "Same"}, {"hw", "aa:bb:cc:dd:ee:04"}, {"lastSeen", 20}},
              {{"id", kId}, {"name", "Older"}, {"hw", "aa:bb:cc:dd:ee:05"}, {"lastSeen", 5}}}),
         {host(kId, "New", "aa:bb:cc:dd:ee:03", std::nullopt, std::nullopt, 20),
          host(kOtherId, "Other", "aa:bb:cc:dd:ee:02")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read({{"knownHosts", c.hosts}}).knownHosts, c.expected);
    }
}

TEST(KnownHost, SeenAgain)
{
    KnownHost base;
    base.id = kOtherId;
    base.name = "PC";
    base.hw = "aa:bb:cc:dd:ee:01";
    base.address = "192.168.1.20";
    base.broadcast = "192.168.1.255";
    base.lastSeen = 1000;

    // `same` matches `base` in every field, so a case that only edits one field shows that field's
    // effect.
    Peer same;
    same.id = kOtherId;
    same.name = "PC";
    same.address = IPAddr::v4(192, 168, 1, 20);
    same.hw = "aa:bb:cc:dd:ee:01";

    struct Case
    {
        const char* name;
        Peer peer;
        std::optional<IPAddr> broadcast;
        double now;
        bool connected;
        bool written;
        KnownHost after;
    };
    // Builds an expected state as a copy of base with one edit; `peer` does the same for the
    // incoming Peer.
    const auto changed = [&](auto edit) {
        KnownHost h = base;
        edit(h);
        return h;
    };
    const auto peer = [&](auto edit) {
        Peer p = same;
        edit(p);
        return p;
    };
    // seenAgain returns whether the host changed. lastSeen moves only when more than 86400 s have
    // passed (1000 + 86400 does not) or when something else changes. The name is taken even when
    // not connected; hardware, address and broadcast only when connected. Loopback, public and
    // IPv6 addresses are refused, and a missing broadcast keeps the old one.
    const Case cases[] = {
        {"nothing new within a day", same, std::nullopt, 87400, false, false, base},
        {"exactly a day later", same, std::nullopt, 1000 + 86400, false, false, base},
        {"more than a day later", same, std::nullopt, 1000 + 86400.5, false, true,
         changed([](KnownHost& h) { h.lastSeen = 87400.5; })},
        {"new name, not connected", peer([](Peer& p) { p.name = "Renamed"; }), std::nullopt, 1001,
         false, true, changed([](KnownHost& h) {
             h.name = "Renamed";
             h.lastSeen = 1001;
         })},
        {"not connected takes no address", peer([](Peer& p) {
             p.address = IPAddr::v4(192, 168, 1, 99);
             p.hw = "aa:bb:cc:dd:ee:02";
         }),
         IPAddr::v4(192, 168, 1, 255), 1001, false, false, base},
        {"connected takes hardware and address", peer([](Peer& p) {
             p.address = IPAddr::v4(10, 1, 2, 3);
             p.hw = "aa:bb:cc:dd:ee:02";
         }),
         IPAddr::v4(10, 1, 2, 255), 1001, true, true, changed([](KnownHost& h) {
             h.hw = "aa:bb:cc:dd:ee:02";
             h.address = "10.1.2.3";
             h.broadcast = "10.1.2.255";
             h.lastSeen = 1001;
         })},
        {"connected without hardware address keeps it", peer([](Peer& p) { p.hw.reset(); }),
         std::nullopt, 1001, true, false, base},
        {"absent broadcast never clears",
         peer([](Peer& p) { p.address = IPAddr::v4(10, 0, 0, 1); }), std::nullopt, 1001, true, true,
         changed([](KnownHost& h) {
             h.address = "10.0.0.1";
             h.lastSeen = 1001;
         })},
        {"loopback peer", peer([](Peer& p) { p.address = IPAddr::v4(127, 0, 0, 1); }),
         IPAddr::v4(127, 255, 255, 255), 1001, true, false, base},
        {"public peer", peer([](Peer& p) { p.address = IPAddr::v4(8, 8, 8, 8); }),
         IPAddr::v4(8, 8, 8, 255), 1001, true, false, base},
        {"IPv6 peer", peer([](Peer& p) { p.address = *IPAddr::parse("fe80::1"); }),
         IPAddr::v4(192, 168, 1, 255), 1001, true, false, base},
        {"same address, new broadcast", same, IPAddr::v4(192, 168, 255, 255), 1001, true, true,
         changed([](KnownHost& h) {
             h.broadcast = "192.168.255.255";
             h.lastSeen = 1001;
         })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh copy of base, so one case's changes never reach the next.
        KnownHost h = base;
        EXPECT_EQ(h.seenAgain(c.peer, c.broadcast, c.now, c.connected), c.written);
        EXPECT_EQ(h, c.after);
    }

    // A host with no hardware address or address gains the connected peer's address and the given
    // broadcast in a single call, which reports a change.
    KnownHost fresh;
    fresh.id = kOtherId;
    fresh.name = "PC";
    EXPECT_TRUE(fresh.seenAgain(same, IPAddr::v4(192, 168, 1, 255), 5, true));
    EXPECT_EQ(fresh.address, "192.168.1.20");
    EXPECT_EQ(fresh.broadcast, "192.168.1.255");
}

TEST(SettingsDate, CountsFrom2001)
{
    // The offset 978307200 seconds maps to zero, and toUnix adds it back, so the two are inverses.
    EXPECT_EQ(SettingsDate::fromUnix(978307200), 0);
    EXPECT_EQ(SettingsDate::toUnix(1), 978307201);
    // Any time this code runs is after 2020 and before 2200.
    EXPECT_GT(SettingsDate::now(), 19 * 365.25 * 86400);
    EXPECT_LT(SettingsDate::now(), 199 * 365.25 * 86400);
}

}  // namespace
}  // namespace kit
