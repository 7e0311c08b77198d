#pragma once

#include <sys/file.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/Crypto/HostIdentity.hpp"
#include "kit/Store/FileStamp.hpp"
#include "kit/Store/SecretStore.hpp"
#include "kit/Store/Settings.hpp"
#include "kit/Util/Bytes.hpp"
#include "kit/Util/MonotonicClock.hpp"
#include "kit/Util/SerialQueue.hpp"
#include "kit/Util/TollivaneError.hpp"
#include "kit/Util/UniqueFd.hpp"

namespace kit {

class IPAddr;
struct Peer;

// The process's settings and sign-in secrets. It keeps an in-memory copy of
// "settings.json" in `directory()`, notices by a file stamp when another
// process rewrote the file, reloads it and merges it key by key with this
// process's changes that are not on disk yet. Every change is applied to the
// freshest file state under the lock file "settings.lock" and written whole;
// a change whose write fails stays in memory and is written by a later save.
// Save errors are never reported to callers (each kind is written once to
// standard error, or told to the error sink). Secrets live in the secret store, never in the file.
//
// Shared by the whole process (std::shared_ptr, made by create or standard);
// every operation may be called from any thread. Lock order, wherever
// several are held: m_identityReading or m_passwordReading, then m_writing,
// then the lock file, then m_lock; the secret store is never called while
// m_lock is held. A change runs under m_lock, so it must not use the store.
class SettingsStore : public std::enable_shared_from_this<SettingsStore>
{
public:
    // Edits a Settings in place.
    using Change = std::function<void(Settings&)>;

    // The salt and key a host uses for the password proof; with no password,
    // sixteen zero bytes and no key.
    struct PasswordMaterial
    {
        Bytes salt;
        std::optional<Bytes> key;
    };

    // The application's store: the folder TOLLIVANE_CONFIG_DIR (when set and
    // not empty) with a FileSecretStore on "secrets.json" there; otherwise
    // $XDG_CONFIG_HOME/Tollivane (default ~/.config/Tollivane) with the
    // keyring, service "Tollivane". Never falls back from the keyring to a
    // file.
    static std::shared_ptr<SettingsStore> standard();

    // Never fails. A missing file is created with fresh settings (a new
    // device id, the computer's name) under the lock file; a file that does
    // not decode or has an invalid device id, and anything at its place that
    // is no regular file or is larger than FileIO::kReadLimit, is set aside
    // as "settings.json.bad-yyyyMMdd-HHmmss" (local time) and replaced; a
    // file that cannot be read (or set aside) leaves the store in memory
    // only, with incoming connections off. Temporary files of writes that a
    // killed process left are removed under the lock file. The lock file is
    // tried every 20 ms for `lockTimeout` seconds per save.
    static std::shared_ptr<SettingsStore> create(std::filesystem::path directory,
                                                 std::shared_ptr<SecretStore> secrets,
                                                 std::shared_ptr<MonotonicClock> clock,
                                                 double lockTimeout = 2.0);
    ~SettingsStore();
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    const std::filesystem::path& directory() const { return m_directory; }
    const std::shared_ptr<SecretStore>& secrets() const { return m_secrets; }
    // False when the store works in memory only.
    bool persists() const { return m_persist; }

    // The settings as this process knows them, with background changes not
    // yet saved. Reloads the file when its stamp changed.
    Settings settings();

    // Applies `change` to the latest settings and writes them before
    // returning; a failed write keeps the change in memory.
    void update(const Change& change);
    // Shows `change` to every read at once and saves it on the store's
    // background queue; quick successive changes share one write. Never
    // waits for the disk.
    void updateInBackground(Change change);
    // Whether every background save queued before the call finished within
    // `timeout` seconds of the store's clock.
    bool waitForBackgroundSaves(double timeout);

    // The host's signing identity, made and stored on first use (once across
    // threads and processes). Throws the secret store's error.
    HostIdentity identity();
    // Throws the secret store's error.
    PasswordMaterial passwordMaterial();
    // Whether a password is set. Never fails: when the key cannot be read the
    // salt's presence answers, and the read is retried no sooner than 60 s
    // after it failed.
    bool hasPassword();
    // Sets (or, with nothing or an empty text, clears) the connection
    // password: a new random salt in the settings and its password key in the
    // secret store, changed so that no reader sees the new salt with the old
    // key. Throws when the settings cannot be saved or the secret written; the
    // old password then stays.
    void setPassword(const std::optional<std::string>& password);

    // Trust tokens this host issued to viewers ("trust." + viewer id).
    bool isTrusted(const std::string& viewerId);
    // Nothing unless the viewer is trusted. Throws the secret store's error.
    std::optional<Bytes> trustToken(const std::string& viewerId);
    // A new 32-byte token for the viewer, stored, with the viewer (re)listed
    // last in `trusted`. Throws when the secret or the settings cannot be
    // written.
    Bytes issueTrust(const std::string& viewerId, const std::string& name);
    // Never fails.
    void removeTrust(const std::string& viewerId);

    // Tokens that hosts issued to this viewer ("host." + host id). These never
    // fail: an unavailable secret store answers as if nothing were stored.
    std::optional<Bytes> hostToken(const std::string& hostId);
    void setHostToken(const std::optional<Bytes>& token, const std::string& hostId);
    bool hasHostToken(const std::string& hostId);

    // The identity text pinned for a host, and pinning one (saved at once).
    std::optional<std::string> pinnedHost(const std::string& hostId);
    void pinHost(const std::string& hostId, const std::string& identityText);

    // Remembered computers. None of these fails; `inBackground` chooses
    // updateInBackground over update.
    void addManualHost(std::string_view address, bool inBackground);
    void removeManualHost(const std::string& address, bool inBackground);
    std::optional<HostView> view(const std::string& hostId);
    void setView(const HostView& hostView, const std::string& hostId);
    std::optional<std::string> peerName(const std::string& hostId);
    void setPeerName(const std::optional<std::string>& name, const std::string& hostId,
                     bool inBackground);
    // Remembers (or refreshes) a LAN IPv4 computer with a hardware address
    // that the user connected to, so it can be woken later.
    void rememberForWaking(const Peer& peer, const std::optional<IPAddr>& broadcast, double now,
                           bool inBackground);
    // Refreshes the names and times of remembered computers heard again;
    // whether that saved anything.
    bool seeKnownHosts(const std::vector<Peer>& peers, double now);
    void forgetKnownHost(const std::string& hostId, bool inBackground);
    void setFavourite(bool favourite, const std::string& hostId, bool inBackground);

    // Called on the saving thread just before each write of the file, outside
    // m_lock. For tests.
    void setBeforeWrite(std::function<void()> hook);
    // Told of each save error that callers are not told of, on the saving
    // thread, outside the store's locks. Without one, each kind of error is
    // written once to standard error. Tests set one to fail on a save that
    // was meant to work.
    using ErrorSink = std::function<void(const TollivaneError& error)>;
    void setErrorSink(ErrorSink sink);
    // Counts resets of the cached password key. For tests.
    int passwordGeneration();

    // The three-way merge of the top-level keys of the JSON forms: every key
    // that `ours` changed against `base` (with "quality" and
    // "slowConnection" as one) takes `ours`' value, every other key
    // `theirs`'. Lists and maps are replaced whole. Never fails: when the
    // result does not read, it is `ours`.
    static Settings merge(const Settings& base, const Settings& theirs, const Settings& ours);

private:
    // Gets the settings before, after and the write's error; runs under m_lock.
    using Settle = std::function<void(const Settings& before, const Settings& after,
                                      const std::optional<TollivaneError>& error)>;

    // The password key as cached: not cached (nullopt), cached as having no
    // key (an empty inner optional), or the key bytes.
    using CachedKey = std::optional<std::optional<Bytes>>;

    struct KeyRead
    {
        enum class Outcome
        {
            stale,
            none,
            key
        };
        Outcome outcome = Outcome::stale;
        Bytes key;
    };

    SettingsStore(std::filesystem::path directory, std::shared_ptr<SecretStore> secrets,
                  std::shared_ptr<MonotonicClock> clock, double lockTimeout);

    void load();
    // Removes the temporary files of writes of "settings.json" that never
    // finished, holding the lock file `held`, or one taken here when `held`
    // is null.
    void removeLeftoverTemporaries(const UniqueFd* held) const;
    std::filesystem::path settingsPath() const { return m_directory / "settings.json"; }
    UniqueFd lockSettingsFile(int operation) const;
    static bool setAside(const std::filesystem::path& path);
    static struct stat write(const Settings& settings, const std::filesystem::path& path);

    void reloadIfChangedLocked();
    void applySaltChangeLocked(const Settings& next);
    Settings withWaitingLocked() const;

    // Takes m_writing and (when persisting) the lock file around `body`.
    template <class Body>
    auto guarded(Body&& body)
    {
        std::lock_guard writing(m_writing);
        UniqueFd lockFile = m_persist ? lockSettingsFile(LOCK_EX) : UniqueFd();
        return body();
    }
    std::optional<TollivaneError> save(const Change& change, const Settle& settle = {});
    // update() with the caller already holding m_writing and the lock file.
    void updateGuarded(const Change& change);
    void update(bool inBackground, Change change);
    void reportDropped(const std::optional<TollivaneError>& error);

    std::optional<HostIdentity> storedIdentity();
    KeyRead readPasswordKey(int generation);

    const std::filesystem::path m_directory;
    const std::shared_ptr<SecretStore> m_secrets;
    const std::shared_ptr<MonotonicClock> m_clock;
    const int m_lockAttempts;
    bool m_persist = true;  // Set by construction, then constant.

    std::mutex m_writing;          // Serialises this process's saves.
    std::mutex m_passwordReading;  // One reader of the password key at a time.
    std::mutex m_identityReading;  // One maker of the identity at a time.
    std::mutex m_lock;

    Settings m_current;                                      // Guarded by m_lock.
    std::optional<FileStamp> m_diskStamp;                    // Guarded by m_lock.
    std::optional<Settings> m_unsavedBase;                   // Guarded by m_lock.
    std::vector<Change> m_waiting;                           // Guarded by m_lock.
    std::optional<HostIdentity> m_cachedIdentity;            // Guarded by m_lock.
    CachedKey m_cachedPasswordKey;                           // Guarded by m_lock.
    int m_passwordGeneration = 0;                            // Guarded by m_lock.
    std::optional<double> m_passwordReadFailedAt;            // Guarded by m_lock.
    std::function<void()> m_beforeWrite;                     // Guarded by m_lock.
    std::set<std::pair<std::string, int>> m_reportedErrors;  // Guarded by m_lock.
    ErrorSink m_errorSink;                                   // Guarded by m_lock.

    SerialQueue m_backgroundSaves{"Tollivane.SettingsStore.save"};
};

}  // namespace kit
