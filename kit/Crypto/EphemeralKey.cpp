/*
 * Holds a freshly generated P-256 key pair, gives out its public half in SPKI form, and turns ECDH
 * with a peer's key plus the transcript into session keys.
 */
#include "kit/Crypto/EphemeralKey.hpp"

#include <array>

#include <openssl/crypto.h>
#include <openssl/err.h>

#include "kit/Util/TollivaneError.hpp"

namespace kit {

using crypto_detail::PKeyCtxPtr;

EphemeralKey::EphemeralKey() : m_key(crypto_detail::generateP256()) {}

Bytes EphemeralKey::publicKeySPKI() const { return crypto_detail::publicKeySpki(m_key.get()); }

SessionKeys EphemeralKey::sessionKeys(ByteView peerPublicKeySPKI, ByteView transcript) const
{
    // Each rejection clears OpenSSL's error queue, so no leftover errors reach later calls, and is
    // reported as a protocol violation.
    const auto invalid = [] {
        ERR_clear_error();
        return TollivaneError::protocolViolation("not a valid P-256 key");
    };
    crypto_detail::PKeyPtr peer = crypto_detail::parseP256Spki(peerPublicKeySPKI);
    if (!peer) {
        throw invalid();
    }
    PKeyCtxPtr ctx(crypto_detail::notNull(EVP_PKEY_CTX_new_from_pkey(nullptr, m_key.get(), nullptr),
                                          "EVP_PKEY_CTX_new_from_pkey"));
    crypto_detail::require(EVP_PKEY_derive_init(ctx.get()), "EVP_PKEY_derive_init");
    if (EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) != 1) {
        throw invalid();
    }
    crypto_detail::WipedArray<32> secret;
    std::size_t length = secret.bytes.size();
    // P-256 ECDH gives a 32-byte shared secret; a failed derivation or any other length is refused
    // like a bad key.
    if (EVP_PKEY_derive(ctx.get(), secret.bytes.data(), &length) != 1 ||
        length != secret.bytes.size()) {
        throw invalid();
    }
    return {secret.bytes, transcript};
}

}  // namespace kit
