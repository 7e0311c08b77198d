#include "kit/Crypto/OpenSsl.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <openssl/err.h>
#include <openssl/x509.h>

namespace kit::crypto_detail {

void fatal(const char* what)
{
    std::fprintf(stderr, "tollivane: fatal cryptography failure in %s\n", what);
    std::abort();
}

PKeyPtr generateP256() { return PKeyPtr(notNull(EVP_EC_gen("P-256"), "EVP_EC_gen")); }

Bytes publicKeySpki(EVP_PKEY* key)
{
    int size = i2d_PUBKEY(key, nullptr);
    if (size <= 0) {
        fatal("i2d_PUBKEY");
    }
    Bytes out(static_cast<std::size_t>(size));
    unsigned char* cursor = out.data();
    if (i2d_PUBKEY(key, &cursor) != size) {
        fatal("i2d_PUBKEY");
    }
    return out;
}

PKeyPtr parseP256Spki(ByteView spki)
{
    // The one form a peer sends: the RFC 5480 encoding of an uncompressed
    // point on the named curve. Compressed, hybrid or explicit-parameter forms
    // of the same key are refused rather than normalised, so the bytes pinned
    // and fingerprinted are always the bytes that were checked.
    static constexpr std::array<std::uint8_t, 27> kPrefix = {
        0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01, 0x06,
        0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00, 0x04};
    if (spki.size() != kPrefix.size() + 64 ||
        !std::equal(kPrefix.begin(), kPrefix.end(), spki.begin())) {
        return nullptr;
    }
    // The decoder checks that the point lies on the curve.
    const unsigned char* cursor = spki.data();
    PKeyPtr key(d2i_PUBKEY(nullptr, &cursor, static_cast<long>(spki.size())));
    // Leave no parse error behind in the thread's queue for an unrelated call.
    ERR_clear_error();
    if (!key || cursor != spki.data() + spki.size() ||
        EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_EC) {
        return nullptr;
    }
    return key;
}

Bytes sha256(std::initializer_list<ByteView> parts)
{
    MdCtxPtr ctx(notNull(EVP_MD_CTX_new(), "EVP_MD_CTX_new"));
    require(EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr), "EVP_DigestInit_ex");
    for (ByteView part : parts) {
        require(EVP_DigestUpdate(ctx.get(), part.data(), part.size()), "EVP_DigestUpdate");
    }
    Bytes digest(32);
    unsigned int length = 0;
    require(EVP_DigestFinal_ex(ctx.get(), digest.data(), &length), "EVP_DigestFinal_ex");
    if (length != digest.size()) {
        fatal("EVP_DigestFinal_ex");
    }
    return digest;
}

}  // namespace kit::crypto_detail
