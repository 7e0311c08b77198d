/*
 * Tests how SettingsStore keeps its secrets: the host identity key, the password salt and the key
 * derived from it, trust tokens issued to viewers, and tokens and pins for remote hosts. Most
 * tests use a Fixture with an in-memory FakeSecretStore and a ManualClock. The fake's reads and
 * writes can be made to fail, and its gets counter shows when the store reads a secret rather than
 * answering from memory. twin() gives a second store on the same folder and secrets. fileStore,
 * backed by a secrets file in the folder, is used where real processes or threads race on one
 * folder.
 */
#include <unistd.h>

#include <filesystem>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "kit/Crypto/AuthProof.hpp"
#include "kit/Crypto/HostIdentity.hpp"
#include "kit/Store/FileSecretStore.hpp"
#include "kit/Store/SettingsStore.hpp"
#include "kit/Util/MonotonicClock.hpp"

#include "tests/kit/Store/FakeSecretStore.hpp"
#include "tests/kit/Store/StoreTestSupport.hpp"
#include "tests/support/Util/TempDir.hpp"

namespace kit {
namespace {

namespace fs = std::filesystem;
using test::thrownBy;

// Two distinct ids, used as a viewer and a host.
const std::string kViewer = "0123456789abcdef0123456789abcdef";
const std::string kHost = "fedcba9876543210fedcba9876543210";

// A store on a temporary folder with an in-memory secret store and a manual
// clock.
struct Fixture
{
    test::TempDir dir;
    std::shared_ptr<test::FakeSecretStore> secrets = std::make_shared<test::FakeSecretStore>();
    // Starts at 1000 and moves only when a test calls advance, so the 60-second retry boundary can
    // be hit exactly.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1000);
    // Declared last so that dir, secrets and clock are already built when create receives them.
    std::shared_ptr<SettingsStore> store = SettingsStore::create(dir.path(), secrets, clock);

    // Another store on the same folder and secrets, as another process has.
    std::shared_ptr<SettingsStore> twin()
    {
        return SettingsStore::create(dir.path(), secrets, clock);
    }
};

std::shared_ptr<SettingsStore> fileStore(const fs::path& dir)
{
    // The secrets live in a file in the same folder, so separate processes share them through
    // disk, which the in-memory fake cannot do.
    return SettingsStore::create(dir, std::make_shared<FileSecretStore>(dir / "secrets.json"),
                                 SystemClock::shared());
}

TEST(SettingsStoreSecrets, IdentityIsMadeOnceAndKept)
{
    Fixture f;
    // The first call creates the identity and stores its raw form, 32 bytes, under the "identity"
    // secret.
    const HostIdentity identity = f.store->identity();
    const auto raw = f.secrets->get("identity");
    ASSERT_TRUE(raw.has_value());
    EXPECT_EQ(raw->size(), 32u);
    // Repeated calls, and a second store on the same secrets, return the same public key, so the
    // key is made only once.
    EXPECT_EQ(identity.publicKeySPKI(), f.store->identity().publicKeySPKI());
    EXPECT_EQ(f.twin()->identity().publicKeySPKI(), identity.publicKeySPKI());

    // A damaged key is replaced.
    Fixture damaged;
    // A 31-byte value is not accepted as a key, so identity() makes a new one and overwrites the
    // secret with its 32 raw bytes.
    damaged.secrets->set("identity", Bytes(31, 1));
    const HostIdentity fresh = damaged.store->identity();
    EXPECT_EQ(damaged.secrets->get("identity"), fresh.rawRepresentation());
    EXPECT_EQ(damaged.secrets->get("identity")->size(), 32u);

    // A failing secret store is reported and nothing is cached.
    Fixture failing;
    // A read failure throws the io error "Keychain read", and a failed save of a new key throws
    // "Keychain".
    failing.secrets->failReads = true;
    EXPECT_EQ(thrownBy([&] { failing.store->identity(); }),
              TollivaneError::io("Keychain read", ECONNREFUSED));
    failing.secrets->failReads = false;
    failing.secrets->failWrites = true;
    EXPECT_EQ(thrownBy([&] { failing.store->identity(); }),
              TollivaneError::io("Keychain", ECONNREFUSED));
    // Once both work again, a key is made and stored, so neither failure left anything cached.
    failing.secrets->failWrites = false;
    const Bytes made = failing.store->identity().rawRepresentation();
    EXPECT_EQ(failing.secrets->get("identity"), made);
}

TEST(SettingsStoreSecrets, ProcessesStartingTogetherShareOneIdentity)
{
    test::TempDir dir;
    // gate holds both children back until the parent closes its write end; results carries their
    // public keys back.
    int gate[2];
    int results[2];
    ASSERT_EQ(::pipe(gate), 0);
    ASSERT_EQ(::pipe(results), 0);
    pid_t children[2];
    for (pid_t& child : children) {
        child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(gate[1]);
            ::close(results[0]);
            // The read returns only at end of file, after every copy of gate's write end is
            // closed, so both children build their stores at about the same moment.
            char byte = 0;
            (void)!::read(gate[0], &byte, 1);
            try {
                // Any exception ends the child with status 1, which exitedCleanly reports as a
                // failure.
                const Bytes key = fileStore(dir.path())->identity().publicKeySPKI();
                (void)!::write(results[1], key.data(), key.size());
            } catch (...) {
                ::_exit(1);
            }
            ::_exit(0);
        }
    }
    ::close(gate[0]);
    ::close(gate[1]);
    ::close(results[1]);
    // The children are reaped before the pipe is read. Their 182 bytes fit in the pipe's buffer,
    // so their writes do not block.
    EXPECT_TRUE(test::exitedCleanly(children[0]));
    EXPECT_TRUE(test::exitedCleanly(children[1]));
    Bytes both(2 * 91);
    // One read must return both keys, 91 bytes from each child.
    ASSERT_EQ(::read(results[0], both.data(), both.size()), 182);
    ::close(results[0]);
    // Equal halves show the racing processes ended up with one identity, and a later store on the
    // folder returns that same key.
    EXPECT_TRUE(std::equal(both.begin(), both.begin() + 91, both.begin() + 91));
    EXPECT_EQ(fileStore(dir.path())->identity().publicKeySPKI(),
              Bytes(both.begin(), both.begin() + 91));
}

TEST(SettingsStoreSecrets, NoPasswordIsSixteenZeroBytesAndNoKey)
{
    Fixture f;
    // With no password set, the salt is 16 zero bytes and there is no key.
    const auto material = f.store->passwordMaterial();
    EXPECT_EQ(material.salt, Bytes(16, 0));
    EXPECT_EQ(material.key, std::nullopt);
    EXPECT_FALSE(f.store->hasPassword());

    // A salt that is not 16 bytes counts as none, whatever the secret holds.
    f.secrets->set("passwordKey", Bytes(32, 9));
    // A 15-byte salt in the settings makes the store report no password, even with a 32-byte key
    // present in the secrets.
    f.store->update([](Settings& s) { s.passwordSalt = Bytes(15, 1); });
    EXPECT_EQ(f.store->passwordMaterial().key, std::nullopt);
    EXPECT_FALSE(f.store->hasPassword());
}

TEST(SettingsStoreSecrets, SetPasswordStoresSaltAndKeyAndClearsThem)
{
    Fixture f;
    // Makes a fresh 16-byte salt in the settings and stores AuthProof::passwordKey of the password
    // and salt as the "passwordKey" secret.
    f.store->setPassword("x");
    const auto salt = f.store->settings().passwordSalt;
    ASSERT_TRUE(salt.has_value());
    EXPECT_EQ(salt->size(), 16u);
    const Bytes key = AuthProof::passwordKey("x", *salt);
    EXPECT_EQ(f.secrets->get("passwordKey"), key);

    // gets counts secret reads, so an unchanged count after the next calls means the key came from
    // this store's memory.
    const int reads = f.secrets->gets;
    EXPECT_TRUE(f.store->hasPassword());
    const auto material = f.store->passwordMaterial();
    EXPECT_EQ(material.salt, *salt);
    EXPECT_EQ(material.key, key);
    EXPECT_EQ(f.secrets->gets, reads);  // served from memory

    // Another store on the same files reads the key once.
    const auto twin = f.twin();
    // The twin has no key in memory yet, so it reads the secret once, and hasPassword then answers
    // from what it cached.
    EXPECT_EQ(twin->passwordMaterial().key, key);
    EXPECT_EQ(f.secrets->gets, reads + 1);
    EXPECT_TRUE(twin->hasPassword());
    EXPECT_EQ(f.secrets->gets, reads + 1);

    // Both nullopt and an empty string clear the password.
    for (const std::optional<std::string>& none :
         {std::optional<std::string>(), std::optional<std::string>("")}) {
        // Sets a password first so each pass has one to clear.
        f.store->setPassword("y");
        f.store->setPassword(none);
        EXPECT_FALSE(f.store->settings().passwordSalt.has_value());
        EXPECT_EQ(f.secrets->get("passwordKey"), std::nullopt);
        EXPECT_FALSE(f.store->hasPassword());
        // The twin cached a key earlier, yet it also reports no password once the salt and key are
        // gone.
        EXPECT_FALSE(twin->hasPassword());
    }
}

TEST(SettingsStoreSecrets, FailedSecretWriteRollsTheSaltBack)
{
    Fixture f;
    f.store->setPassword("old");
    const auto oldSalt = f.store->settings().passwordSalt;
    // With the key write failing, setPassword throws, and the old salt is back both in memory and
    // in settings.json, so it still pairs with the old key.
    f.secrets->failWrites = true;
    EXPECT_EQ(thrownBy([&] { f.store->setPassword("new"); }),
              TollivaneError::io("Keychain", ECONNREFUSED));
    f.secrets->failWrites = false;
    EXPECT_EQ(f.store->settings().passwordSalt, oldSalt);
    EXPECT_EQ(Settings::decode(test::readText(f.dir / "settings.json")).passwordSalt, oldSalt);
    EXPECT_EQ(f.store->passwordMaterial().key, AuthProof::passwordKey("old", *oldSalt));
}

TEST(SettingsStoreSecrets, FailingKeyReadIsRetriedAfterAMinute)
{
    Fixture f;
    f.store->setPassword("x");
    const auto reader = f.twin();
    f.secrets->failReads = true;
    EXPECT_EQ(thrownBy([&] { reader->passwordMaterial(); }),
              TollivaneError::io("Keychain read", ECONNREFUSED));
    // Reads so far; later counts show exactly when a retry happens.
    const int reads = f.secrets->gets;

    // After the failed read, hasPassword answers true from the salt without reading again.
    EXPECT_TRUE(reader->hasPassword());
    f.clock->advance(59);
    // 59 s on the store's clock is still inside the wait, so no retry is made.
    EXPECT_TRUE(reader->hasPassword());
    EXPECT_EQ(f.secrets->gets, reads);

    // Read again after 60 s; failing again, the salt answers (and this must
    // not deadlock).
    f.clock->advance(1);
    // At 60 s exactly one retry is made, and the call right after it does not read again.
    EXPECT_TRUE(reader->hasPassword());
    EXPECT_EQ(f.secrets->gets, reads + 1);
    EXPECT_TRUE(reader->hasPassword());
    EXPECT_EQ(f.secrets->gets, reads + 1);

    f.secrets->failReads = false;
    f.clock->advance(60);
    // Another 60 s later, with reads working, the key is read and matches the secret.
    EXPECT_TRUE(reader->hasPassword());
    EXPECT_EQ(reader->passwordMaterial().key, f.secrets->get("passwordKey"));
}

TEST(SettingsStoreSecrets, PasswordChangedElsewhereNeverPairsNewSaltWithOldKey)
{
    test::TempDir dir;
    const auto writer = fileStore(dir.path());
    const auto reader = fileStore(dir.path());
    // Filled only by the writer thread, so the reader's pairs can be checked against it after
    // join.
    std::map<Bytes, Bytes> truth;  // salt -> key, as the writer made them
    writer->setPassword("first");
    truth[*writer->settings().passwordSalt] = *writer->passwordMaterial().key;
    EXPECT_EQ(reader->passwordMaterial().key, truth.begin()->second);

    std::vector<SettingsStore::PasswordMaterial> seen;
    std::atomic<bool> done = false;
    // seen is touched only by this thread until join, so it needs no lock.
    std::thread reading([&] {
        while (!done) {
            seen.push_back(reader->passwordMaterial());
        }
    });
    for (const char* password : {"second", "third", "fourth"}) {
        writer->setPassword(password);
        truth[*writer->settings().passwordSalt] = *writer->passwordMaterial().key;
    }
    done = true;
    reading.join();

    EXPECT_GT(seen.size(), 3u);
    for (const auto& material : seen) {
        ASSERT_TRUE(material.key.has_value());
        // Each pair the reader saw must be one the writer made: an unknown salt, or a key paired
        // with another salt, fails here.
        ASSERT_EQ(truth.count(material.salt), 1u);
        EXPECT_EQ(truth[material.salt], *material.key);
    }
    // Once the writes stop, the reader reaches the last password.
    const auto last = reader->passwordMaterial();
    EXPECT_EQ(last.salt, *writer->settings().passwordSalt);
    EXPECT_EQ(last.key, AuthProof::passwordKey("fourth", last.salt));
}

TEST(SettingsStoreSecrets, TrustTokens)
{
    Fixture f;
    // The 32-byte token is stored as the secret "trust." + id, and the id is listed in trusted
    // with the given name.
    const Bytes first = f.store->issueTrust(kViewer, "Laptop");
    EXPECT_EQ(first.size(), 32u);
    f.store->issueTrust(kHost, "Other");
    // Re-issuing for an id makes a new token and replaces the entry; the entry ends up after
    // kHost, so the list is kHost then kViewer.
    const Bytes second = f.store->issueTrust(kViewer, "Laptop again");
    EXPECT_NE(first, second);
    const auto trusted = f.store->settings().trusted;
    ASSERT_EQ(trusted.size(), 2u);
    EXPECT_EQ(trusted[0].id, kHost);
    EXPECT_EQ(trusted[1].id, kViewer);
    EXPECT_EQ(trusted[1].name, "Laptop again");
    EXPECT_TRUE(f.store->isTrusted(kViewer));
    EXPECT_EQ(f.store->trustToken(kViewer), second);
    EXPECT_EQ(f.secrets->get("trust." + kViewer), second);

    // A token without a list entry is never handed out.
    f.secrets->set("trust.stray", Bytes(32, 1));
    EXPECT_FALSE(f.store->isTrusted("stray"));
    EXPECT_EQ(f.store->trustToken("stray"), std::nullopt);

    // Removing an id that is not in the list leaves both entries.
    f.store->removeTrust("not trusted");
    EXPECT_EQ(f.store->settings().trusted.size(), 2u);
    // Removal also deletes the "trust." secret.
    f.store->removeTrust(kViewer);
    EXPECT_FALSE(f.store->isTrusted(kViewer));
    EXPECT_EQ(f.secrets->get("trust." + kViewer), std::nullopt);

    f.secrets->failWrites = true;
    // With writes failing, issueTrust throws and kViewer stays untrusted.
    EXPECT_THROW(f.store->issueTrust(kViewer, "No"), TollivaneError);
    EXPECT_FALSE(f.store->isTrusted(kViewer));
    f.store->removeTrust(kHost);  // never fails
    EXPECT_FALSE(f.store->isTrusted(kHost));
}

TEST(SettingsStoreSecrets, HostTokensAndPinsNeverFail)
{
    Fixture f;
    EXPECT_FALSE(f.store->hasHostToken(kHost));
    // Host tokens are kept as the secret "host." + id.
    f.store->setHostToken(Bytes{1, 2, 3}, kHost);
    EXPECT_TRUE(f.store->hasHostToken(kHost));
    EXPECT_EQ(f.store->hostToken(kHost), (Bytes{1, 2, 3}));
    EXPECT_EQ(f.secrets->get("host." + kHost), (Bytes{1, 2, 3}));
    // nullopt deletes the token.
    f.store->setHostToken(std::nullopt, kHost);
    EXPECT_FALSE(f.store->hasHostToken(kHost));

    f.store->setHostToken(Bytes{4}, kHost);
    f.secrets->failReads = true;
    f.secrets->failWrites = true;
    // With the secret store failing, the token getters give nullopt and false instead of throwing,
    // and setHostToken does not throw either.
    EXPECT_EQ(f.store->hostToken(kHost), std::nullopt);
    EXPECT_FALSE(f.store->hasHostToken(kHost));
    f.store->setHostToken(Bytes{5}, kHost);

    EXPECT_EQ(f.store->pinnedHost(kHost), std::nullopt);
    f.store->pinHost(kHost, "AAAA");
    EXPECT_EQ(f.store->pinnedHost(kHost), "AAAA");
    // A second pin replaces the first, and a second store on the same folder and secrets sees the
    // replacement.
    f.store->pinHost(kHost, "BBBB");
    EXPECT_EQ(f.twin()->pinnedHost(kHost), "BBBB");
}

}  // namespace
}  // namespace kit
