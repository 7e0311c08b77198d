/*
 * Derives a connection's two directional AES-256 keys with HKDF-SHA256 from the ECDH shared
 * secret, using the transcript hash as salt and a fixed 20-byte info label. The transcript is
 * SHA-256 over the Challenge payload followed by the Hello payload, so both keys depend on the
 * exact exchange.
 */
#include "kit/Crypto/SessionKeys.hpp"

#include <array>
#include <memory>
#include <utility>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include "kit/Crypto/OpenSsl.hpp"

namespace kit {

using crypto_detail::Deleter;
using crypto_detail::notNull;
using crypto_detail::require;

namespace {

using KdfPtr = std::unique_ptr<EVP_KDF, Deleter<EVP_KDF_free>>;
using KdfCtxPtr = std::unique_ptr<EVP_KDF_CTX, Deleter<EVP_KDF_CTX_free>>;

// Fed to HKDF as info and returned by info(); both ends must use these exact 20 bytes or their
// keys differ.
constexpr std::array<std::uint8_t, 20> kInfo = {'A', 'w', 'f', 'k', 'm', 'w', 'z', 'x', 'g', ' ',
                                                'p', 'k', 'y', 'k', 'p', 'm', 'z', ' ', 'n', '8'};

std::pair<SymmetricKey, SymmetricKey> hkdf(ByteView secret, ByteView salt)
{
    KdfPtr kdf(notNull(EVP_KDF_fetch(nullptr, OSSL_KDF_NAME_HKDF, nullptr), "EVP_KDF_fetch"));
    KdfCtxPtr ctx(notNull(EVP_KDF_CTX_new(kdf.get()), "EVP_KDF_CTX_new"));
    // OSSL_PARAM wants non-const pointers; HKDF only reads them.
    auto* ikm = const_cast<std::uint8_t*>(secret.data());
    auto* saltBytes = const_cast<std::uint8_t*>(salt.data());
    auto* info = const_cast<std::uint8_t*>(kInfo.data());
    // A writable array, because the parameter constructor takes char*; a length of 0 makes OpenSSL
    // take the string's own length.
    char digest[] = "SHA256";
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, ikm, secret.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, saltBytes, salt.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, info, kInfo.size()),
        OSSL_PARAM_construct_end(),
    };
    // The 64 derived bytes are wiped when hkdf returns, after each half has been copied into its
    // SymmetricKey.
    crypto_detail::WipedArray<64> okm;
    require(EVP_KDF_derive(ctx.get(), okm.bytes.data(), okm.bytes.size(), params),
            "EVP_KDF_derive");
    return {SymmetricKey(ByteView(okm.bytes).first(32)),
            SymmetricKey(ByteView(okm.bytes).last(32))};
}

}  // namespace

// Delegates so that hkdf runs once and its pair of keys initialises both members through the
// private constructor.
SessionKeys::SessionKeys(ByteView sharedSecret, ByteView transcript)
    : SessionKeys(hkdf(sharedSecret, transcript))
{}

SessionKeys::SessionKeys(const std::pair<SymmetricKey, SymmetricKey>& keys)
    : clientToHost(keys.first), hostToClient(keys.second)
{}

ByteView SessionKeys::info() { return kInfo; }

Bytes SessionKeys::transcript(ByteView challengePayload, ByteView helloPayload)
{
    return crypto_detail::sha256({challengePayload, helloPayload});
}

}  // namespace kit
