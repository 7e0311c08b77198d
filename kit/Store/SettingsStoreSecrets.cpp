// The sign-in secrets of SettingsStore: identity, password and trust tokens.

#include <algorithm>

#include <openssl/crypto.h>

#include "kit/Crypto/AuthProof.hpp"
#include "kit/Crypto/SecureRandom.hpp"
#include "kit/Store/SettingsDate.hpp"
#include "kit/Store/SettingsStore.hpp"

namespace kit {
namespace {

// Fixed names under which the identity and the password key are kept in m_secrets; trust and host
// tokens use the prefixed names built below.
constexpr const char* kIdentitySecret = "identity";
constexpr const char* kPasswordKeySecret = "passwordKey";
// A stored salt of any other length counts as no password, both in passwordMaterial and in
// hasPassword.
constexpr std::size_t kSaltSize = 16;
constexpr std::size_t kTokenSize = 32;
// A failed read of the password key is not retried by hasPassword() sooner.
constexpr double kPasswordRetrySeconds = 60;

// Per-viewer secret name: viewer "abc" gives "trust.abc". hostSecret gives "host." names, so the
// two kinds never collide.
std::string trustSecret(const std::string& viewerId) { return "trust." + viewerId; }

std::string hostSecret(const std::string& hostId) { return "host." + hostId; }

// Overwrites the bytes in place through OPENSSL_cleanse, which the compiler may not drop. The size
// is left as it was.
void wipe(Bytes& bytes) { OPENSSL_cleanse(bytes.data(), bytes.size()); }

// What a host announces and sends when no password is set.
SettingsStore::PasswordMaterial noPassword() { return {Bytes(kSaltSize, 0), std::nullopt}; }

// A key of the wrong length counts as no password, so a key handed out with its salt is always
// AuthProof::kKeySize bytes long.
SettingsStore::PasswordMaterial material(const Bytes& salt, const Bytes& key)
{
    if (key.size() != AuthProof::kKeySize) {
        return noPassword();
    }
    return {salt, key};
}

}  // namespace

// Gives nullopt both when the secret is absent and when it does not parse, so identity() makes a
// new one. The raw bytes are wiped either way. Errors from the store read itself propagate.
std::optional<HostIdentity> SettingsStore::storedIdentity()
{
    std::optional<Bytes> raw = m_secrets->get(kIdentitySecret);
    if (!raw) {
        return std::nullopt;
    }
    std::optional<HostIdentity> identity;
    try {
        identity = HostIdentity::fromRaw(*raw);
    } catch (const TollivaneError&) {
        // A damaged key is replaced by a new one.
    }
    wipe(*raw);
    return identity;
}

// Double-checked: a quick look at the cache under m_lock, then m_identityReading lets one thread
// at a time reach the store. The cache is looked at again because a thread that held that lock may
// have filled it meanwhile.
HostIdentity SettingsStore::identity()
{
    {
        std::lock_guard lock(m_lock);
        if (m_cachedIdentity) {
            return *m_cachedIdentity;
        }
    }
    std::lock_guard reading(m_identityReading);
    {
        std::lock_guard lock(m_lock);
        if (m_cachedIdentity) {
            return *m_cachedIdentity;
        }
    }
    std::optional<HostIdentity> identity = storedIdentity();
    if (!identity) {
        // Under the lock file every process looks again before making one, so
        // processes starting together end with the same identity.
        guarded([&] {
            identity = storedIdentity();
            if (!identity) {
                HostIdentity made = HostIdentity::generate();
                Bytes raw = made.rawRepresentation();
                try {
                    // If storing fails, the raw key is wiped before the error propagates, and
                    // nothing is cached.
                    m_secrets->set(kIdentitySecret, raw);
                } catch (...) {
                    wipe(raw);
                    throw;
                }
                wipe(raw);
                identity = made;
            }
        });
    }
    std::lock_guard lock(m_lock);
    m_cachedIdentity = identity;
    return *identity;
}

// m_passwordGeneration is raised by setPassword. A read begun under one generation and file stamp
// is thrown away if either differs at the end, so a key read during a password change is never
// cached against the wrong salt. It also returns early when another thread has already cached a
// result.
SettingsStore::KeyRead SettingsStore::readPasswordKey(int generation)
{
    std::optional<FileStamp> stamp;
    {
        std::lock_guard lock(m_lock);
        reloadIfChangedLocked();
        if (m_passwordGeneration != generation || m_cachedPasswordKey) {
            return {};
        }
        stamp = m_diskStamp;
    }

    std::optional<Bytes> key;
    try {
        // The failure time is recorded only if no password change came in between. This lets
        // hasPassword answer from the salt without retrying the store.
        key = m_secrets->get(kPasswordKeySecret);
    } catch (const TollivaneError&) {
        std::lock_guard lock(m_lock);
        if (m_passwordGeneration == generation) {
            m_passwordReadFailedAt = m_clock->now();
        }
        throw;
    }

    // The shared lock keeps a setPassword of another process from being
    // between its salt and its key while this read is judged.
    const UniqueFd lockFile = m_persist ? lockSettingsFile(LOCK_SH) : UniqueFd();
    std::lock_guard lock(m_lock);
    reloadIfChangedLocked();
    if (m_passwordGeneration != generation || m_diskStamp != stamp) {
        if (key) {
            wipe(*key);
        }
        return {};
    }
    // The result is cached only when the shared lock was obtained, or when nothing persists. An
    // absent key is cached too, as a known "none".
    if (!m_persist || lockFile) {
        m_cachedPasswordKey = CachedKey(key);
        m_passwordReadFailedAt.reset();
    }
    if (!key) {
        return {KeyRead::Outcome::none, {}};
    }
    return {KeyRead::Outcome::key, std::move(*key)};
}

SettingsStore::PasswordMaterial SettingsStore::passwordMaterial()
{
    // Takes a snapshot of salt, cache and generation under m_lock, then reads outside it. A stale
    // read starts over with a fresh snapshot. A missing or wrong-size salt means no password,
    // whatever key is stored.
    for (;;) {
        std::optional<Bytes> salt;
        CachedKey cached;
        int generation = 0;
        {
            std::lock_guard lock(m_lock);
            reloadIfChangedLocked();
            salt = m_current.passwordSalt;
            cached = m_cachedPasswordKey;
            generation = m_passwordGeneration;
        }
        if (!salt || salt->size() != kSaltSize) {
            return noPassword();
        }
        if (cached) {
            return *cached ? material(*salt, **cached) : noPassword();
        }
        KeyRead read;
        {
            // Serialises reads. A second waiting caller finds the cache filled, gets an empty
            // result and loops round to use the cache.
            std::lock_guard reading(m_passwordReading);
            read = readPasswordKey(generation);
        }
        switch (read.outcome) {
            case KeyRead::Outcome::stale:
                continue;
            case KeyRead::Outcome::none:
                return noPassword();
            case KeyRead::Outcome::key:
                return material(*salt, read.key);
        }
    }
}

// Example: if a read failed at t=100, a call at t=130 returns true from the salt alone, while a
// call at t=170 reads again.
bool SettingsStore::hasPassword()
{
    {
        std::lock_guard lock(m_lock);
        reloadIfChangedLocked();
        const auto& salt = m_current.passwordSalt;
        if (!salt || salt->size() != kSaltSize) {
            return false;
        }
        if (m_cachedPasswordKey) {
            return *m_cachedPasswordKey && (*m_cachedPasswordKey)->size() == AuthProof::kKeySize;
        }
        if (m_passwordReadFailedAt &&
            m_clock->now() - *m_passwordReadFailedAt < kPasswordRetrySeconds) {
            return true;
        }
    }
    try {
        // passwordMaterial can throw when the secret store read fails.
        return passwordMaterial().key.has_value();
    } catch (const TollivaneError&) {
        // The salt answers. Read under m_lock taken afresh here: settings()
        // would take it a second time.
        std::lock_guard lock(m_lock);
        reloadIfChangedLocked();
        return withWaitingLocked().passwordSalt.has_value();
    }
}

void SettingsStore::setPassword(const std::optional<std::string>& password)
{
    std::optional<Bytes> salt;
    std::optional<Bytes> key;
    // An absent or empty password leaves both salt and key as nullopt, and both are saved that
    // way.
    if (password && !password->empty()) {
        salt = secureRandomBytes(kSaltSize);
        key = AuthProof::passwordKey(*password, *salt);
    }
    // The key is wiped on every way out, a failed save or secret write too.
    struct WipeOnExit
    {
        std::optional<Bytes>& key;
        ~WipeOnExit()
        {
            if (key) {
                wipe(*key);
            }
        }
    } wipeKey{key};
    const auto setSalt = [&salt](Settings& s) { s.passwordSalt = salt; };

    guarded([&] {
        std::optional<Bytes> previousSalt;
        // The salt is saved first. Only if that save succeeds are the new key cached and the
        // generation raised, so that in-flight reads are discarded. The salt in place before is
        // kept for rolling back.
        const auto first = save(setSalt, [&](const Settings& before, const Settings&,
                                             const std::optional<TollivaneError>& error) {
            previousSalt = before.passwordSalt;
            if (!error) {
                m_cachedPasswordKey = CachedKey(key);
                ++m_passwordGeneration;
                m_passwordReadFailedAt.reset();
            }
        });
        if (first) {
            throw *first;
        }

        try {
            m_secrets->set(kPasswordKeySecret, key);
        } catch (const TollivaneError&) {
            const auto rollBack = [&previousSalt](Settings& s) { s.passwordSalt = previousSalt; };
            const auto settle = [&](const Settings&, const Settings&,
                                    const std::optional<TollivaneError>& error) {
                if (error) {
                    m_current.passwordSalt = previousSalt;
                }
                m_cachedPasswordKey.reset();
                ++m_passwordGeneration;
                m_passwordReadFailedAt.reset();
            };
            // The rollback is tried twice, and the second result goes to reportDropped. In both
            // cases settle clears the cache and raises the generation, so the next read goes to
            // the store. Then the store error is rethrown.
            if (const auto error = save(rollBack, settle)) {
                reportDropped(save(rollBack, settle));
            }
            throw;
        }

        // The salt may have been replaced from disk meanwhile: write it again.
        const auto second = save(setSalt, [&](const Settings&, const Settings&,
                                              const std::optional<TollivaneError>& error) {
            if (error) {
                m_current.passwordSalt = salt;
            }
            m_cachedPasswordKey = CachedKey(key);
        });
        reportDropped(second);
    });
}

bool SettingsStore::isTrusted(const std::string& viewerId)
{
    // Reads a copy of the trusted list and matches by id.
    const auto trusted = settings().trusted;
    return std::any_of(trusted.begin(), trusted.end(),
                       [&](const TrustedDevice& device) { return device.id == viewerId; });
}

std::optional<Bytes> SettingsStore::trustToken(const std::string& viewerId)
{
    // A token is only returned for a viewer still in the list, so a token left behind in the store
    // grants nothing.
    if (!isTrusted(viewerId)) {
        return std::nullopt;
    }
    return m_secrets->get(trustSecret(viewerId));
}

Bytes SettingsStore::issueTrust(const std::string& viewerId, const std::string& name)
{
    // The token is stored before the list is saved. Any earlier entry with the same id is
    // replaced, so reissuing leaves one entry, with the new name and date.
    Bytes token = secureRandomBytes(kTokenSize);
    m_secrets->set(trustSecret(viewerId), token);
    const double added = SettingsDate::now();
    const auto error = guarded([&] {
        return save([&](Settings& s) {
            std::erase_if(s.trusted, [&](const TrustedDevice& d) { return d.id == viewerId; });
            s.trusted.push_back(TrustedDevice{viewerId, name, added});
        });
    });
    if (error) {
        // The token stays stored, but a viewer missing from the list is
        // never let in by it.
        wipe(token);
        throw *error;
    }
    return token;
}

void SettingsStore::removeTrust(const std::string& viewerId)
{
    // A failure to remove the secret is ignored. The list entry is still removed, and trustToken
    // then refuses that viewer.
    try {
        m_secrets->set(trustSecret(viewerId), std::nullopt);
    } catch (const TollivaneError&) {
    }
    update([&](Settings& s) {
        std::erase_if(s.trusted, [&](const TrustedDevice& d) { return d.id == viewerId; });
    });
}

std::optional<Bytes> SettingsStore::hostToken(const std::string& hostId)
{
    // Any store error reads as no token.
    try {
        return m_secrets->get(hostSecret(hostId));
    } catch (const TollivaneError&) {
        return std::nullopt;
    }
}

void SettingsStore::setHostToken(const std::optional<Bytes>& token, const std::string& hostId)
{
    try {
        m_secrets->set(hostSecret(hostId), token);
    } catch (const TollivaneError&) {
    }
}

bool SettingsStore::hasHostToken(const std::string& hostId)
{
    try {
        return m_secrets->contains(hostSecret(hostId));
    } catch (const TollivaneError&) {
        return false;
    }
}

std::optional<std::string> SettingsStore::pinnedHost(const std::string& hostId)
{
    // Looks the id up in a copy of the settings map.
    const auto pinned = settings().pinnedHosts;
    const auto it = pinned.find(hostId);
    if (it == pinned.end()) {
        return std::nullopt;
    }
    return it->second;
}

void SettingsStore::pinHost(const std::string& hostId, const std::string& identityText)
{
    // Replaces any pin already held for this host.
    update([&](Settings& s) { s.pinnedHosts[hostId] = identityText; });
}

}  // namespace kit
