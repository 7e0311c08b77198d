// Links: kit::crypto
//
// Arbitrary bytes as a peer would send them: a record (five header bytes, then
// the body) opened by a keyed cipher, and a peer's public key for key agreement
// and signature checks. None of it may crash; failures are TollivaneErrors.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "kit/Crypto/EphemeralKey.hpp"
#include "kit/Crypto/FrameHeader.hpp"
#include "kit/Crypto/HostIdentity.hpp"
#include "kit/Crypto/RecordCipher.hpp"
#include "kit/Crypto/SymmetricKey.hpp"
#include "kit/Util/TollivaneError.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const kit::SymmetricKey key(std::array<std::uint8_t, 32>{1, 2, 3, 4, 5, 6, 7, 8});
    static const kit::EphemeralKey own;
    static const kit::HostIdentity identity = kit::HostIdentity::generate();

    const kit::ByteView input(data, size);

    // As a record: whatever the header says, the body is what is left.
    {
        const kit::ByteView header = input.first(std::min<std::size_t>(size, 5));
        const kit::ByteView body = input.subspan(header.size());
        kit::RecordCipher cipher(key);
        try {
            const kit::Bytes payload = cipher.open(header, body);
            // Only a forged tag could get here; it must be the whole body.
            if (payload.size() + kit::RecordCipher::kTagSize != body.size()) {
                __builtin_trap();
            }
        } catch (const kit::TollivaneError&) {
            if (cipher.counter() != 0) {
                __builtin_trap();
            }
        }
    }

    // As a peer's key.
    try {
        (void)own.sessionKeys(input, input.first(std::min<std::size_t>(size, 32)));
    } catch (const kit::TollivaneError&) {
    }
    const kit::ByteView tail = input.last(std::min<std::size_t>(size, 64));
    (void)kit::HostIdentity::verify(input, input, tail);
    (void)kit::HostIdentity::verify(identity.publicKeySPKI(), input, tail);
    (void)kit::HostIdentity::fingerprint(input);

    // As a stored identity.
    try {
        (void)kit::HostIdentity::fromRaw(input);
    } catch (const kit::TollivaneError&) {
    }
    return 0;
}
