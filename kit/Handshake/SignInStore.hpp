#pragma once

#include <optional>
#include <string>

#include "kit/Crypto/HostIdentity.hpp"
#include "kit/Util/Bytes.hpp"

namespace kit {

// What the sign-ins need of the settings store: this device's names and
// host policy, the host's identity and password material, the trust tokens a
// host issues, and the pins and tokens a viewer keeps. The settings store
// provides it for the whole process; every operation may be called from any
// thread and may block on the secret store.
class SignInStore
{
public:
    // The part of the settings a sign-in reads, as they are now.
    struct SignInSettings
    {
        std::string deviceId;
        std::string displayName;
        bool allowIncoming = true;
        bool askPermission = true;
    };

    // The Challenge salt and the password key. Without a password the salt is
    // sixteen zero bytes and there is no key.
    struct PasswordMaterial
    {
        Bytes salt;
        std::optional<Bytes> key;
    };

    virtual ~SignInStore() = default;

    virtual SignInSettings settings() = 0;

    // Host side. identity() makes and stores an identity when none is stored;
    // both throw the secret store's error.
    virtual HostIdentity identity() = 0;
    virtual PasswordMaterial passwordMaterial() = 0;
    virtual bool isTrusted(const std::string& viewerId) = 0;
    // The token issued to a trusted viewer, or nothing (also for a viewer not
    // trusted). Throws the secret store's error.
    virtual std::optional<Bytes> trustToken(const std::string& viewerId) = 0;
    // A new 32-byte token for the viewer, replacing any earlier one, and the
    // viewer in the trusted list. Throws the store's error.
    virtual Bytes issueTrust(const std::string& viewerId, const std::string& name) = 0;

    // Viewer side; none of these fails (secret store errors give nothing or
    // are dropped).
    virtual std::optional<Bytes> hostToken(const std::string& hostId) = 0;
    // Nothing deletes the token.
    virtual void setHostToken(const std::optional<Bytes>& token, const std::string& hostId) = 0;
    // The pinned identity text (standard base64 of the DER public key).
    virtual std::optional<std::string> pinnedHost(const std::string& hostId) = 0;
    virtual void pinHost(const std::string& hostId, const std::string& identity) = 0;
};

}  // namespace kit
