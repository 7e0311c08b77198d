#pragma once

#include <optional>
#include <string>

#include "kit/Util/Bytes.hpp"

namespace kit {

// Named byte-string secrets: the host's identity key, the password key and
// trust tokens. Implementations are shared by the whole process and may be
// called from any thread; every call blocks and every failure is
// TollivaneError::io. Secret values are never logged or shown.
class SecretStore
{
public:
    virtual ~SecretStore() = default;

    // The secret, or nothing when there is none.
    virtual std::optional<Bytes> get(const std::string& name) = 0;
    // Stores `value` under `name`, replacing any earlier one; nothing removes
    // the secret (removing a missing one is no error). A failed call leaves
    // the old secret in place.
    virtual void set(const std::string& name, const std::optional<Bytes>& value) = 0;
    // Whether a secret of that name exists.
    virtual bool contains(const std::string& name) { return get(name).has_value(); }
};

}  // namespace kit
