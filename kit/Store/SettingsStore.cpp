/*
 * Keeps the current Settings in memory and in settings.json, and shares them between threads and
 * with other processes. settings() reloads the file whenever its stamp has changed, then applies
 * the queued background changes to a copy. save applies a change to a copy under m_lock, writes
 * the file atomically outside the lock, and commits under the lock again. update saves at once,
 * while updateInBackground queues the change in m_waiting for a background task that folds every
 * waiting change into one save. After a failed write the unsaved state is kept, and m_unsavedBase
 * lets later reloads merge it with the file.
 */
#include "kit/Store/SettingsStore.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <set>
#include <utility>

#include <nlohmann/json.hpp>

#include "kit/Store/DeviceId.hpp"
#include "kit/Store/FileIO.hpp"
#include "kit/Store/FileSecretStore.hpp"
#include "kit/Store/KeychainSecretStore.hpp"
#include "kit/Util/UserAccount.hpp"
#include "kit/Wire/Proto.hpp"

namespace kit {
namespace {

// The pause between lock attempts; lockAttemptsFor divides the time-out by it.
constexpr double kLockRetrySeconds = 0.02;

// Built once on first use and returned by reference; it is the error of every save refused because
// the store does not persist.
const TollivaneError& memoryOnlyError()
{
    static const TollivaneError error = TollivaneError::io(
        "save settings (settings.json could not be read, so it is kept as it is)", EIO);
    return error;
}

int lockAttemptsFor(double lockTimeout)
{
    // Example: 5 seconds / 0.02 gives 250 attempts; 0.01 seconds gives 0.5, which is raised to 1;
    // very long time-outs stop at a million.
    const double attempts = lockTimeout / kLockRetrySeconds;
    // Also rejects NaN and negative time-outs.
    if (!(attempts >= 1)) {
        return 1;
    }
    return attempts > 1e6 ? 1000000 : static_cast<int>(attempts);
}

// Creates the folder and its missing parents, owner only. Failures show later
// as failed reads or writes.
void makeFolder(const std::filesystem::path& directory)
{
    std::filesystem::path partial;
    // Builds the path up one component at a time, such as /a, then /a/b, then /a/b/c; a component
    // that already exists (EEXIST) is passed over, and any other mkdir error stops the walk.
    for (const auto& part : directory) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
            return;
        }
    }
}

// The settings in `text`, when they read and carry a valid device id.
std::optional<Settings> decodeValid(const std::string& text)
{
    // A reading failure and a valid reading with a bad device id both give nullopt, so callers
    // treat them alike as no usable file.
    try {
        Settings settings = Settings::decode(text);
        if (proto::isValidDeviceId(settings.deviceId)) {
            return settings;
        }
    } catch (const TollivaneError&) {
    }
    return std::nullopt;
}

void appendPadded(std::string& out, long value, int width)
{
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    const auto length = static_cast<int>(end - digits);
    // Pads with leading zeros up to `width`; for example 7 with width 2 gives "07", and 123 with
    // width 2 stays "123".
    out.append(static_cast<std::size_t>(width > length ? width - length : 0), '0');
    out.append(digits, end);
}

// yyyyMMdd-HHmmss in local time.
std::string localTimeText()
{
    const time_t now = ::time(nullptr);
    struct tm local
    {
    };
    ::localtime_r(&now, &local);
    std::string text;
    // tm_year counts from 1900 and tm_mon from 0, hence the added offsets.
    appendPadded(text, local.tm_year + 1900L, 4);
    appendPadded(text, local.tm_mon + 1L, 2);
    appendPadded(text, local.tm_mday, 2);
    text.push_back('-');
    appendPadded(text, local.tm_hour, 2);
    appendPadded(text, local.tm_min, 2);
    appendPadded(text, local.tm_sec, 2);
    return text;
}

std::filesystem::path userConfigFolder()
{
    if (auto config = UserAccount::configFolder()) {
        return *config;
    }
    // No home at all: the settings live beside the program's working folder.
    return std::filesystem::current_path() / ".config";
}

}  // namespace

// A non-empty TOLLIVANE_CONFIG_DIR holds both the settings and a file-based secret store;
// otherwise the Tollivane folder inside the user's config folder is used, with the desktop keyring
// for secrets.
std::shared_ptr<SettingsStore> SettingsStore::standard()
{
    const auto clock = SystemClock::shared();
    // NOLINTNEXTLINE(concurrency-mt-unsafe): the program never changes its environment.
    if (const char* dir = std::getenv("TOLLIVANE_CONFIG_DIR"); dir != nullptr && dir[0] != 0) {
        const auto folder = std::filesystem::absolute(dir);
        return create(folder, std::make_shared<FileSecretStore>(folder / "secrets.json"), clock);
    }
    return create(userConfigFolder() / "Tollivane",
                  std::make_shared<KeychainSecretStore>("Tollivane"), clock);
}

std::shared_ptr<SettingsStore> SettingsStore::create(std::filesystem::path directory,
                                                     std::shared_ptr<SecretStore> secrets,
                                                     std::shared_ptr<MonotonicClock> clock,
                                                     double lockTimeout)
{
    // The store must be owned by a shared_ptr because updateInBackground calls shared_from_this;
    // load runs before the pointer is returned, so no other thread sees a half-loaded store.
    std::shared_ptr<SettingsStore> store(
        new SettingsStore(std::move(directory), std::move(secrets), std::move(clock), lockTimeout));
    store->load();
    return store;
}

// m_current starts with an empty id and name; load replaces it before create hands the store out.
SettingsStore::SettingsStore(std::filesystem::path directory, std::shared_ptr<SecretStore> secrets,
                             std::shared_ptr<MonotonicClock> clock, double lockTimeout)
    : m_directory(std::move(directory)),
      m_secrets(std::move(secrets)),
      m_clock(std::move(clock)),
      m_lockAttempts(lockAttemptsFor(lockTimeout)),
      m_current(std::string(), std::string())
{}

SettingsStore::~SettingsStore() = default;

// Runs on the creating thread before the store is shared, so it takes no
// locks of its own.
void SettingsStore::load()
{
    makeFolder(m_directory);
    const auto path = settingsPath();
    // mayPersist becomes false when the existing file cannot be read or cannot be set aside; the
    // store then lives in memory only.
    bool mayPersist = true;
    if (const auto stamp = FileStamp::of(path)) {
        FileIO::Whole whole;
        try {
            whole = FileIO::readWhole(path);
        } catch (const TollivaneError&) {
            mayPersist = false;
        }
        if (whole.text) {
            if (auto decoded = decodeValid(*whole.text)) {
                m_current = std::move(*decoded);
                m_diskStamp = stamp;
                m_persist = true;
                // The fast path: a good file is taken without the lock, and leftovers are removed
                // under the lock only when some exist.
                removeLeftoverTemporaries(nullptr);
                return;
            }
        }
        // A pipe, a device or a huge file is no settings file of ours, just
        // as one that does not decode.
        if (whole.text || whole.unfit) {
            // A file that is not usable settings is renamed to a ".bad-" name so the fresh
            // settings do not overwrite it; if the rename fails nothing is ever written.
            mayPersist = setAside(path);
        }
    }

    // Fresh settings: a newly generated device id and the computer's name.
    m_current = Settings(DeviceId::generate(), DeviceId::computerName());
    if (!mayPersist) {
        // Fresh settings that cannot be saved start with incoming connections off.
        m_current.allowIncoming = false;
        m_persist = false;
        return;
    }
    m_persist = true;
    // The lock is held across the second look and the write, so two processes starting together
    // end with one file, and the later one adopts what the earlier one wrote.
    const UniqueFd lockFile = lockSettingsFile(LOCK_EX);
    removeLeftoverTemporaries(&lockFile);
    // Another process may have made the file meanwhile.
    const auto stamp = FileStamp::of(path);
    std::optional<std::string> text;
    try {
        text = FileIO::readWhole(path).text;
    } catch (const TollivaneError&) {
    }
    // A stamp is required too, so that m_diskStamp describes the file that was read.
    if (text && stamp) {
        if (auto decoded = decodeValid(*text)) {
            m_current = std::move(*decoded);
            m_diskStamp = stamp;
            return;
        }
    }
    try {
        // The stamp of the written file lets later reloads skip it; if the write fails the stamp
        // is cleared, the error is reported, and the in-memory settings stay in use.
        m_diskStamp = FileStamp::of(write(m_current, path));
    } catch (const TollivaneError& e) {
        m_diskStamp.reset();
        reportDropped(e);
    }
}

void SettingsStore::removeLeftoverTemporaries(const UniqueFd* held) const
{
    const auto leftovers = FileIO::temporariesOf(settingsPath());
    if (leftovers.empty()) {
        return;
    }
    // Every write of the file happens while its writer holds the lock file,
    // so a temporary file found while holding it is one whose writer was
    // killed before the rename. Without the lock nothing is removed.
    UniqueFd taken;
    if (held == nullptr) {
        taken = lockSettingsFile(LOCK_EX);
        held = &taken;
    }
    // No lock was obtained, so the temporaries are left alone.
    if (!*held) {
        return;
    }
    for (const auto& leftover : leftovers) {
        ::unlink(leftover.c_str());
    }
}

UniqueFd SettingsStore::lockSettingsFile(int operation) const
{
    // A separate settings.lock file, so settings.json itself can be replaced by a rename while the
    // lock is held.
    return FileIO::lockFile(m_directory / "settings.lock", operation, m_lockAttempts);
}

bool SettingsStore::setAside(const std::filesystem::path& path)
{
    // The name has the form settings.json.bad-yyyyMMdd-HHmmss.
    const std::filesystem::path aside = path.string() + ".bad-" + localTimeText();
    // rename() would replace an earlier set-aside file of the same second.
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    // EINVAL or ENOSYS means RENAME_NOREPLACE is not supported; any other error, such as an
    // existing target, gives up.
    if (errno != EINVAL && errno != ENOSYS) {
        return false;
    }
    // The file system cannot rename without replacing: link then unlink.
    if (::link(path.c_str(), aside.c_str()) != 0) {
        return false;
    }
    // If the original cannot be removed, the new link is removed instead and the file stays where
    // it was.
    if (::unlink(path.c_str()) != 0) {
        ::unlink(aside.c_str());
        return false;
    }
    return true;
}

struct stat SettingsStore::write(const Settings& settings, const std::filesystem::path& path)
{
    // writeAtomically returns the stat of the written file, from which callers take the new disk
    // stamp.
    return FileIO::writeAtomically(settings.encode(), path);
}

void SettingsStore::reloadIfChangedLocked()
{
    // A memory-only store never reads the file again.
    if (!m_persist) {
        return;
    }
    const auto path = settingsPath();
    const auto stamp = FileStamp::of(path);
    // The file is gone: clearing the stamp makes any file that later appears differ from it, so
    // that file is read.
    if (!stamp) {
        m_diskStamp.reset();
        return;
    }
    if (stamp == m_diskStamp) {
        return;
    }
    // Noted before reading, so a file that does not read is not read again
    // until it changes again.
    m_diskStamp = stamp;
    std::optional<std::string> text;
    try {
        // Non-blocking and bounded: this runs under m_lock, which every read
        // of the settings waits for.
        text = FileIO::readWhole(path).text;
    } catch (const TollivaneError&) {
        return;
    }
    if (!text) {
        return;
    }
    auto decoded = decodeValid(*text);
    if (!decoded) {
        return;
    }
    // With unsaved changes, m_unsavedBase is the file state they started from; a three-way merge
    // keeps our changed keys and takes the file's other keys, and the file just read becomes the
    // base for the next merge.
    Settings next = *decoded;
    if (m_unsavedBase) {
        next = merge(*m_unsavedBase, *decoded, m_current);
        m_unsavedBase = std::move(decoded);
    }
    // Compared against m_current before it is replaced, so a new salt resets the password state.
    applySaltChangeLocked(next);
    m_current = std::move(next);
}

void SettingsStore::applySaltChangeLocked(const Settings& next)
{
    // On a salt change the cached key is dropped, the generation moves on so holders of an older
    // key can tell, and any recorded read failure is cleared.
    if (next.passwordSalt != m_current.passwordSalt) {
        m_cachedPasswordKey.reset();
        ++m_passwordGeneration;
        m_passwordReadFailedAt.reset();
    }
}

Settings SettingsStore::withWaitingLocked() const
{
    Settings copy = m_current;
    // Queued background changes are applied to a copy, so readers see them before they are
    // written.
    for (const Change& change : m_waiting) {
        change(copy);
    }
    return copy;
}

Settings SettingsStore::settings()
{
    std::lock_guard lock(m_lock);
    reloadIfChangedLocked();
    return withWaitingLocked();
}

Settings SettingsStore::merge(const Settings& base, const Settings& theirs, const Settings& ours)
{
    // Merges at the level of JSON keys. Example: base quality 1, ours 2, theirs 1 gives 2; base
    // fitToWindow true, ours true, theirs false gives false.
    const nlohmann::json baseFields = base.toJson();
    const nlohmann::json ourFields = ours.toJson();
    nlohmann::json merged = theirs.toJson();

    std::set<std::string> changed;
    // Both key sets are walked, so a key that exists on only one side counts as changed; a key
    // missing from ours is then erased from merged.
    for (const auto* fields : {&baseFields, &ourFields}) {
        for (const auto& [key, value] : fields->items()) {
            const auto inBase = baseFields.find(key);
            const auto inOurs = ourFields.find(key);
            if (inBase == baseFields.end() || inOurs == ourFields.end() || *inBase != *inOurs) {
                changed.insert(key);
            }
        }
    }
    // The quality 3 is written as "quality" 0 plus "slowConnection".
    if (changed.count("quality") > 0 || changed.count("slowConnection") > 0) {
        changed.insert("quality");
        changed.insert("slowConnection");
    }
    for (const std::string& key : changed) {
        if (const auto it = ourFields.find(key); it != ourFields.end()) {
            merged[key] = *it;
        } else {
            merged.erase(key);
        }
    }
    // If the combined object does not read as settings, our side is taken whole.
    try {
        return Settings::fromJson(merged);
    } catch (const TollivaneError&) {
        return ours;
    }
}

std::optional<TollivaneError> SettingsStore::save(const Change& change, const Settle& settle)
{
    std::optional<Settings> before;
    std::optional<Settings> after;
    std::function<void()> beforeWrite;
    {
        // The change is applied to a copy under the lock; the file is written outside it, so
        // readers do not wait for the disk.
        std::lock_guard lock(m_lock);
        reloadIfChangedLocked();
        before = m_current;
        after = m_current;
        change(*after);
        // The hook is copied under the lock and called outside it.
        beforeWrite = m_beforeWrite;
    }

    std::optional<TollivaneError> error;
    std::optional<FileStamp> written;
    if (m_persist) {
        if (beforeWrite) {
            beforeWrite();
        }
        try {
            written = FileStamp::of(write(*after, settingsPath()));
        } catch (const TollivaneError& e) {
            error = e;
        }
    } else {
        error = memoryOnlyError();
    }

    // On success, `after` becomes the current state and its stamp the known one, so the next
    // reload skips this write; m_unsavedBase is cleared because the file now holds everything.
    std::lock_guard lock(m_lock);
    if (!error) {
        applySaltChangeLocked(*after);
        m_current = *after;
        m_diskStamp = written;
        m_unsavedBase.reset();
    }
    // settle runs while m_lock is still held, so its edits are atomic with the commit.
    if (settle) {
        settle(*before, *after, error);
    }
    return error;
}

void SettingsStore::updateGuarded(const Change& change)
{
    // Records how many waiting changes this save folded in, so that only those are removed
    // afterwards.
    std::size_t folded = 0;
    const auto error = save(
        [&](Settings& s) {
            // Runs under m_lock, so exactly these waiting changes are folded in.
            folded = m_waiting.size();
            for (std::size_t i = 0; i < folded; ++i) {
                m_waiting[i](s);
            }
            change(s);
        },
        [&](const Settings& before, const Settings& after,
            const std::optional<TollivaneError>& failure) {
            // Only the folded changes are removed; changes queued during the write stay for the
            // next save, whether or not this one failed.
            m_waiting.erase(m_waiting.begin(),
                            m_waiting.begin() + static_cast<std::ptrdiff_t>(folded));
            if (!failure) {
                return;
            }
            // The first failure records the state the unsaved changes rest on; later failures keep
            // that older base.
            if (!m_unsavedBase) {
                m_unsavedBase = m_current;
            }
            // A reload during the write moved m_current on: keep both sides.
            Settings next = m_current == before ? after : merge(before, m_current, after);
            applySaltChangeLocked(next);
            m_current = std::move(next);
        });
    // reportDropped takes m_lock itself, so it is called only after save has released it.
    reportDropped(error);
}

void SettingsStore::update(const Change& change)
{
    guarded([&] { updateGuarded(change); });
}

void SettingsStore::updateInBackground(Change change)
{
    {
        std::lock_guard lock(m_lock);
        // The change is queued under the lock, so either a running save folds it in or the task
        // below does.
        m_waiting.push_back(std::move(change));
    }
    // The captured shared_ptr keeps the store alive until the task runs; a task that finds the
    // queue empty does nothing.
    m_backgroundSaves.async([self = shared_from_this()] {
        {
            std::lock_guard lock(self->m_lock);
            if (self->m_waiting.empty()) {
                return;  // an earlier save folded this change in
            }
        }
        // An empty change: updateGuarded folds in every waiting change.
        self->update([](Settings&) {});
    });
}

void SettingsStore::update(bool inBackground, Change change)
{
    if (inBackground) {
        updateInBackground(std::move(change));
    } else {
        update(change);
    }
}

bool SettingsStore::waitForBackgroundSaves(double timeout)
{
    struct Done
    {
        std::mutex mutex;
        std::condition_variable_any ran;
        bool done = false;
    };
    // Shared ownership keeps Done alive if the wait times out before the task runs.
    const auto done = std::make_shared<Done>();
    m_backgroundSaves.async([done] {
        {
            std::lock_guard lock(done->mutex);
            done->done = true;
        }
        done->ran.notify_all();
    });
    std::unique_lock lock(done->mutex);
    // Waits on m_clock until the marker task has run or `timeout` seconds have passed, and returns
    // whether it ran.
    return m_clock->waitUntil(lock, done->ran, m_clock->now() + timeout, {},
                              [&] { return done->done; });
}

void SettingsStore::reportDropped(const std::optional<TollivaneError>& error)
{
    if (!error) {
        return;
    }
    ErrorSink sink;
    {
        std::lock_guard lock(m_lock);
        sink = m_errorSink;
        // Without a sink each distinct detail and errno pair is printed once; with a sink every
        // error is passed on.
        if (!sink && !m_reportedErrors.emplace(error->detail(), error->errorNumber()).second) {
            return;
        }
    }
    // The sink is called outside the lock.
    if (sink) {
        sink(*error);
        return;
    }
    // Callers are never told; this line lets a user find out why settings do
    // not stick. Error texts name files and calls, never secrets.
    std::cerr << "Tollivane: settings not saved: " << error->what() << std::endl;
}

void SettingsStore::setBeforeWrite(std::function<void()> hook)
{
    std::lock_guard lock(m_lock);
    m_beforeWrite = std::move(hook);
}

void SettingsStore::setErrorSink(ErrorSink sink)
{
    std::lock_guard lock(m_lock);
    m_errorSink = std::move(sink);
}

int SettingsStore::passwordGeneration()
{
    std::lock_guard lock(m_lock);
    return m_passwordGeneration;
}

}  // namespace kit
