#pragma once

#include "kit/Crypto/OpenSsl.hpp"
#include "kit/Crypto/SessionKeys.hpp"
#include "kit/Util/Bytes.hpp"

namespace kit {

// A throw-away P-256 key-agreement key: one per connection and side, never
// stored, never reused. Copies share the same immutable key.
class EphemeralKey
{
public:
    // A new random key. Stops the process if no random key can be made.
    EphemeralKey();

    // The public key as DER SubjectPublicKeyInfo (91 bytes).
    Bytes publicKeySPKI() const;

    // ECDH with the peer's public key (DER SubjectPublicKeyInfo), then the
    // session keys over the shared secret and the transcript. A peer key that
    // is not a P-256 point in that form throws
    // TollivaneError::protocolViolation "not a valid P-256 key".
    SessionKeys sessionKeys(ByteView peerPublicKeySPKI, ByteView transcript) const;

private:
    crypto_detail::SharedPKey m_key;
};

}  // namespace kit
