#pragma once

#include <string>

namespace kit {

// A new or changed host identity put to the user.
struct IdentityQuestion
{
    std::string hostName;  // the host's cleaned name
    // The fingerprint of the pinned identity: empty on first contact, "?"
    // when the pinned text is not valid base64.
    std::string oldFingerprint;
    std::string newFingerprint;  // of the identity the host presents now

    bool firstContact() const { return oldFingerprint.empty(); }

    friend bool operator==(const IdentityQuestion&, const IdentityQuestion&) = default;
};

}  // namespace kit
