/*
 * Tests MainModel's device directory, status line and reactions to settings changes through
 * ModelFixture. The fixture provides fake discovery, fake interfaces, Tailscale peers, name
 * lookups and a manual executor whose advance moves time. f.make builds the model, and start
 * begins discovery and a five-second tick. Background work such as resolving manual hosts is
 * queued in f.jobs, and tests call settle before checking results that depend on it.
 * discovery->publish pushes a peer list into the rows, and observers count notifications to show
 * when each value changes.
 */
#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "app/core/Main/MainModel.hpp"

#include "tests/app/core/Main/MainModelFixture.hpp"

namespace app {
namespace {

using test::idOf;
using test::ModelFixture;

// Collects row ids in the order the directory lists them, so tests can check sorting.
std::vector<std::string> idsOf(const std::vector<DeviceRow>& rows)
{
    std::vector<std::string> ids;
    for (const auto& row : rows) {
        ids.push_back(row.id);
    }
    return ids;
}

TEST(MainModel, AFreshModelStartsNothing)
{
    ModelFixture f;
    auto& model = f.make();
    EXPECT_EQ(f.discoveriesMade, 0);
    EXPECT_TRUE(f.jobs.empty());
    EXPECT_EQ(f.executor->pendingCount(), 0u);
    EXPECT_TRUE(model->directory().rows().empty());
    EXPECT_FALSE(model->directory().discovery());
    // No prompt has been answered yet, which answeredAt reports as infinity.
    EXPECT_TRUE(std::isinf(model->connection().prompts().answeredAt()));
}

TEST(MainModel, StartsOnceWithOneDiscoveryAndOneTick)
{
    ModelFixture f;
    f.interfaces = {{"eth0", kit::IPAddr::v4(192, 168, 1, 5), std::nullopt, true, false}};
    auto& model = f.make();
    model->start();
    // A second start is a no-op: still one discovery made and one discovery start.
    model->start();
    EXPECT_EQ(f.discoveriesMade, 1);
    EXPECT_EQ(f.discovery->starts, 1);
    // The addresses are published at start from the current interfaces, without waiting for the
    // first tick.
    EXPECT_EQ(model->directory().addresses().get(), std::vector<std::string>{"192.168.1.5"});
    // One tick every five seconds, not two.
    int ticks = 0;
    auto counting = model->directory().addresses().subscribe([&](const auto&) { ++ticks; });
    f.interfaces.push_back({"eth1", kit::IPAddr::v4(10, 0, 0, 2), std::nullopt, true, false});
    // eth1 was added after start. At 4.9 s there is no tick yet; at 5.0 s the tick notices the
    // change. After eth1 is removed, the tick at 10 s counts the second change.
    f.executor->advance(4.9);
    EXPECT_EQ(ticks, 0);
    f.executor->advance(0.1);
    EXPECT_EQ(ticks, 1);
    f.interfaces.pop_back();
    f.executor->advance(5);
    EXPECT_EQ(ticks, 2);
}

TEST(MainModel, ADiscoveryThatCannotStartLeavesTheUnavailableText)
{
    ModelFixture f;
    // The fake discovery fails to start, so the directory is left without a discovery.
    f.discovery->failStart = true;
    auto& model = f.make();
    model->start();
    EXPECT_TRUE(model->directory().discoveryUnavailable().get());
    EXPECT_FALSE(model->directory().discovery());
    EXPECT_EQ(model->directory().emptyText(),
              "Automatic discovery is unavailable (UDP port 47810 is busy). Use "
              "\u201CConnect to address\u2026\u201D.");
    // The tick still runs; looking again counts nobody.
    model->directory().lookAgain();
    // With no discovery, a look still shows "Looking…". At 3 s it reports that no computers
    // answered and stops looking. By 7 s the status is cleared.
    EXPECT_EQ(model->directory().lookStatus().get(), "Looking\u2026");
    f.executor->advance(3);
    EXPECT_EQ(model->directory().lookStatus().get(), "No computers answered");
    EXPECT_FALSE(model->directory().looking().get());
    f.executor->advance(4);
    EXPECT_FALSE(model->directory().lookStatus().get());
}

TEST(MainModel, StatusLine)
{
    using Interface = kit::NetInterface;
    struct Case
    {
        const char* what;
        std::vector<Interface> interfaces;
        const char* line;
    };
    const auto v4 = [](std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
        return kit::IPAddr::v4(a, b, c, d);
    };
    // Loopback and down interfaces are left out. The same LAN address on two interfaces is shown
    // once, while the Tailscale address on tailscale0 and on utun3 appears twice, each tagged. A
    // 100.x address on eth0 and a public address are not shown. With nothing to show, the line is
    // just "Viewing only".
    const Case cases[] = {
        {"nothing", {}, "Viewing only"},
        {"loopback and down",
         {{"lo", v4(127, 0, 0, 1), std::nullopt, true, true},
          {"eth0", v4(192, 168, 1, 5), std::nullopt, false, false}},
         "Viewing only"},
        {"LAN twice and Tailscale twice",
         {{"eth0", v4(192, 168, 1, 5), std::nullopt, true, false},
          {"eth1", v4(192, 168, 1, 5), std::nullopt, true, false},
          {"tailscale0", v4(100, 101, 1, 2), std::nullopt, true, false},
          {"utun3", v4(100, 101, 1, 2), std::nullopt, true, false}},
         "192.168.1.5, 100.101.1.2 (Tailscale), 100.101.1.2 (Tailscale)  \u00B7  Viewing only"},
        {"Tailscale range on another interface",
         {{"eth0", v4(100, 101, 1, 2), std::nullopt, true, false}},
         "Viewing only"},
        {"public address", {{"eth0", v4(8, 8, 8, 8), std::nullopt, true, false}}, "Viewing only"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModelFixture f;
        f.interfaces = c.interfaces;
        auto& model = f.make();
        model->start();
        EXPECT_EQ(model->statusLine(), c.line);
    }

    ModelFixture f;
    auto& model = f.make();
    // A connection in progress replaces the address line, and a busy note outranks both.
    model->connection().connectingTo().set("Studio");
    EXPECT_EQ(model->statusLine(), "Connecting to Studio\u2026");
    model->connection().busyNote().set("note");
    EXPECT_EQ(model->statusLine(), "note");
}

TEST(MainModel, LookingAgainBelongsToTheNewestRequest)
{
    ModelFixture f;
    auto& model = f.make();
    model->start();
    // refreshTime 42 is what the lookup counts heard peers since. heardSince holds one entry by 3
    // s, so only the first request has been counted at that point.
    f.discovery->refreshTime = 42;
    f.discovery->heardList = {test::peer('a', "A"), test::peer('b', "B")};
    model->directory().lookAgain();
    EXPECT_TRUE(model->directory().looking().get());
    f.executor->advance(1);
    model->directory().lookAgain();
    f.executor->advance(2);
    // The first request's count is written 3 s after it began.
    EXPECT_EQ(model->directory().lookStatus().get(), "Found 2 computers");
    EXPECT_EQ(f.discovery->heardSince, std::vector<double>{42});
    // The requests began at 0 s and 1 s. At 7.9 s the status is still shown; at 8.0 s it is gone,
    // 7 s after the newer request began.
    f.executor->advance(4.9);
    EXPECT_TRUE(model->directory().lookStatus().get());
    f.executor->advance(0.1);
    EXPECT_FALSE(model->directory().lookStatus().get());
}

TEST(MainModel, TheFirstPeerListWithRowsChoosesItsFirstRowOnce)
{
    ModelFixture f;
    f.store->update([](kit::Settings& s) { s.knownHosts = {test::knownHost('k', "Kept")}; });
    auto& model = f.make();
    model->start();
    // Before any peer list, remembered rows choose nothing.
    EXPECT_FALSE(model->directory().autoSelection().get());
    // The rows come out as a, b, k, with the remembered host after the discovered ones. The first
    // row, 'a', is chosen.
    f.discovery->publish({test::peer('b', "Beta"), test::peer('a', "alpha")});
    EXPECT_EQ(idsOf(model->directory().rows()),
              (std::vector<std::string>{idOf('a'), idOf('b'), idOf('k')}));
    EXPECT_EQ(model->directory().autoSelection().get(), idOf('a'));
    // Never again, whatever comes.
    model->directory().selection().set(std::nullopt);
    // "Aaron" would sort first, yet the choice is not made again, even with the selection cleared.
    f.discovery->publish({test::peer('0', "Aaron")});
    EXPECT_EQ(model->directory().autoSelection().get(), idOf('a'));
}

TEST(MainModel, APeerListChoosesNothingWhileARowIsSelected)
{
    ModelFixture f;
    auto& model = f.make();
    model->start();
    // A selection already present blocks the automatic choice. The chance to choose is not used
    // up, so the next list after the selection clears still chooses.
    model->directory().selection().set(idOf('b'));
    f.discovery->publish({test::peer('b', "Beta"), test::peer('a', "alpha")});
    EXPECT_FALSE(model->directory().autoSelection().get());
    // With the selection gone, the next list still may choose once.
    model->directory().selection().set(std::nullopt);
    f.discovery->publish({test::peer('b', "Beta")});
    EXPECT_EQ(model->directory().autoSelection().get(), idOf('b'));
}

TEST(MainModel, ASelectionWhoseRowIsGoneConnectsToNothing)
{
    ModelFixture f;
    f.store->update([](kit::Settings& s) { s.knownHosts = {test::knownHost('a', "A")}; });
    auto& model = f.make();
    // The id 'z' has no row, so neither a connection job nor a wake is started.
    model->directory().selection().set(idOf('z'));
    model->connectSelected();
    EXPECT_TRUE(f.jobs.empty());
    EXPECT_TRUE(f.woken.empty());
    // The remembered computer is woken, not connected to.
    model->directory().selection().set(idOf('a'));
    model->connectSelected();
    EXPECT_TRUE(f.jobs.empty());
    EXPECT_EQ(f.woken, std::vector<std::string>{idOf('a')});
}

TEST(MainModel, RenamingStoresOnlyANameOfTheUsersOwn)
{
    ModelFixture f;
    auto& model = f.make();
    model->start();
    f.discovery->publish({test::peer('a', "Studio")});
    const DeviceRow row = model->directory().rows().front();

    struct Case
    {
        std::optional<std::string> typed;
        std::optional<std::string> stored;
    };
    // Cases in order: surrounding whitespace is trimmed; the discovered name itself stores
    // nothing; whitespace only stores nothing; 70 characters are cut to 64; no name clears the
    // stored one. Each case first stores "old", so every outcome is an overwrite.
    const Case cases[] = {
        {"  Big box ", "Big box"},    {"Studio", std::nullopt},
        {" \n ", std::nullopt},       {std::string(70, 'n'), std::string(64, 'n')},
        {std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        f.store->setPeerName("old", row.id, false);
        model->directory().rename(row, c.typed);
        EXPECT_EQ(f.store->peerName(row.id), c.stored) << c.typed.value_or("(nothing)");
        // The rows shown follow at once.
        EXPECT_EQ(model->directory().shownRows().get().front().name, c.stored.value_or("Studio"));
    }
}

TEST(MainModel, ManualEntriesMatchRowsByHostOrResolvedAddress)
{
    ModelFixture f;
    // The fixture resolves the name Studio.Local to 192.168.1.20.
    f.names["Studio.Local"] = kit::IPAddr::v4(192, 168, 1, 20);
    f.store->update([](kit::Settings& s) {
        s.manualHosts = {"Studio.Local:5900", "192.168.1.21", "10.9.9.9", "192.168.1.20"};
    });
    auto& model = f.make();
    model->start();
    f.settle();
    // The port in "Studio.Local:5900" is dropped before resolving, so it maps to 192.168.1.20.
    // Literal addresses map to themselves. Only the name goes through a lookup.
    EXPECT_EQ(model->directory().manualResolved().get(),
              (std::map<std::string, std::string>{{"Studio.Local:5900", "192.168.1.20"},
                                                  {"192.168.1.21", "192.168.1.21"},
                                                  {"10.9.9.9", "10.9.9.9"},
                                                  {"192.168.1.20", "192.168.1.20"}}));
    EXPECT_EQ(f.resolved.front(), "Studio.Local");

    f.discovery->publish(
        {test::peer('a', "Studio"), test::peer('b', "Other", kit::IPAddr::v4(192, 168, 1, 99))});
    const auto rows = model->directory().rows();
    EXPECT_TRUE(model->directory().isManual(rows[1]));
    EXPECT_FALSE(model->directory().isManual(rows[0]));

    // Every matching entry goes, and the resolution runs again.
    model->directory().removeManual(rows[1]);
    EXPECT_EQ(f.store->settings().manualHosts,
              (std::vector<std::string>{"192.168.1.21", "10.9.9.9"}));
    f.settle();
    EXPECT_EQ(model->directory().manualResolved().get().size(), 2u);
}

TEST(MainModel, OnlyTheNewestManualResolutionIsApplied)
{
    ModelFixture f;
    f.store->update([](kit::Settings& s) { s.manualHosts = {"10.0.0.1"}; });
    auto& model = f.make();
    model->start();
    ASSERT_EQ(f.jobs.size(), 1u);
    auto older = std::move(f.jobs.front());
    f.jobs.clear();

    // The entry is removed while the older resolution runs.
    f.store->removeManualHost("10.0.0.1", false);
    f.discovery->publish({test::peer('a', "A", kit::IPAddr::v4(10, 0, 0, 1))});
    f.jobs.clear();
    model->directory().removeManual(model->directory().rows().front());
    int resolutions = 0;
    const auto counting =
        model->directory().manualResolved().subscribe([&](const auto&) { ++resolutions; });
    // The older job finishes only after the entry is gone. Its result is dropped: no change is
    // published and the map stays empty.
    older();
    f.executor->runPending();
    EXPECT_TRUE(model->directory().manualResolved().get().empty());
    EXPECT_EQ(resolutions, 0);
    // The newer one, with no entries, still ends with its (empty) result.
    f.settle();
    EXPECT_TRUE(model->directory().manualResolved().get().empty());
}

TEST(MainModel, TurningShortcutsOnWhereTheyCannotBeCapturedExplains)
{
    ModelFixture f;
    f.capturable = false;
    f.store->update([](kit::Settings& s) { s.captureSystemKeys = true; });
    auto& model = f.make();
    int alerts = 0;
    auto counting = model->connection().alert().subscribe([&](const auto&) { ++alerts; });
    // An empty change and a smoothing change raise no alert. Each shortcut change raises one while
    // keys cannot be captured, giving 2. Once capture works, a shortcut change raises none.
    model->settingsChanged({});
    model->settingsChanged({SettingsChange::kSmooth});
    EXPECT_EQ(alerts, 0);
    model->settingsChanged({SettingsChange::kSendShortcuts});
    model->settingsChanged({SettingsChange::kSendShortcuts});
    EXPECT_EQ(alerts, 2);
    f.capturable = true;
    model->settingsChanged({SettingsChange::kSendShortcuts});
    EXPECT_EQ(alerts, 2);
}

TEST(MainModel, TailscalePeersBecomeExtraTargetsWhileTheSettingIsOn)
{
    ModelFixture f;
    f.ownTailscale = {kit::IPAddr::v4(100, 64, 0, 1)};
    f.tailscalePeers = {{"box", "box.ts.net", kit::IPAddr::v4(100, 64, 0, 7), false}};
    auto& model = f.make();
    model->start();
    f.settle();
    EXPECT_EQ(f.discovery->extra, std::vector<kit::IPAddr>{kit::IPAddr::v4(100, 64, 0, 7)});
    EXPECT_EQ(f.discovery->refreshes, 1);
    // The same peers again query nothing more.
    f.executor->advance(5);
    f.settle();
    EXPECT_EQ(f.discovery->refreshes, 1);

    // Turning the setting off clears the extra targets and queues no lookup.
    f.store->update([](kit::Settings& s) { s.findTailscalePeers = false; });
    model->settingsChanged({});
    EXPECT_TRUE(f.discovery->extra.empty());
    EXPECT_TRUE(f.jobs.empty());
}

TEST(MainModel, TheTailscaleTipFollowsTheSilence)
{
    ModelFixture f;
    f.onTailscale();
    auto& model = f.make();
    model->start();
    // Heard once over Tailscale, then silent while Tailscale says it is up.
    f.tailscaleComputerFallsSilent();
    // Six 5 s ticks, 30 s in all, do not show the tip; the seventh, at 35 s, does.
    for (int i = 0; i < 6; ++i) {
        f.executor->advance(5);
        f.settle();
    }
    EXPECT_FALSE(model->directory().showTailscaleTip().get());
    f.executor->advance(5);
    f.settle();
    EXPECT_TRUE(model->directory().showTailscaleTip().get());
}

TEST(MainModel, TellsTheShownRowsOnlyWhenWhatTheyShowChanged)
{
    ModelFixture f;
    auto& model = f.make();
    model->start();
    f.settle();
    int told = 0;
    const auto watch = model->directory().shownRows().subscribe([&](const auto&) { ++told; });
    f.discovery->publish({test::peer('a', "Studio")});
    f.settle();
    EXPECT_EQ(told, 1);
    // The same list again, the lookups it starts and a save that changes no
    // row leave the rows as they are.
    f.discovery->publish({test::peer('a', "Studio")});
    f.settle();
    model->settingsChanged({});
    EXPECT_EQ(told, 1);
    model->directory().rename(model->directory().rows().front(), "Den");
    EXPECT_EQ(told, 2);
    EXPECT_EQ(model->directory().shownRows().get().front().name, "Den");
    model->directory().setFavourite(model->directory().rows().front(), true);
    EXPECT_EQ(told, 3);
    EXPECT_TRUE(model->directory().shownRows().get().front().favourite);
}

}  // namespace
}  // namespace app
