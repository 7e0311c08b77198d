/*
 * Derives a 32-byte key from a password with PBKDF2-HMAC-SHA256 and computes or checks an
 * HMAC-SHA256 proof over a sign-in transcript and client id. The proof is keyed with either a
 * password key from passwordKey or some other key. verify recomputes the proof through proof and
 * compares it in full. OpenSSL failures go through require, notNull or fatal.
 */
#include "kit/Crypto/AuthProof.hpp"

#include <array>
#include <limits>
#include <memory>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include "kit/Crypto/OpenSsl.hpp"

namespace kit {

using crypto_detail::Deleter;
using crypto_detail::fatal;
using crypto_detail::notNull;
using crypto_detail::require;

namespace {

using MacPtr = std::unique_ptr<EVP_MAC, Deleter<EVP_MAC_free>>;
using MacCtxPtr = std::unique_ptr<EVP_MAC_CTX, Deleter<EVP_MAC_CTX_free>>;

}  // namespace

Bytes AuthProof::passwordKey(std::string_view password, ByteView salt)
{
    // PKCS5_PBKDF2_HMAC takes int lengths, so sizes above INT_MAX go to fatal rather than being
    // cut short by the casts below.
    if (password.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()) ||
        salt.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        fatal("PKCS5_PBKDF2_HMAC size");
    }
    Bytes key(kKeySize);
    require(PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                              static_cast<int>(salt.size()), static_cast<int>(kIterations),
                              EVP_sha256(), static_cast<int>(key.size()), key.data()),
            "PKCS5_PBKDF2_HMAC");
    return key;
}

Bytes AuthProof::proof(ByteView key, ByteView transcript, std::string_view clientId)
{
    MacPtr mac(notNull(EVP_MAC_fetch(nullptr, OSSL_MAC_NAME_HMAC, nullptr), "EVP_MAC_fetch"));
    MacCtxPtr ctx(notNull(EVP_MAC_CTX_new(mac.get()), "EVP_MAC_CTX_new"));
    // HMAC pads a short key with zero bytes, so an empty key is the same key
    // as one zero byte; OpenSSL refuses a zero-length key outright.
    static constexpr std::uint8_t kZero = 0;
    const ByteView macKey = key.empty() ? ByteView(&kZero, 1) : key;
    // A mutable char array because OSSL_PARAM_construct_utf8_string takes a non-const pointer; the
    // size 0 lets OpenSSL take the length from the string itself.
    char digest[] = "SHA256";
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_end(),
    };
    require(EVP_MAC_init(ctx.get(), macKey.data(), macKey.size(), params), "EVP_MAC_init");
    require(EVP_MAC_update(ctx.get(), transcript.data(), transcript.size()), "EVP_MAC_update");
    // The client id follows the transcript with no separator or length prefix, so the tag covers
    // only their plain concatenation.
    require(EVP_MAC_update(ctx.get(), reinterpret_cast<const unsigned char*>(clientId.data()),
                           clientId.size()),
            "EVP_MAC_update");
    Bytes tag(kProofSize);
    std::size_t length = 0;
    require(EVP_MAC_final(ctx.get(), tag.data(), &length, tag.size()), "EVP_MAC_final");
    // SHA-256 gives 32 bytes, which matches kProofSize; any other length is treated as a library
    // failure.
    if (length != kProofSize) {
        fatal("EVP_MAC_final");
    }
    return tag;
}

bool AuthProof::verify(std::optional<ByteView> key, ByteView transcript, std::string_view clientId,
                       ByteView proofBytes) noexcept
{
    // The size check comes first so the loop below never reads past proofBytes, and an absent key
    // is refused without computing anything.
    if (!key || proofBytes.size() != kProofSize) {
        return false;
    }
    try {
        const Bytes expected = proof(*key, transcript, clientId);
        // Every byte is looked at, whatever the first difference, so the time
        // taken says nothing about how much of a guessed proof was right.
        std::uint8_t difference = 0;
        for (std::size_t i = 0; i < kProofSize; ++i) {
            difference = static_cast<std::uint8_t>(difference | (expected[i] ^ proofBytes[i]));
        }
        return difference == 0;
    } catch (...) {
        return false;
    }
}

}  // namespace kit
