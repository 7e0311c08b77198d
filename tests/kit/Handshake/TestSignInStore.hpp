/*
 * Serves the sign-in a SignInStore for tests. Settings, the password salt, the trusted viewer set
 * with their names, and host pins live in memory under one mutex. The identity, the password key,
 * trust tokens and host tokens go through a FileSecretStore on secrets.json. Setter methods let a
 * test change what the sign-in sees between steps: incoming access, permission asking, the
 * password, the host identity and a viewer's trust. The file store is always called without
 * m_mutex held. Reads that need both, such as passwordMaterial and trustToken, consult the
 * in-memory state first and then the file.
 */
#pragma once

// Header-only: the sign-in tests and the interop tool share it.

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "kit/Crypto/AuthProof.hpp"
#include "kit/Crypto/HostIdentity.hpp"
#include "kit/Crypto/SecureRandom.hpp"
#include "kit/Handshake/SignInStore.hpp"
#include "kit/Store/FileSecretStore.hpp"
#include "kit/Util/TollivaneError.hpp"

namespace kit::test {

// The sign-in's view of a settings store for tests: the settings it reads
// live in memory, the secrets ("identity", "passwordKey", "trust.<id>",
// "host.<id>") in a real secrets file in the given folder.
class TestSignInStore final : public SignInStore
{
public:
    // Only deviceId and displayName are set here; every other SignInSettings field keeps its
    // default until a setter changes it.
    TestSignInStore(const std::filesystem::path& folder, std::string deviceId,
                    std::string displayName)
        : m_secrets(folder / "secrets.json")
    {
        m_settings.deviceId = std::move(deviceId);
        m_settings.displayName = std::move(displayName);
    }

    // Calls made through this reference bypass m_trusted, m_salt and m_mutex.
    FileSecretStore& secrets() { return m_secrets; }

    void setAllowIncoming(bool allow)
    {
        std::lock_guard lock(m_mutex);
        m_settings.allowIncoming = allow;
    }
    void setAskPermission(bool ask)
    {
        std::lock_guard lock(m_mutex);
        m_settings.askPermission = ask;
    }
    // An empty password removes it.
    void setPassword(const std::string& password)
    {
        std::optional<Bytes> salt;
        std::optional<Bytes> key;
        if (!password.empty()) {
            // A fresh 16-byte random salt each time. Only the key derived from it is written to
            // the file; the salt itself stays in memory.
            salt = secureRandomBytes(16);
            key = AuthProof::passwordKey(password, *salt);
        }
        // With an empty password, key is still nullopt here and salt stays nullopt below, so
        // passwordMaterial then falls back to its no-password answer.
        m_secrets.set("passwordKey", key);
        std::lock_guard lock(m_mutex);
        m_salt = salt;
    }
    // The host gets a new identity, as after a reinstall.
    void replaceIdentity()
    {
        // Overwrites the stored entry, so the next identity() call returns this one instead of
        // generating.
        m_secrets.set("identity", HostIdentity::generate().rawRepresentation());
    }
    void removeTrust(const std::string& viewerId)
    {
        m_secrets.set("trust." + viewerId, std::nullopt);
        std::lock_guard lock(m_mutex);
        // Clears the token and the in-memory membership, so isTrusted and trustToken both report
        // the viewer as unknown afterwards.
        m_trusted.erase(viewerId);
    }

    SignInSettings settings() override
    {
        std::lock_guard lock(m_mutex);
        return m_settings;
    }

    HostIdentity identity() override
    {
        // The first call on a folder with no identity generates one and saves it, so later calls,
        // and later stores on the same folder, return the same identity.
        if (const std::optional<Bytes> raw = m_secrets.get("identity")) {
            return HostIdentity::fromRaw(*raw);
        }
        HostIdentity made = HostIdentity::generate();
        m_secrets.set("identity", made.rawRepresentation());
        return made;
    }

    PasswordMaterial passwordMaterial() override
    {
        std::optional<Bytes> salt;
        {
            std::lock_guard lock(m_mutex);
            salt = m_salt;
        }
        if (!salt) {
            // With no password set, the answer is a zero salt of the same 16-byte length
            // setPassword uses, and no key.
            return {Bytes(16, 0), std::nullopt};
        }
        // The key is read from the file on every call, so a change made through secrets() shows up
        // here.
        return {*salt, m_secrets.get("passwordKey")};
    }

    bool isTrusted(const std::string& viewerId) override
    {
        std::lock_guard lock(m_mutex);
        return m_trusted.count(viewerId) != 0;
    }

    std::optional<Bytes> trustToken(const std::string& viewerId) override
    {
        // The in-memory set gates the file lookup. A token left in secrets.json for a viewer not
        // in m_trusted, for example by another store on the same folder, is not returned, because
        // m_trusted starts empty.
        if (!isTrusted(viewerId)) {
            return std::nullopt;
        }
        return m_secrets.get("trust." + viewerId);
    }

    Bytes issueTrust(const std::string& viewerId, const std::string& name) override
    {
        // Issuing again for the same viewer replaces both the token and the stored name.
        Bytes token = secureRandomBytes(32);
        m_secrets.set("trust." + viewerId, token);
        std::lock_guard lock(m_mutex);
        m_trusted.insert(viewerId);
        m_trustedNames[viewerId] = name;
        return token;
    }

    std::optional<Bytes> hostToken(const std::string& hostId) override
    {
        // A TollivaneError from the secrets file is reported as no token rather than failing the
        // sign-in.
        try {
            return m_secrets.get("host." + hostId);
        } catch (const TollivaneError&) {
            return std::nullopt;
        }
    }

    void setHostToken(const std::optional<Bytes>& token, const std::string& hostId) override
    {
        try {
            // A TollivaneError while writing is swallowed, so the token may simply not be stored.
            m_secrets.set("host." + hostId, token);
        } catch (const TollivaneError&) {
        }
    }

    std::optional<std::string> pinnedHost(const std::string& hostId) override
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_pins.find(hostId);
        // Pins are only in memory and start empty for each store.
        return it == m_pins.end() ? std::nullopt : std::optional<std::string>(it->second);
    }

    void pinHost(const std::string& hostId, const std::string& identity) override
    {
        std::lock_guard lock(m_mutex);
        m_pins[hostId] = identity;
    }

    std::string trustedName(const std::string& viewerId)
    {
        std::lock_guard lock(m_mutex);
        // operator[] inserts an empty name for a viewer never issued trust and returns it.
        return m_trustedNames[viewerId];
    }

private:
    FileSecretStore m_secrets;
    // One lock covers all the in-memory fields below; m_secrets is outside it.
    std::mutex m_mutex;
    SignInSettings m_settings;                          // Guarded by m_mutex.
    std::optional<Bytes> m_salt;                        // Guarded by m_mutex.
    std::set<std::string> m_trusted;                    // Guarded by m_mutex.
    std::map<std::string, std::string> m_trustedNames;  // Guarded by m_mutex.
    std::map<std::string, std::string> m_pins;          // Guarded by m_mutex.
};

}  // namespace kit::test
