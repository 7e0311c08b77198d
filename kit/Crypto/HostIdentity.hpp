#pragma once

#include <string>

#include "kit/Crypto/OpenSsl.hpp"
#include "kit/Util/Bytes.hpp"

namespace kit {

// A host's long-lived P-256 signing key. The host signs every Challenge with
// it; viewers check the signature against the public key carried in that
// Challenge, pin the key and show its fingerprint. Copies share the same
// immutable key; any thread may use one.
//
// Byte forms: the private key is the 32-byte big-endian scalar; the public key
// is the DER SubjectPublicKeyInfo of the uncompressed point (91 bytes); a
// signature is r then s, 32 big-endian bytes each (64 bytes, never DER).
class HostIdentity
{
public:
    // A new random key. Stops the process if no random key can be made.
    static HostIdentity generate();
    // From the raw scalar d. Throws TollivaneError::protocolViolation "not a
    // valid P-256 key" unless `raw` is exactly 32 bytes with 1 <= d < n.
    static HostIdentity fromRaw(ByteView raw);

    // The 32-byte raw scalar: the secret the settings store keeps.
    Bytes rawRepresentation() const;
    Bytes publicKeySPKI() const;
    // ECDSA P-256 over SHA-256 of `data`; the 64-byte raw signature.
    Bytes sign(ByteView data) const;

    // True only for a P-256 SubjectPublicKeyInfo with nothing after it, a
    // 64-byte raw signature, and a signature that holds for `data`. Every other
    // input answers false; never throws.
    static bool verify(ByteView publicKeySPKI, ByteView data, ByteView signature) noexcept;

    // The first 10 bytes of SHA-256 of the bytes as given, as five groups of
    // four upper-case hexadecimal digits joined by "-" (24 characters).
    static std::string fingerprint(ByteView publicKeySPKI);

private:
    explicit HostIdentity(crypto_detail::PKeyPtr key);

    crypto_detail::SharedPKey m_key;
};

}  // namespace kit
