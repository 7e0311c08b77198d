/*
 * Exercises SettingsStore's per-host bookkeeping: the typed host list, per-host views and names,
 * the known-host records kept for waking peers, and favourites. Each test builds a Fixture whose
 * store counts its file writes through the before-write hook, so a test can assert that a call
 * saved exactly once or not at all. The tests also decode settings.json back into Settings to
 * prove that a change reached disk and not just memory. When a call was passed true as its last
 * argument, the test waits on waitForBackgroundSaves before reading the file.
 */
#include <atomic>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Net/IPAddr.hpp"
#include "kit/Net/Peer.hpp"
#include "kit/Store/SettingsStore.hpp"
#include "kit/Util/MonotonicClock.hpp"

#include "tests/kit/Store/FakeSecretStore.hpp"
#include "tests/kit/Store/StoreTestSupport.hpp"
#include "tests/support/Util/TempDir.hpp"

namespace kit {
namespace {

// Two distinct peer ids. kOther is never remembered as a known host here, so calls made with it
// act on an unknown id.
const std::string kHost = "fedcba9876543210fedcba9876543210";
const std::string kOther = "0123456789abcdef0123456789abcdef";

// A store whose file writes are counted.
struct Fixture
{
    Fixture()
    {
        // The hook runs before each write of settings.json, so writes counts saves; newWrites
        // reads the count and resets it to zero.
        store->setBeforeWrite([this] { ++writes; });
    }

    // Writes since the last call.
    int newWrites() { return writes.exchange(0); }

    // Reads the file as saved, so a comparison against it fails if a change stayed only in memory.
    Settings onDisk() { return Settings::decode(test::readText(dir / "settings.json")); }

    test::TempDir dir;
    // Declared after dir because members are initialised in declaration order, so the temporary
    // folder exists before create uses its path.
    std::shared_ptr<SettingsStore> store = SettingsStore::create(
        dir.path(), std::make_shared<test::FakeSecretStore>(), SystemClock::shared());
    // Atomic because a background save can fire the hook while the test thread reads or resets the
    // count.
    std::atomic<int> writes = 0;
};

// Builds a peer with a private 192.168 IPv4 address and a hardware address, which the waking test
// treats as wakeable. With the defaults it is the kHost peer named Basement.
Peer lanPeer(std::string id = kHost, std::string name = "Basement")
{
    Peer peer;
    peer.id = std::move(id);
    peer.name = std::move(name);
    peer.address = IPAddr::v4(192, 168, 1, 20);
    peer.hw = "aa:bb:cc:dd:ee:01";
    return peer;
}

TEST(SettingsStoreHosts, ManualHosts)
{
    Fixture f;
    // Runs every step once with immediate saves and once with background saves, on the same store.
    for (bool background : {false, true}) {
        SCOPED_TRACE(background);
        f.store->addManualHost(" 10.0.0.5\n", background);
        f.store->addManualHost("Server.Local", background);
        // Matches "Server.Local" ignoring case, so it counts as a duplicate and the first spelling
        // stays.
        f.store->addManualHost("server.LOCAL", background);
        // Blank once trimmed, so nothing is added.
        f.store->addManualHost(" \t\n", background);
        EXPECT_TRUE(f.store->waitForBackgroundSaves(5));
        EXPECT_EQ(f.store->settings().manualHosts,
                  (std::vector<std::string>{"10.0.0.5", "Server.Local"}));
        EXPECT_EQ(f.onDisk().manualHosts, f.store->settings().manualHosts);

        // Removal with a leading space matches nothing and both hosts stay; the next line shows
        // that removal does ignore case.
        f.store->removeManualHost(" server.local", background);
        EXPECT_EQ(f.store->settings().manualHosts.size(), 2u);
        f.store->removeManualHost("SERVER.local", background);
        f.store->removeManualHost("10.0.0.5", background);
        // The in-memory list empties at once, even when the removals are saved in the background.
        EXPECT_TRUE(f.store->settings().manualHosts.empty());
        EXPECT_TRUE(f.store->waitForBackgroundSaves(5));
        EXPECT_TRUE(f.onDisk().manualHosts.empty());
    }
}

TEST(SettingsStoreHosts, ViewsAndNames)
{
    Fixture f;
    // No view has been set for kHost yet.
    EXPECT_EQ(f.store->view(kHost), std::nullopt);
    f.store->setView(HostView(1, Quality::slowConnection, false), kHost);
    EXPECT_EQ(f.newWrites(), 1);
    EXPECT_EQ(f.onDisk().views.at(kHost), HostView(1, Quality::slowConnection, false));
    // Setting a view equal to the stored one is skipped, and newWrites shows that nothing was
    // written.
    f.store->setView(HostView(1, Quality::slowConnection, false), kHost);
    EXPECT_EQ(f.newWrites(), 0);
    EXPECT_EQ(f.store->view(kHost), HostView(1, Quality::slowConnection, false));

    // A 100-character name is cut to its first 64 characters.
    f.store->setPeerName(std::string(100, 'n'), kHost, false);
    EXPECT_EQ(f.store->peerName(kHost), std::string(64, 'n'));
    f.store->setPeerName("  Attic\n", kHost, true);
    EXPECT_EQ(f.store->peerName(kHost), "Attic");
    // nullopt clears the stored name.
    f.store->setPeerName(std::nullopt, kHost, false);
    EXPECT_EQ(f.store->peerName(kHost), std::nullopt);
    f.store->setPeerName("x", kHost, false);
    // A name that is blank after trimming also clears the stored one, here the "x" set just
    // before.
    f.store->setPeerName("\n\t", kHost, false);
    EXPECT_EQ(f.store->peerName(kHost), std::nullopt);
    EXPECT_TRUE(f.store->waitForBackgroundSaves(5));
    // With every name cleared, the saved map has no entries left.
    EXPECT_TRUE(f.onDisk().peerNames.empty());
}

TEST(SettingsStoreHosts, RememberForWakingWritesOnlyWhatIsNew)
{
    // Copies lanPeer and changes one field, so each case differs from the wakeable peer in one way
    // only.
    const auto peerWith = [](auto edit) {
        Peer p = lanPeer();
        edit(p);
        return p;
    };
    // Loopback, IPv6 link-local, public IPv4, and no hardware address: the test expects none of
    // these to be recorded for waking.
    const Peer notWakeable[] = {
        peerWith([](Peer& p) { p.address = IPAddr::v4(127, 0, 0, 1); }),
        peerWith([](Peer& p) { p.address = *IPAddr::parse("fe80::1"); }),
        peerWith([](Peer& p) { p.address = IPAddr::v4(8, 8, 8, 8); }),
        peerWith([](Peer& p) { p.hw.reset(); }),
    };
    Fixture f;
    for (const Peer& peer : notWakeable) {
        SCOPED_TRACE(peer.address.description());
        f.store->rememberForWaking(peer, IPAddr::v4(192, 168, 1, 255), 5000, false);
    }
    // Rejected peers trigger no save at all.
    EXPECT_EQ(f.newWrites(), 0);
    EXPECT_TRUE(f.store->settings().knownHosts.empty());

    f.store->rememberForWaking(lanPeer(), IPAddr::v4(192, 168, 1, 255), 5000, false);
    EXPECT_EQ(f.newWrites(), 1);
    // Compared in this order: id, name, hardware address, address, broadcast address, and the time
    // passed in (5000).
    const KnownHost expected{kHost,          "Basement",      "aa:bb:cc:dd:ee:01",
                             "192.168.1.20", "192.168.1.255", 5000};
    EXPECT_EQ(f.onDisk().knownHosts, std::vector<KnownHost>{expected});

    // A later time and a missing broadcast address are not treated as new, so neither of these two
    // calls writes.
    f.store->rememberForWaking(lanPeer(), IPAddr::v4(192, 168, 1, 255), 5001, false);
    f.store->rememberForWaking(lanPeer(), std::nullopt, 5002, true);
    EXPECT_TRUE(f.store->waitForBackgroundSaves(5));
    EXPECT_EQ(f.newWrites(), 0);

    Peer moved = lanPeer();
    moved.address = IPAddr::v4(192, 168, 1, 21);
    // A changed address is new, so the record is updated in memory at once and saved once in the
    // background.
    f.store->rememberForWaking(moved, std::nullopt, 6000, true);
    EXPECT_EQ(f.store->settings().knownHosts[0].address, "192.168.1.21");
    EXPECT_TRUE(f.store->waitForBackgroundSaves(5));
    EXPECT_EQ(f.newWrites(), 1);
    // The record is replaced in place, not added as a second entry.
    EXPECT_EQ(f.onDisk().knownHosts.size(), 1u);
}

TEST(SettingsStoreHosts, SeeKnownHostsRefreshesNamesAndDailyTimes)
{
    Fixture f;
    f.store->rememberForWaking(lanPeer(), std::nullopt, 1000, false);
    // Discards the remembering write from the count.
    f.newWrites();

    // An unknown id returns false and changes nothing.
    EXPECT_FALSE(f.store->seeKnownHosts({lanPeer(kOther, "Stranger")}, 2000));
    EXPECT_FALSE(f.store->seeKnownHosts({}, 2000));
    // Exactly 86400 s after lastSeen 1000, with an unchanged name, this still returns false. The
    // time alone refreshes the record only once more than a day has passed.
    EXPECT_FALSE(f.store->seeKnownHosts({lanPeer()}, 1000 + 86400));
    EXPECT_EQ(f.newWrites(), 0);

    // The renamed known peer makes the call return true, while the unknown kOther in the same list
    // is ignored. The save also records 3000 as lastSeen, although that is only 2000 s after 1000.
    EXPECT_TRUE(f.store->seeKnownHosts({lanPeer(kOther), lanPeer(kHost, "Renamed")}, 3000));
    EXPECT_EQ(f.newWrites(), 1);
    EXPECT_EQ(f.onDisk().knownHosts[0].name, "Renamed");
    EXPECT_EQ(f.onDisk().knownHosts[0].lastSeen, 3000);

    // Only the name and time are touched, not the addresses.
    Peer elsewhere = lanPeer(kHost, "Renamed");
    elsewhere.address = IPAddr::v4(10, 0, 0, 1);
    // 86401 s after 3000 is past one day, so the time alone makes this return true, and the new
    // address is not stored.
    EXPECT_TRUE(f.store->seeKnownHosts({elsewhere}, 3000 + 86401));
    EXPECT_EQ(f.newWrites(), 1);
    EXPECT_EQ(f.onDisk().knownHosts[0].address, "192.168.1.20");
    EXPECT_EQ(f.onDisk().knownHosts[0].lastSeen, 3000 + 86401);
}

TEST(SettingsStoreHosts, ForgetAndFavourites)
{
    Fixture f;
    f.store->rememberForWaking(lanPeer(), std::nullopt, 1000, false);
    f.store->setFavourite(true, kHost, false);
    f.store->setView(HostView(2, Quality::balanced, true), kHost);
    // Clears the setup writes so that the following no-ops can be checked for zero.
    f.newWrites();

    // Forgetting an unknown id, unfavouriting a non-favourite and favouriting an existing
    // favourite all leave the file unwritten.
    f.store->forgetKnownHost(kOther, false);
    f.store->setFavourite(false, kOther, false);
    f.store->setFavourite(true, kHost, true);
    EXPECT_TRUE(f.store->waitForBackgroundSaves(5));
    EXPECT_EQ(f.newWrites(), 0);
    EXPECT_EQ(f.onDisk().favourites, std::vector<std::string>{kHost});

    // Forgetting removes only the known-host record; the favourite and the view for the same id
    // stay in the file.
    f.store->forgetKnownHost(kHost, false);
    EXPECT_EQ(f.newWrites(), 1);
    const Settings after = f.onDisk();
    EXPECT_TRUE(after.knownHosts.empty());
    EXPECT_EQ(after.favourites, std::vector<std::string>{kHost});
    EXPECT_EQ(after.views.at(kHost), HostView(2, Quality::balanced, true));

    f.store->setFavourite(true, kOther, true);
    // New favourites are appended after the existing ones, so insertion order is kept.
    EXPECT_EQ(f.store->settings().favourites, (std::vector<std::string>{kHost, kOther}));
    f.store->setFavourite(false, kHost, true);
    EXPECT_EQ(f.store->settings().favourites, std::vector<std::string>{kOther});
    EXPECT_TRUE(f.store->waitForBackgroundSaves(5));
    EXPECT_EQ(f.onDisk().favourites, std::vector<std::string>{kOther});
}

}  // namespace
}  // namespace kit
