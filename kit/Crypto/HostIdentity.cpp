/*
 * Creates, imports, exports and uses a host's P-256 signing key through OpenSSL. New keys are
 * normalised so that y is the smaller of y and p - y, by negating the scalar and rebuilding the
 * key through fromRaw. fromRaw range-checks the 32-byte scalar, derives the public point itself
 * and assembles a full key pair from parameters. Signing converts OpenSSL's DER signature to a
 * fixed 64-byte r-then-s form, and verify turns that form back into DER before checking it. The
 * fingerprint is computed from the SPKI bytes exactly as given.
 */
#include "kit/Crypto/HostIdentity.hpp"

#include <array>
#include <memory>
#include <span>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>

#include "kit/Util/TollivaneError.hpp"

namespace kit {

using crypto_detail::Deleter;
using crypto_detail::fatal;
using crypto_detail::notNull;
using crypto_detail::PKeyCtxPtr;
using crypto_detail::PKeyPtr;
using crypto_detail::require;

namespace {

// A P-256 scalar is 32 bytes and a raw signature is two such halves; fromRaw, scalarBytes and
// verify all insist on these exact sizes.
constexpr std::size_t kScalarSize = 32;
constexpr std::size_t kSignatureSize = 64;

using BnPtr = std::unique_ptr<BIGNUM, Deleter<BN_clear_free>>;
using BnCtxPtr = std::unique_ptr<BN_CTX, Deleter<BN_CTX_free>>;
using GroupPtr = std::unique_ptr<EC_GROUP, Deleter<EC_GROUP_free>>;
using PointPtr = std::unique_ptr<EC_POINT, Deleter<EC_POINT_free>>;
using EcdsaSigPtr = std::unique_ptr<ECDSA_SIG, Deleter<ECDSA_SIG_free>>;
using ParamsPtr = std::unique_ptr<OSSL_PARAM, Deleter<OSSL_PARAM_free>>;
using ParamBldPtr = std::unique_ptr<OSSL_PARAM_BLD, Deleter<OSSL_PARAM_BLD_free>>;

// Returns the error rather than throwing it, so callers write "throw invalidKey()"; clearing the
// queue first keeps a failed OpenSSL call from leaving errors for unrelated later calls.
TollivaneError invalidKey()
{
    ERR_clear_error();
    return TollivaneError::protocolViolation("not a valid P-256 key");
}

// The key's public point, uncompressed, from the scalar: OpenSSL does not
// derive it when a key is built from its private part alone.
Bytes publicPoint(const EC_GROUP* group, const BIGNUM* d)
{
    BnCtxPtr bnCtx(notNull(BN_CTX_new(), "BN_CTX_new"));
    PointPtr point(notNull(EC_POINT_new(group), "EC_POINT_new"));
    require(EC_POINT_mul(group, point.get(), d, nullptr, nullptr, bnCtx.get()), "EC_POINT_mul");
    // 65 bytes: the 0x04 uncompressed marker, then 32 bytes of x and 32 bytes of y; any other
    // written length stops the process.
    Bytes out(65);
    if (EC_POINT_point2oct(group, point.get(), POINT_CONVERSION_UNCOMPRESSED, out.data(),
                           out.size(), bnCtx.get()) != out.size()) {
        fatal("EC_POINT_point2oct");
    }
    return out;
}

BnPtr privateScalar(const EVP_PKEY* key)
{
    BIGNUM* d = nullptr;
    // Fails, and so stops the process, if the key carries no private part.
    require(EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_PRIV_KEY, &d), "EVP_PKEY_get_bn_param");
    // OpenSSL gives the scalar in an ordinary BIGNUM; BN_clear_free wipes it.
    return BnPtr(d);
}

void scalarBytes(const BIGNUM* d, std::span<std::uint8_t> out)
{
    // BN_bn2binpad pads on the left with zeros, so a scalar whose top byte is zero still fills all
    // 32 bytes; it returns -1 when d does not fit in 32 bytes.
    if (out.size() != kScalarSize || BN_bn2binpad(d, out.data(), static_cast<int>(out.size())) !=
                                         static_cast<int>(kScalarSize)) {
        fatal("BN_bn2binpad");
    }
}

}  // namespace

HostIdentity::HostIdentity(PKeyPtr key) : m_key(std::move(key)) {}

HostIdentity HostIdentity::generate()
{
    // Keep only keys whose y is the smaller of y and p - y, so that the public
    // key could also be given by x alone. Negating d (n - d) negates the point
    // (y becomes p - y), which turns any other key into one of these.
    HostIdentity key(crypto_detail::generateP256());
    // The uncompressed point ends the SPKI, so its last 32 bytes are y, big-endian.
    const Bytes spki = key.publicKeySPKI();
    GroupPtr group(
        notNull(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1), "EC_GROUP_new_by_curve_name"));
    BnCtxPtr bnCtx(notNull(BN_CTX_new(), "BN_CTX_new"));
    BnPtr p(notNull(BN_new(), "BN_new"));
    // Only the field prime p is needed; the curve coefficients a and b are skipped by passing
    // null.
    require(EC_GROUP_get_curve(group.get(), p.get(), nullptr, nullptr, bnCtx.get()),
            "EC_GROUP_get_curve");
    BnPtr y(notNull(BN_bin2bn(spki.data() + spki.size() - 32, 32, nullptr), "BN_bin2bn"));
    BnPtr otherY(notNull(BN_new(), "BN_new"));
    require(BN_sub(otherY.get(), p.get(), y.get()), "BN_sub");
    // Compares y with p - y; for example, with p = 7, y = 2 is kept (5 is larger) while y = 5
    // leads to negating the scalar.
    if (BN_cmp(y.get(), otherY.get()) <= 0) {
        return key;
    }
    BnPtr d = privateScalar(key.m_key.get());
    // Replaces d in place with n - d; because 1 <= d < n, the result also lies in 1 ... n - 1, so
    // fromRaw accepts it.
    require(BN_sub(d.get(), EC_GROUP_get0_order(group.get()), d.get()), "BN_sub");
    // The 32 bytes of the negated scalar are wiped when generate returns, whichever way it leaves.
    crypto_detail::WipedArray<kScalarSize> negated;
    scalarBytes(d.get(), negated.bytes);
    // fromRaw rebuilds the key from the negated scalar and derives its point again, so the
    // returned key's y is p - y of the first key.
    return fromRaw(negated.bytes);
}

HostIdentity HostIdentity::fromRaw(ByteView raw)
{
    if (raw.size() != kScalarSize) {
        throw invalidKey();
    }
    // A secure BIGNUM keeps d, and the copy pushed into the parameters below, on OpenSSL's secure
    // heap.
    BnPtr d(notNull(BN_secure_new(), "BN_secure_new"));
    if (BN_bin2bn(raw.data(), static_cast<int>(raw.size()), d.get()) == nullptr) {
        fatal("BN_bin2bn");
    }
    GroupPtr group(
        notNull(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1), "EC_GROUP_new_by_curve_name"));
    // 32 bytes can encode values from 0 up to 2^256 - 1, above the group order n, so both zero and
    // anything at or past n are refused here.
    if (BN_is_zero(d.get()) || BN_cmp(d.get(), EC_GROUP_get0_order(group.get())) >= 0) {
        throw invalidKey();
    }
    // Pushed with d below as the public key, so the EVP key is a complete key pair that can also
    // export its SPKI.
    const Bytes point = publicPoint(group.get(), d.get());

    ParamBldPtr build(notNull(OSSL_PARAM_BLD_new(), "OSSL_PARAM_BLD_new"));
    // A length of 0 makes OpenSSL take the string's own length.
    require(
        OSSL_PARAM_BLD_push_utf8_string(build.get(), OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0),
        "OSSL_PARAM_BLD_push_utf8_string");
    require(OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_PRIV_KEY, d.get()),
            "OSSL_PARAM_BLD_push_BN");
    require(OSSL_PARAM_BLD_push_octet_string(build.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(),
                                             point.size()),
            "OSSL_PARAM_BLD_push_octet_string");
    // d was made secure, so its copy in the parameters lands in the block that
    // OSSL_PARAM_free wipes.
    ParamsPtr params(notNull(OSSL_PARAM_BLD_to_param(build.get()), "OSSL_PARAM_BLD_to_param"));

    PKeyCtxPtr ctx(
        notNull(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr), "EVP_PKEY_CTX_new_from_name"));
    require(EVP_PKEY_fromdata_init(ctx.get()), "EVP_PKEY_fromdata_init");
    EVP_PKEY* key = nullptr;
    // EVP_PKEY_KEYPAIR imports both the private scalar and the public point from the parameters.
    require(EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_KEYPAIR, params.get()),
            "EVP_PKEY_fromdata");
    return HostIdentity(PKeyPtr(key));
}

Bytes HostIdentity::rawRepresentation() const
{
    Bytes out(kScalarSize);
    // The scalar is written into out; the temporary BIGNUM holding it is wiped and freed as soon
    // as the statement ends.
    scalarBytes(privateScalar(m_key.get()).get(), out);
    return out;
}

Bytes HostIdentity::publicKeySPKI() const { return crypto_detail::publicKeySpki(m_key.get()); }

Bytes HostIdentity::sign(ByteView data) const
{
    crypto_detail::MdCtxPtr ctx(notNull(EVP_MD_CTX_new(), "EVP_MD_CTX_new"));
    // The "SHA256" digest makes OpenSSL hash `data` itself, so callers pass the message, never a
    // digest.
    require(
        EVP_DigestSignInit_ex(ctx.get(), nullptr, "SHA256", nullptr, nullptr, m_key.get(), nullptr),
        "EVP_DigestSignInit_ex");
    std::size_t derSize = 0;
    // A first call with a null buffer reports the largest DER size; the second call writes the
    // signature and sets derSize to its actual length, which can be shorter.
    require(EVP_DigestSign(ctx.get(), nullptr, &derSize, data.data(), data.size()),
            "EVP_DigestSign");
    Bytes der(derSize);
    require(EVP_DigestSign(ctx.get(), der.data(), &derSize, data.data(), data.size()),
            "EVP_DigestSign");
    const unsigned char* cursor = der.data();
    // Only the first derSize bytes are parsed, so any unused bytes at the end of der never matter.
    EcdsaSigPtr sig(
        notNull(d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(derSize)), "d2i_ECDSA_SIG"));
    Bytes out(kSignatureSize);
    // DER drops leading zero bytes of r and s; padding each to 32 bytes gives the fixed 64-byte
    // form, so an r of 31 significant bytes gets one leading zero.
    if (BN_bn2binpad(ECDSA_SIG_get0_r(sig.get()), out.data(), 32) != 32 ||
        BN_bn2binpad(ECDSA_SIG_get0_s(sig.get()), out.data() + 32, 32) != 32) {
        fatal("BN_bn2binpad");
    }
    return out;
}

bool HostIdentity::verify(ByteView publicKeySPKI, ByteView data, ByteView signature) noexcept
{
    try {
        // Sizes are checked before any parsing, so malformed lengths never reach OpenSSL.
        if (signature.size() != kSignatureSize) {
            return false;
        }
        // parseP256Spki answers null for anything but the exact 91-byte uncompressed P-256 form.
        PKeyPtr key = crypto_detail::parseP256Spki(publicKeySPKI);
        if (!key) {
            return false;
        }
        EcdsaSigPtr sig(ECDSA_SIG_new());
        BnPtr r(BN_bin2bn(signature.data(), 32, nullptr));
        BnPtr s(BN_bin2bn(signature.data() + 32, 32, nullptr));
        // ECDSA_SIG_set0 takes ownership only when it returns 1; on any failure r and s are still
        // freed by their own pointers.
        if (!sig || !r || !s || ECDSA_SIG_set0(sig.get(), r.get(), s.get()) != 1) {
            ERR_clear_error();
            return false;
        }
        // The signature owns r and s now.
        (void)r.release();
        (void)s.release();
        unsigned char* der = nullptr;
        // EVP_DigestVerify expects a DER signature, so the raw r and s are encoded back;
        // i2d_ECDSA_SIG allocates der with OpenSSL's allocator.
        const int derSize = i2d_ECDSA_SIG(sig.get(), &der);
        if (derSize <= 0) {
            ERR_clear_error();
            return false;
        }
        // Frees the OpenSSL-allocated DER buffer however the function is left.
        std::unique_ptr<unsigned char, void (*)(unsigned char*)> derOwner(
            der, [](unsigned char* p) { OPENSSL_free(p); });
        crypto_detail::MdCtxPtr ctx(EVP_MD_CTX_new());
        if (!ctx || EVP_DigestVerifyInit_ex(ctx.get(), nullptr, "SHA256", nullptr, nullptr,
                                            key.get(), nullptr) != 1) {
            ERR_clear_error();
            return false;
        }
        const bool valid = EVP_DigestVerify(ctx.get(), der, static_cast<std::size_t>(derSize),
                                            data.data(), data.size()) == 1;
        // The queue is cleared after a failed check as well as after a passing one.
        ERR_clear_error();
        return valid;
    } catch (...) {
        // Only allocation can throw here; an unprovable signature is false.
        return false;
    }
}

// Builds 20 hexadecimal digits from the first 10 digest bytes, with a "-" before bytes 2, 4, 6 and
// 8, so a digest starting AB CD EF 01 gives "ABCD-EF01-...", 24 characters in all.
std::string HostIdentity::fingerprint(ByteView publicKeySPKI)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    const Bytes digest = crypto_detail::sha256({publicKeySPKI});
    std::string text;
    text.reserve(24);
    for (std::size_t i = 0; i < 10; ++i) {
        if (i != 0 && i % 2 == 0) {
            text += '-';
        }
        // The high nibble goes first, then the low one, so byte 0x3A becomes "3A".
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 0xf];
    }
    return text;
}

}  // namespace kit
