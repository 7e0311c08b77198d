/*
 * Tests SettingsStore's handling of its folder: first-run creation with owner-only modes, setting
 * aside files it can't or shouldn't read, and falling back to memory when the folder is unusable.
 * It also covers how stores and processes on one folder share settings.json and settings.lock, the
 * three-way merge after a failed save, and the batching of background saves. Further tests check
 * that saves survive being killed, clean up temporaries, and that standard() picks its folder and
 * secret store from the environment. Helpers build stores with an in-memory secret store, list
 * set-aside files and count writes through the before-write hook.
 */
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "kit/Store/DeviceId.hpp"
#include "kit/Store/FileIO.hpp"
#include "kit/Store/FileSecretStore.hpp"
#include "kit/Store/KeychainSecretStore.hpp"
#include "kit/Store/SettingsStore.hpp"
#include "kit/Util/MonotonicClock.hpp"
#include "kit/Wire/Proto.hpp"

#include "tests/kit/Store/FakeSecretStore.hpp"
#include "tests/kit/Store/StoreTestSupport.hpp"
#include "tests/support/Util/LockHolder.hpp"
#include "tests/support/Util/TempDir.hpp"

namespace kit {
namespace {

namespace fs = std::filesystem;
using test::exitedCleanly;
using test::modeOf;
using test::readText;
using test::writeText;

// A valid device id, used to check that an id from a damaged file is not kept.
const std::string kId = "0123456789abcdef0123456789abcdef";

// lockTimeout is passed to create; tests pass 0 or 0.2 so the store stops waiting for a held lock
// sooner than with the default 2.0.
std::shared_ptr<SettingsStore> storeAt(const fs::path& dir, double lockTimeout = 2.0)
{
    return SettingsStore::create(dir, std::make_shared<test::FakeSecretStore>(),
                                 SystemClock::shared(), lockTimeout);
}

std::vector<fs::path> setAsideFiles(const fs::path& dir)
{
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(dir)) {
        // rfind at position 0 is a prefix test, matching names that begin with
        // "settings.json.bad-".
        if (entry.path().filename().string().rfind("settings.json.bad-", 0) == 0) {
            found.push_back(entry.path());
        }
    }
    return found;
}

// The set-aside name for a moment `offset` seconds from now, in local time.
std::string setAsideName(time_t base, int offset)
{
    const time_t when = base + offset;
    // Zero-initialised before localtime_r fills it in.
    struct tm local
    {
    };
    ::localtime_r(&when, &local);
    char text[32];
    ::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return std::string("settings.json.bad-") + text;
}

// Counts the writes of a store's file.
struct WriteCounter
{
    explicit WriteCounter(SettingsStore& store)
    {
        // The hook runs before each file write, so writes counts actual saves.
        store.setBeforeWrite([this] { ++writes; });
    }
    std::atomic<int> writes = 0;
};

TEST(SettingsStore, FirstRunMakesOwnerOnlyFilesAndAStableDeviceId)
{
    test::TempDir tmp;
    // Neither folder exists yet, so create must make both, and both must end up with mode 0700.
    const fs::path dir = tmp / "config" / "Tollivane";
    const auto store = storeAt(dir);
    EXPECT_TRUE(store->persists());
    EXPECT_EQ(modeOf(dir), 0700u);
    EXPECT_EQ(modeOf(tmp / "config"), 0700u);
    EXPECT_EQ(modeOf(dir / "settings.json"), 0600u);
    EXPECT_EQ(modeOf(dir / "settings.lock"), 0600u);

    const Settings first = store->settings();
    // The new id uses lowercase hex only and passes the protocol's device-id check.
    EXPECT_EQ(first.deviceId.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_TRUE(proto::isValidDeviceId(first.deviceId));
    EXPECT_EQ(first.displayName, DeviceId::computerName());
    EXPECT_EQ(Settings::decode(readText(dir / "settings.json")), first);

    // A second store on the folder reads the same id rather than making a new one.
    EXPECT_EQ(storeAt(dir)->settings().deviceId, first.deviceId);
}

TEST(SettingsStore, UndecodableFileIsSetAsideAndReplaced)
{
    // Broken JSON, a 31-character id, a non-hex character and a wrong-typed field: each makes the
    // file undecodable.
    const std::string cases[] = {
        "{",
        R"({"deviceId":"0123456789abcdef0123456789abcde","displayName":"Short id"})",
        R"({"deviceId":"0123456789abcdef0123456789abcdeg","displayName":"Not hex"})",
        R"({"deviceId":"0123456789abcdef0123456789abcdef","displayName":"Desk","allowIncoming":"yes"})",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        test::TempDir dir;
        writeText(dir / "settings.json", text);
        const auto store = storeAt(dir.path());
        EXPECT_TRUE(store->persists());
        const auto aside = setAsideFiles(dir.path());
        ASSERT_EQ(aside.size(), 1u);
        // The set-aside file keeps the original bytes, and a fresh file with a new id and
        // allowIncoming on takes its place.
        EXPECT_EQ(readText(aside[0]), text);
        const Settings now = Settings::decode(readText(dir / "settings.json"));
        EXPECT_EQ(now, store->settings());
        EXPECT_NE(now.deviceId, kId);
        EXPECT_TRUE(now.allowIncoming);
    }

    test::TempDir dir;
    // An uppercase hex id is accepted and kept as written, and nothing is set aside.
    const std::string upper =
        R"({"deviceId":"0123456789ABCDEF0123456789ABCDEF","displayName":"Up"})";
    writeText(dir / "settings.json", upper);
    EXPECT_EQ(storeAt(dir.path())->settings().deviceId, "0123456789ABCDEF0123456789ABCDEF");
    EXPECT_TRUE(setAsideFiles(dir.path()).empty());
}

TEST(SettingsStore, WhatIsNoSettingsFileOfOursIsSetAsideUnreadAndReplaced)
{
    // A valid file, padded past the limit: only its size is against it.
    std::string huge = R"({"deviceId":")" + kId + R"(","displayName":"Huge"})";
    // One byte over FileIO::kReadLimit, padded with trailing spaces that JSON would otherwise
    // accept.
    huge.resize(FileIO::kReadLimit + 1, ' ');
    struct Case
    {
        const char* what;
        std::function<void(const fs::path&)> make;
        fs::file_type setAside;
    };
    const Case cases[] = {
        // Reading a pipe without a writer would block the start for ever.
        {"a pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         fs::file_type::fifo},
        // Reading /dev/zero would fill memory.
        {"a link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
         fs::file_type::symlink},
        {"a file over the limit", [&](const fs::path& p) { writeText(p, huge); },
         fs::file_type::regular},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        c.make(dir / "settings.json");
        const auto store = storeAt(dir.path());
        EXPECT_TRUE(store->persists());
        const auto aside = setAsideFiles(dir.path());
        ASSERT_EQ(aside.size(), 1u);
        // The set-aside entry keeps its kind, so the fifo and the link were moved rather than read
        // and copied.
        EXPECT_EQ(fs::symlink_status(aside[0]).type(), c.setAside);
        // symlink_status does not follow links, so a link left in place would fail here.
        ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "settings.json")));
        const Settings now = Settings::decode(readText(dir / "settings.json"));
        EXPECT_EQ(now, store->settings());
        EXPECT_NE(now.deviceId, kId);
        EXPECT_TRUE(now.allowIncoming);
    }
}

TEST(SettingsStore, APipePutInPlaceOfTheFileIsNotReadByARunningStore)
{
    test::TempDir dir;
    const auto store = storeAt(dir.path());
    store->update([](Settings& s) { s.displayName = "Kept"; });
    fs::remove(dir / "settings.json");
    ASSERT_EQ(::mkfifo((dir / "settings.json").c_str(), 0600), 0);
    // The pipe has no writer, so a read would hang; this line returning the kept value shows it
    // was not read.
    EXPECT_EQ(store->settings().displayName, "Kept");
}

TEST(SettingsStore, EarlierSetAsideFileIsNeverReplaced)
{
    test::TempDir dir;
    // Files already set aside in every second the store can start in. The
    // names are fixed once: a second that ticks during the test must not move
    // them.
    const time_t base = ::time(nullptr);
    for (int offset = -1; offset <= 3; ++offset) {
        writeText(dir / setAsideName(base, offset), "earlier " + std::to_string(offset));
    }
    // Undecodable, so the store tries to set it aside under a name that is already taken.
    writeText(dir / "settings.json", "{");
    const auto store = storeAt(dir.path());

    for (int offset = -1; offset <= 3; ++offset) {
        EXPECT_EQ(readText(dir / setAsideName(base, offset)), "earlier " + std::to_string(offset));
    }
    // Unable to set the file aside, the store keeps it and works in memory.
    EXPECT_FALSE(store->persists());
    // The in-memory fallback has allowIncoming off, unlike a fresh file, which has it on.
    EXPECT_FALSE(store->settings().allowIncoming);
    EXPECT_EQ(readText(dir / "settings.json"), "{");
}

TEST(SettingsStore, UnreadableFileLeavesTheStoreInMemoryAndTheFileUntouched)
{
    test::TempDir dir;
    // A folder in place of the file can be neither read nor set aside.
    fs::create_directory(dir / "settings.json");
    writeText(dir / "settings.json" / "inside", "x");
    const auto store = storeAt(dir.path());
    EXPECT_FALSE(store->persists());
    EXPECT_FALSE(store->settings().allowIncoming);

    // Immediate and background updates apply in memory but never reach the write hook, and the
    // folder and its contents stay as they were.
    WriteCounter counter(*store);
    store->update([](Settings& s) { s.quality = 2; });
    store->updateInBackground([](Settings& s) { s.favourites.push_back("a"); });
    EXPECT_TRUE(store->waitForBackgroundSaves(5));
    EXPECT_EQ(store->settings().quality, 2);
    EXPECT_EQ(store->settings().favourites, std::vector<std::string>{"a"});
    EXPECT_EQ(counter.writes, 0);
    EXPECT_TRUE(fs::is_directory(dir / "settings.json"));
    EXPECT_EQ(readText(dir / "settings.json" / "inside"), "x");
    EXPECT_TRUE(setAsideFiles(dir.path()).empty());
}

TEST(SettingsStore, StoresOnOneFolderSeeEachOthersSaves)
{
    test::TempDir dir;
    const auto a = storeAt(dir.path());
    const auto b = storeAt(dir.path());
    a->update([](Settings& s) { s.displayName = "Renamed"; });
    // Each store's settings() picks up what the other saved.
    EXPECT_EQ(b->settings().displayName, "Renamed");
    b->update([](Settings& s) { s.quality = 3; });
    EXPECT_EQ(a->settings().quality, 3);
    EXPECT_EQ(a->settings().displayName, "Renamed");

    // Another process, too.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const auto c = storeAt(dir.path());
        c->update([](Settings& s) { s.manualHosts.push_back("from child"); });
        ::_exit(0);
    }
    EXPECT_TRUE(exitedCleanly(child));
    EXPECT_EQ(a->settings().manualHosts, std::vector<std::string>{"from child"});
    EXPECT_EQ(a->settings().quality, 3);
}

TEST(SettingsStore, FailedSaveKeepsItsKeysAndTakesTheOthersAfterReload)
{
    test::TempDir tmp;
    fs::create_directory(tmp / "real");
    // The failing store reaches the folder through a link that the test
    // removes, so its writes fail while another store's succeed.
    fs::create_directory_symlink(tmp / "real", tmp / "link");
    // Reaches the folder through a link that is removed after both stores exist, so this store's
    // saves fail while other's succeed.
    const auto failing = storeAt(tmp / "link");
    const auto other = storeAt(tmp / "real");

    fs::remove(tmp / "link");
    failing->update([](Settings& s) {
        s.quality = 3;
        s.favourites = {"mine"};
    });
    // The failed save still leaves the change in memory.
    EXPECT_EQ(failing->settings().quality, 3);

    other->update([](Settings& s) {
        s.quality = 2;
        s.displayName = "Theirs";
        s.manualHosts = {"10.0.0.9"};
        s.favourites = {"theirs"};
    });
    // The link is restored so the failing store can reload what other wrote.
    fs::create_directory_symlink(tmp / "real", tmp / "link");

    // The reload merges: the keys this store changed (quality, favourites) stay its own, and the
    // rest come from the file.
    const Settings merged = failing->settings();
    EXPECT_EQ(merged.quality, 3);  // "quality" and "slowConnection" moved together
    EXPECT_EQ(merged.favourites, std::vector<std::string>{"mine"});
    EXPECT_EQ(merged.displayName, "Theirs");
    EXPECT_EQ(merged.manualHosts, std::vector<std::string>{"10.0.0.9"});

    // The next save writes both sides' changes.
    failing->update([](Settings& s) { s.smoothScaling = false; });
    const Settings onDisk = Settings::decode(readText(tmp / "real" / "settings.json"));
    EXPECT_EQ(onDisk.quality, 3);
    EXPECT_EQ(onDisk.displayName, "Theirs");
    EXPECT_EQ(onDisk.favourites, std::vector<std::string>{"mine"});
    EXPECT_FALSE(onDisk.smoothScaling);
    EXPECT_EQ(other->settings(), onDisk);
}

TEST(SettingsStore, MergeTakesChangedKeysFromOursAndTheRestFromTheirs)
{
    const Settings base(kId, "Base");
    struct Case
    {
        const char* name;
        std::function<void(Settings&)> ours;
        std::function<void(Settings&)> theirs;
        std::function<void(Settings&)> expected;
    };
    const Case cases[] = {
        {"different keys", [](Settings& s) { s.quality = 3; },
         [](Settings& s) { s.favourites = {"t"}; },
         [](Settings& s) {
             s.quality = 3;
             s.favourites = {"t"};
         }},
        {"same key: ours wins whole", [](Settings& s) { s.favourites = {"o"}; },
         [](Settings& s) {
             s.favourites = {"t1", "t2"};
         },
         [](Settings& s) { s.favourites = {"o"}; }},
        {"quality back from 3 on our side", [](Settings& s) { s.quality = 0; },
         [](Settings& s) { s.quality = 3; }, [](Settings& s) { s.quality = 0; }},
        {"key removed by us", [](Settings& s) { s.passwordSalt.reset(); },
         [](Settings& s) {
             s.passwordSalt = Bytes(16, 7);
             s.displayName = "T";
         },
         [](Settings& s) {
             s.passwordSalt.reset();
             s.displayName = "T";
         }},
        {"nothing changed by us", [](Settings&) {}, [](Settings& s) { s.allowIncoming = false; },
         [](Settings& s) { s.allowIncoming = false; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings withSalt = base;
        withSalt.passwordSalt = Bytes(16, 1);
        Settings ours = withSalt;
        c.ours(ours);
        Settings theirs = withSalt;
        c.theirs(theirs);
        Settings expected = withSalt;
        c.expected(expected);
        // merge takes the common base, their settings and ours, in that order. A key we changed is
        // taken from ours as a whole value, and every other key from theirs; a removed salt also
        // counts as a change.
        EXPECT_EQ(SettingsStore::merge(withSalt, theirs, ours), expected);
    }
}

TEST(SettingsStore, BackgroundChangesShowAtOnceAndShareWrites)
{
    test::TempDir dir;
    const auto store = storeAt(dir.path());
    // Drains anything pending before the hook is installed, so the hook sees only the 20 changes.
    EXPECT_TRUE(store->waitForBackgroundSaves(5));

    // The first write waits until every change is queued, so the changes
    // end up in at most two writes.
    std::mutex mutex;
    std::condition_variable cv;
    bool release = false;
    std::atomic<int> writes = 0;
    // Counts each write and then blocks it until release, holding the first write while the other
    // changes queue up.
    store->setBeforeWrite([&] {
        ++writes;
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return release; });
    });
    for (int i = 0; i < 20; ++i) {
        store->updateInBackground(
            [i](Settings& s) { s.manualHosts.push_back("host" + std::to_string(i)); });
    }
    // All 20 are visible in memory although no write has finished yet.
    EXPECT_EQ(store->settings().manualHosts.size(), 20u);
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    cv.notify_all();
    EXPECT_TRUE(store->waitForBackgroundSaves(5));
    EXPECT_GE(writes, 1);
    // Changes queued behind the blocked write are combined, so there is at most one more write.
    EXPECT_LE(writes, 2);
    const Settings onDisk = Settings::decode(readText(dir / "settings.json"));
    ASSERT_EQ(onDisk.manualHosts.size(), 20u);
    EXPECT_EQ(onDisk.manualHosts[19], "host19");
    EXPECT_EQ(onDisk, store->settings());
}

TEST(SettingsStore, WaitForBackgroundSavesTimesOutOnTheStoresClock)
{
    test::TempDir dir;
    const auto clock = std::make_shared<ManualClock>();
    const auto store =
        SettingsStore::create(dir.path(), std::make_shared<test::FakeSecretStore>(), clock);
    std::mutex mutex;
    std::condition_variable cv;
    bool release = false;
    store->setBeforeWrite([&] {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return release; });
    });
    store->updateInBackground([](Settings& s) { s.quality = 0; });
    std::thread advancer([&] {
        // Advances 5 s only once the waiter is blocked on the clock, so the timeout is reached on
        // the store's clock, not on wall time.
        clock->awaitWaiters(1);
        clock->advance(5);
    });
    // Returns false because the write is still blocked when the 5 s pass.
    EXPECT_FALSE(store->waitForBackgroundSaves(5));
    advancer.join();
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    cv.notify_all();
    // After release the save completes and its value reaches the file.
    EXPECT_TRUE(store->waitForBackgroundSaves(5));
    EXPECT_EQ(Settings::decode(readText(dir / "settings.json")).quality, 0);
}

TEST(SettingsStore, KilledSaverLeavesAReadableFile)
{
    test::TempDir dir;
    const std::string deviceId = storeAt(dir.path())->settings().deviceId;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        std::shared_ptr<SettingsStore> saver;
        // 20000 long entries make each write large, so a kill is likely to land mid-write.
        const std::vector<std::string> many(20000, "a long typed address to make a big file");
        test::killWhileLooping([&](int i) {
            if (!saver) {
                saver = storeAt(dir.path());
            }
            saver->update([&](Settings& s) {
                s.manualHosts = many;
                // Quality changes with i, so consecutive saves differ.
                s.quality = i % 3;
            });
        });

        // A fresh store must find a decodable file with the same device id, nothing set aside and
        // no leftover temporaries.
        const auto store = storeAt(dir.path());
        EXPECT_TRUE(store->persists());
        EXPECT_EQ(store->settings().deviceId, deviceId);
        EXPECT_TRUE(setAsideFiles(dir.path()).empty());
        // What the killed saver left half written is gone.
        EXPECT_EQ(FileIO::temporariesOf(dir / "settings.json"), std::vector<fs::path>{});
    }
}

TEST(SettingsStore, LeftoverTemporariesStayWhileAnotherProcessHoldsTheLock)
{
    test::TempDir dir;
    storeAt(dir.path());
    const fs::path leftover = dir / ".settings.json.E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
    writeText(leftover, "{");
    {
        // Another process's save may be writing it.
        test::LockHolder other(dir / "settings.lock");
        // With a timeout of 0 and the lock held elsewhere, the store leaves temporaries alone.
        storeAt(dir.path(), 0);
        EXPECT_TRUE(fs::exists(leftover));
    }
    storeAt(dir.path());
    // With the lock free, a new store removes the leftover.
    EXPECT_FALSE(fs::exists(leftover));
}

TEST(SettingsStore, VanishedFileKeepsSettingsAndIsWrittenAgain)
{
    test::TempDir dir;
    const auto store = storeAt(dir.path());
    store->update([](Settings& s) { s.displayName = "Kept"; });
    fs::remove(dir / "settings.json");
    // Removing the file does not clear the in-memory settings, and the next save writes them back
    // along with the new change.
    EXPECT_EQ(store->settings().displayName, "Kept");
    store->update([](Settings& s) { s.quality = 2; });
    const Settings onDisk = Settings::decode(readText(dir / "settings.json"));
    EXPECT_EQ(onDisk.displayName, "Kept");
    EXPECT_EQ(onDisk.quality, 2);
}

TEST(SettingsStore, SaltChangesResetThePasswordCacheOnce)
{
    test::TempDir dir;
    const auto a = storeAt(dir.path());
    const auto b = storeAt(dir.path());
    // passwordGeneration counts password-cache resets. b's count rises only when a reload brings a
    // different salt, not for other keys and not again on repeat reads. b's own removal of its
    // salt also raises it.
    const int start = b->passwordGeneration();
    a->update([](Settings& s) { s.displayName = "No salt change"; });
    b->settings();
    EXPECT_EQ(b->passwordGeneration(), start);
    a->update([](Settings& s) { s.passwordSalt = Bytes(16, 3); });
    b->settings();
    EXPECT_EQ(b->passwordGeneration(), start + 1);
    b->settings();
    EXPECT_EQ(b->passwordGeneration(), start + 1);
    b->update([](Settings& s) { s.passwordSalt.reset(); });
    EXPECT_EQ(b->passwordGeneration(), start + 2);
}

TEST(SettingsStore, SaveWaitsForAnotherHolderOfTheLockFileThenWritesAnyway)
{
    test::TempDir dir;
    const auto store = storeAt(dir.path(), 0.2);
    // Holds an exclusive lock on settings.lock for the whole test, so the store waits its 0.2 s
    // and then writes anyway.
    const UniqueFd held = FileIO::lockFile(dir / "settings.lock", LOCK_EX, 1);
    ASSERT_TRUE(held);
    store->updateInBackground([](Settings& s) { s.quality = 2; });
    EXPECT_TRUE(store->waitForBackgroundSaves(5));
    EXPECT_EQ(Settings::decode(readText(dir / "settings.json")).quality, 2);
}

}  // namespace
}  // namespace kit

namespace kit {
namespace {

// Sets an environment variable for one scope.
class ScopedEnv
{
public:
    // Saves the current value so that the destructor restores it, or unsets the variable if it was
    // absent. Only the name pointer is kept, so the name must outlive the object, as string
    // literals do.
    ScopedEnv(const char* name, const std::optional<std::string>& value) : m_name(name)
    {
        if (const char* old = std::getenv(name)) {
            m_old = old;
        }
        set(value);
    }
    ~ScopedEnv() { set(m_old); }

private:
    void set(const std::optional<std::string>& value)
    {
        // nullopt unsets the variable; any value, even an empty one, is set, overwriting the old
        // value.
        if (value) {
            ::setenv(m_name, value->c_str(), 1);
        } else {
            ::unsetenv(m_name);
        }
    }

    const char* m_name;
    std::optional<std::string> m_old;
};

TEST(SettingsStore, StandardChoosesTheFolderAndTheSecretStore)
{
    test::TempDir tmp;
    // Points the config base at the temporary folder, so the default folder is created there.
    const ScopedEnv xdg("XDG_CONFIG_HOME", tmp.path().string());
    {
        const ScopedEnv config("TOLLIVANE_CONFIG_DIR", (tmp / "override").string());
        // With the override set, standard() uses that folder, a secrets file inside it and a newly
        // created settings.json.
        const auto store = SettingsStore::standard();
        EXPECT_EQ(store->directory(), tmp / "override");
        const auto* file = dynamic_cast<const FileSecretStore*>(store->secrets().get());
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->path(), tmp / "override" / "secrets.json");
        EXPECT_TRUE(fs::exists(tmp / "override" / "settings.json"));
    }
    for (const std::optional<std::string>& unset :
         {std::optional<std::string>(), std::optional<std::string>("")}) {
        const ScopedEnv config("TOLLIVANE_CONFIG_DIR", unset);
        // Unset or empty, the override is ignored, and standard() uses a folder under the config
        // base with mode 0700 and the keyring-backed secret store.
        const auto store = SettingsStore::standard();
        EXPECT_EQ(store->directory(), tmp / "Tollivane");
        const auto* keyring = dynamic_cast<const KeychainSecretStore*>(store->secrets().get());
        ASSERT_NE(keyring, nullptr);
        EXPECT_EQ(keyring->service(), "Tollivane");
        EXPECT_EQ(modeOf(tmp / "Tollivane"), 0700u);
    }
}

}  // namespace
}  // namespace kit
