#include "kit/Crypto/OpenSsl.hpp"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <openssl/core_names.h>
#include <openssl/ec.h>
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
    if (spki.empty() || spki.size() > 0x7fffffff) {
        return nullptr;
    }
    const unsigned char* cursor = spki.data();
    PKeyPtr key(d2i_PUBKEY(nullptr, &cursor, static_cast<long>(spki.size())));
    // Leave no parse error behind in the thread's queue for an unrelated call.
    ERR_clear_error();
    if (!key || cursor != spki.data() + spki.size()) {
        return nullptr;
    }
    if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_EC) {
        return nullptr;
    }
    char group[32] = {};
    size_t groupLength = 0;
    if (EVP_PKEY_get_utf8_string_param(key.get(), OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group,
                                       &groupLength) != 1 ||
        std::string_view(group, groupLength) != "prime256v1") {
        ERR_clear_error();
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
