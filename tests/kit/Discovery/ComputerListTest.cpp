/*
 * Tests ComputerList. build() merges heard peers and remembered hosts into one row per id, marks
 * favourites and applies names the user chose. Rows are ordered favourites first, then by name
 * under the locale's comparison, then by id. ordered() applies that ordering to any item type
 * through getters for id and name. found() and user() produce display texts. Helpers make peers
 * and remembered hosts and render rows as short strings.
 */
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Discovery/ComputerList.hpp"

#include "tests/support/Net/AddressText.hpp"

namespace kit {
namespace {

using test::addr;

// Fills Peer in aggregate order; only the id, name and address vary.
Peer peer(const std::string& id, const std::string& name, const char* address = "192.168.1.9")
{
    return Peer{id, name, "ada", addr(address), 47811, true, false, false, std::nullopt};
}

// A remembered host with a fixed hardware address and address; only the id and name vary.
KnownHost known(const std::string& id, const std::string& name)
{
    KnownHost host;
    host.id = id;
    host.name = name;
    host.hw = "52:54:00:12:34:56";
    host.address = "192.168.1.30";
    return host;
}

// The rows as "id:name" texts, favourites marked with a star and offline
// rows with a tilde, so one line shows the order and the kinds.
std::vector<std::string> shown(const std::vector<ListedComputer>& rows)
{
    std::vector<std::string> out;
    for (const ListedComputer& row : rows) {
        out.push_back(std::string(row.favourite ? "*" : "") + (row.offline() ? "~" : "") + row.id +
                      ":" + row.name);
    }
    return out;
}

TEST(ComputerList, BuildTable)
{
    struct Case
    {
        const char* title;
        std::vector<Peer> peers;
        std::vector<KnownHost> known;
        std::set<std::string> favourites;
        std::map<std::string, std::string> names;
        std::vector<std::string> rows;
    };
    // A heard peer replaces a remembered host with the same id and keeps its heard name. Repeated
    // ids keep the first entry. A user-chosen name replaces the shown name and moves the row.
    // Names for unknown ids and favourites for unheard ids change nothing. Offline rows sort by
    // name with the rest, as ~d4:lime after b2:kiwi.
    const Case cases[] = {
        {"nothing", {}, {}, {}, {}, {}},
        {"a repeated peer id gives one row, from the first",
         {peer("a1", "first"), peer("a1", "second")},
         {},
         {},
         {},
         {"a1:first"}},
        {"a remembered host that is heard gives no second row",
         {peer("a1", "studio")},
         {known("a1", "old name"), known("b2", "attic")},
         {},
         {},
         {"~b2:attic", "a1:studio"}},
        {"a repeated remembered id gives one row",
         {},
         {known("b2", "attic"), known("b2", "cellar")},
         {},
         {},
         {"~b2:attic"}},
        {"case is ignored: alpha before Beta, a favourite Zed before both",
         {peer("c3", "Beta"), peer("a1", "alpha"), peer("z9", "Zed")},
         {},
         {"z9"},
         {},
         {"*z9:Zed", "a1:alpha", "c3:Beta"}},
        {"names that differ only in case are ordered by id",
         {peer("b2", "studio"), peer("a1", "Studio")},
         {},
         {},
         {},
         {"a1:Studio", "b2:studio"}},
        {"the user's name moves the row",
         {peer("a1", "alpha"), peer("b2", "beta")},
         {},
         {},
         {{"a1", "zulu"}, {"nobody", "unused"}},
         {"b2:beta", "a1:zulu"}},
        {"favourites among themselves by name, offline ones too",
         {peer("a1", "mango"), peer("b2", "kiwi")},
         {known("c3", "apple"), known("d4", "lime")},
         {"a1", "c3", "unheard"},
         {},
         {"*~c3:apple", "*a1:mango", "b2:kiwi", "~d4:lime"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // The "en" order ignores case, as the alpha, Beta case shows.
        EXPECT_EQ(shown(ComputerList::build(c.peers, c.known, c.favourites, c.names,
                                            NameOrder::forLocale("en"))),
                  c.rows);
    }
}

TEST(ComputerList, RowsCarryTheirRecords)
{
    const Peer heard = peer("a1", "studio");
    const KnownHost asleep = known("b2", "attic");
    // The remembered a1 is dropped because a1 is heard; b2, a favourite, is offline yet comes
    // first.
    const auto rows = ComputerList::build(std::vector{heard}, std::vector{known("a1", "x"), asleep},
                                          {"b2"}, {{"a1", "my studio"}});
    ASSERT_EQ(rows.size(), 2U);
    // Here the row with only a remembered host reports offline() and the row with a heard peer
    // does not. The shown name, "my studio", differs from the heard one.
    EXPECT_EQ(rows[0], (ListedComputer{"b2", "attic", "attic", std::nullopt, asleep, true}));
    EXPECT_EQ(rows[1], (ListedComputer{"a1", "my studio", "studio", heard, std::nullopt, false}));
    EXPECT_TRUE(rows[0].offline());
    EXPECT_FALSE(rows[1].offline());
}

TEST(ComputerList, OrderingTakesAnyItemsAndTheGivenComparison)
{
    struct Item
    {
        std::string id;
        std::string name;
    };
    // A comparison that looks only at the length of names.
    const NameOrder::Compare byLength = [](std::string_view a, std::string_view b) {
        return std::weak_ordering(a.size() <=> b.size());
    };
    // Lengths are 2, 3, 3, 3, 3, so "zz" comes first. Among the length-3 names the ids order a, b,
    // c, and the two equal "a" items keep their input order, yyy before xxx.
    const auto items = ComputerList::ordered(
        std::vector<Item>{{"b", "ccc"}, {"a", "zz"}, {"c", "ccc"}, {"a", "yyy"}, {"a", "xxx"}},
        [](const Item& item) { return item.id; }, [](const Item& item) { return item.name; }, {},
        byLength);
    std::vector<std::string> order;
    for (const Item& item : items) {
        order.push_back(item.id + ":" + item.name);
    }
    // Equal names by id; equal ids keep their order.
    EXPECT_EQ(order, (std::vector<std::string>{"a:zz", "a:yyy", "a:xxx", "b:ccc", "c:ccc"}));
}

TEST(ComputerList, Texts)
{
    // Zero has its own text, one is singular and every other count is plural.
    EXPECT_EQ(ComputerList::found(0), "No computers answered");
    EXPECT_EQ(ComputerList::found(1), "Found 1 computer");
    EXPECT_EQ(ComputerList::found(2), "Found 2 computers");
    EXPECT_EQ(ComputerList::found(1234), "Found 1234 computers");

    struct Case
    {
        const char* user;
        bool acceptsIncoming;
        const char* shown;
    };
    // An empty user becomes "Nobody signed in" only when the peer accepts incoming connections;
    // otherwise it stays empty.
    const Case cases[] = {
        {"ada", true, "ada"},
        {"ada", false, "ada"},
        {"", true, "Nobody signed in"},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        Peer p = peer("a1", "studio");
        p.user = c.user;
        p.acceptsIncoming = c.acceptsIncoming;
        EXPECT_EQ(ComputerList::user(p), c.shown) << c.user << " " << c.acceptsIncoming;
    }
}

}  // namespace
}  // namespace kit
