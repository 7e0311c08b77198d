#pragma once

#include <string>

#include "kit/Store/SecretStore.hpp"

namespace kit {

// Secrets in the desktop keyring (the Secret Service, through libsecret): one
// item per secret with the attributes service = `service()` and account = the
// secret's name; the value lives only in the item's secret, never in an
// attribute or its label. Holds no state of its own; each call is one or two
// blocking D-Bus round trips. Failures are TollivaneError::io with the call
// "Keychain read" (get, contains), "Keychain delete" (set with nothing) or
// "Keychain" (set with a value) and an errno-style reason: ECONNREFUSED when
// no Secret Service answers, EACCES for a locked keyring or a refusal,
// ETIMEDOUT, ECANCELED, else EIO.
class KeychainSecretStore final : public SecretStore
{
public:
    explicit KeychainSecretStore(std::string service);

    std::optional<Bytes> get(const std::string& name) override;
    void set(const std::string& name, const std::optional<Bytes>& value) override;
    // Asks for the item without fetching its secret.
    bool contains(const std::string& name) override;

    const std::string& service() const { return m_service; }

private:
    const std::string m_service;
};

}  // namespace kit
