/*
 * Tests P-256 host keys: a 32-byte private scalar yields a 91-byte SubjectPublicKeyInfo, and it
 * signs data as a 64-byte r||s pair that verify checks against that SPKI. A separate fingerprint
 * call turns any SPKI bytes into a short text. fromRaw and rawRepresentation round-trip the
 * scalar, and generate draws new keys whose y is the smaller root. Every malformed scalar meets a
 * protocolViolation error, and every bad signature or key gets a plain false from verify. The
 * helpers below build scalars and the DER form of a signature for the refusal tables.
 */
#include <cctype>
#include <string>

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/ec.h>

#include "kit/Crypto/HostIdentity.hpp"
#include "kit/Util/TollivaneError.hpp"

#include "tests/kit/Crypto/CryptoTestUtil.hpp"

namespace kit {
namespace {

using test::fromHex;
using test::toHex;

// Hex of the group order n used by the scalar cases below; its last byte is 0x51, so changing that
// byte by one never carries.
const char* const kOrderHex = "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551";

// A 32-byte big-endian scalar whose value is last, e.g. scalar(1) is 31 zero bytes then 0x01.
Bytes scalar(std::uint8_t last)
{
    Bytes d(32);
    d.back() = last;
    return d;
}

// r||s re-encoded as the DER signature that OpenSSL itself would produce.
Bytes derOf(const Bytes& raw)
{
    // Splits the 64-byte raw signature at byte 32 into r and s and lets i2d_ECDSA_SIG write the
    // DER SEQUENCE, so the test can show verify refuses that encoding even though the numbers are
    // right.
    ECDSA_SIG* sig = ECDSA_SIG_new();
    ECDSA_SIG_set0(sig, BN_bin2bn(raw.data(), 32, nullptr),
                   BN_bin2bn(raw.data() + 32, 32, nullptr));
    unsigned char* der = nullptr;
    const int size = i2d_ECDSA_SIG(sig, &der);
    Bytes out(der, der + size);
    OPENSSL_free(der);
    ECDSA_SIG_free(sig);
    return out;
}

TEST(HostIdentityTest, ScalarOneIsTheGenerator)
{
    const HostIdentity one = HostIdentity::fromRaw(scalar(1));
    const Bytes spki = one.publicKeySPKI();
    // 91 bytes: a 27-byte header ending in the 0x04 uncompressed-point prefix, then 32 bytes of x
    // and 32 of y; for scalar 1 the point is the curve generator.
    ASSERT_EQ(spki.size(), 91u);
    EXPECT_EQ(toHex(spki),
              "3059301306072a8648ce3d020106082a8648ce3d03010703420004"
              "6b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296"
              "4fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f5");
    EXPECT_EQ(HostIdentity::fingerprint(spki), "5CD2-52FB-0CE8-9324-36FA");
    EXPECT_EQ(one.rawRepresentation(), scalar(1));
}

TEST(HostIdentityTest, RawFormRoundTripsAndSignaturesVerify)
{
    const HostIdentity key = HostIdentity::generate();
    const Bytes raw = key.rawRepresentation();
    ASSERT_EQ(raw.size(), 32u);
    const HostIdentity again = HostIdentity::fromRaw(raw);
    EXPECT_EQ(again.publicKeySPKI(), key.publicKeySPKI());

    const Bytes data = fromHex("0200 0a 6162");
    const Bytes signature = again.sign(data);
    ASSERT_EQ(signature.size(), 64u);
    EXPECT_TRUE(HostIdentity::verify(key.publicKeySPKI(), data, signature));
    // ECDSA draws a fresh nonce per signature; both verify.
    EXPECT_TRUE(HostIdentity::verify(key.publicKeySPKI(), data, key.sign(data)));
    // A copy shares the key.
    const HostIdentity copy = key;
    EXPECT_TRUE(HostIdentity::verify(key.publicKeySPKI(), {}, copy.sign({})));
}

TEST(HostIdentityTest, NewKeysAreCompactlyRepresentable)
{
    // y must be the smaller root, y <= p - y. Half of all random keys are not;
    // 64 keys that all are show the choice is made, not left to chance.
    BIGNUM* p = BN_new();
    BN_hex2bn(&p, "ffffffff00000001000000000000000000000000ffffffffffffffffffffffff");
    for (int i = 0; i < 64; ++i) {
        SCOPED_TRACE(i);
        const HostIdentity key = HostIdentity::generate();
        const Bytes spki = key.publicKeySPKI();
        // y starts at byte 59 because the header takes bytes 0 to 26 and x takes bytes 27 to 58.
        BIGNUM* y = BN_bin2bn(spki.data() + 59, 32, nullptr);
        BIGNUM* otherY = BN_new();
        BN_sub(otherY, p, y);
        EXPECT_LE(BN_cmp(y, otherY), 0);
        BN_free(y);
        BN_free(otherY);
        EXPECT_TRUE(HostIdentity::verify(spki, spki, key.sign(spki)));
    }
    BN_free(p);
}

TEST(HostIdentityTest, FromRawRefusesWhatIsNotAScalar)
{
    Bytes orderMinusOne = fromHex(kOrderHex);
    // 0x51 becomes 0x50, so the value is n - 1, the largest scalar fromRaw must accept.
    orderMinusOne.back() -= 1;
    EXPECT_NO_THROW(HostIdentity::fromRaw(orderMinusOne));

    Bytes orderPlusOne = fromHex(kOrderHex);
    orderPlusOne.back() += 1;
    struct Case
    {
        const char* name;
        Bytes raw;
    };
    const Case cases[] = {
        {"31 bytes", Bytes(31, 1)},
        {"33 bytes", test::concat(fromHex("00"), scalar(1))},
        {"empty", {}},
        {"scalar 0", scalar(0)},
        {"scalar n", fromHex(kOrderHex)},
        {"scalar n + 1", orderPlusOne},
        {"all ones", Bytes(32, 0xff)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            HostIdentity::fromRaw(c.raw);
            ADD_FAILURE() << "accepted";
        } catch (const TollivaneError& e) {
            EXPECT_EQ(e.kind(), TollivaneError::Kind::protocolViolation);
            EXPECT_EQ(e.detail(), "not a valid P-256 key");
        }
    }
}

TEST(HostIdentityTest, VerifyAnswersFalseForEveryBadInput)
{
    const HostIdentity key = HostIdentity::generate();
    const Bytes spki = key.publicKeySPKI();
    const Bytes data = fromHex("00112233445566778899");
    const Bytes signature = key.sign(data);
    ASSERT_TRUE(HostIdentity::verify(spki, data, signature));

    Bytes flippedData = data;
    flippedData[3] ^= 0x10;
    Bytes flippedSignature = signature;
    // Byte 40 lies in s, the second 32-byte half of the raw signature.
    flippedSignature[40] ^= 0x01;
    Bytes zeroS = signature;
    // Setting all of s to zero keeps the length at 64 but puts s outside the range 1 to n - 1.
    std::fill(zeroS.begin() + 32, zeroS.end(), 0);
    Bytes offCurve = spki;
    // Flipping the low bit of y moves the point off the curve while the SPKI stays 91 bytes.
    offCurve.back() ^= 0x01;

    struct Case
    {
        const char* name;
        Bytes spki;
        Bytes data;
        Bytes signature;
    };
    const Case cases[] = {
        {"63-byte signature", spki, data, Bytes(signature.begin(), signature.end() - 1)},
        {"65-byte signature", spki, data, test::concat(signature, fromHex("00"))},
        {"DER signature", spki, data, derOf(signature)},
        {"empty signature", spki, data, {}},
        {"s = 0", spki, data, zeroS},
        {"flipped signature bit", spki, data, flippedSignature},
        {"flipped data bit", spki, flippedData, signature},
        {"other key", HostIdentity::generate().publicKeySPKI(), data, signature},
        {"P-384 key", test::foreignSpki("EC", "P-384"), data, signature},
        {"RSA key", test::foreignSpki("RSA", nullptr), data, signature},
        {"SPKI with trailing byte", test::concat(spki, fromHex("00")), data, signature},
        {"90-byte SPKI", Bytes(spki.begin(), spki.end() - 1), data, signature},
        {"point off the curve", offCurve, data, signature},
        {"empty SPKI", {}, data, signature},
        {"compressed SPKI of the key", test::compressedSpki(spki), data, signature},
        {"hybrid SPKI of the key", test::hybridSpki(spki), data, signature},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(HostIdentity::verify(c.spki, c.data, c.signature));
    }
}

TEST(HostIdentityTest, FingerprintHashesTheBytesAsGiven)
{
    const Bytes spki = HostIdentity::generate().publicKeySPKI();
    const std::string text = HostIdentity::fingerprint(spki);
    // Five groups of four hex digits joined by four dashes give 24 characters; the dashes sit at
    // indexes 4, 9, 14 and 19, where i % 5 == 4.
    ASSERT_EQ(text.size(), 24u);
    for (std::size_t i = 0; i < text.size(); ++i) {
        SCOPED_TRACE(i);
        if (i % 5 == 4) {
            EXPECT_EQ(text[i], '-');
        } else {
            EXPECT_TRUE(std::isdigit(text[i]) || (text[i] >= 'A' && text[i] <= 'F'));
        }
    }
    EXPECT_EQ(HostIdentity::fingerprint(spki), text);
    // Any bytes at all, not only keys: no re-encoding happens.
    EXPECT_EQ(HostIdentity::fingerprint({}), "E3B0-C442-98FC-1C14-9AFB");
    // One extra byte changes the fingerprint, so nothing is trimmed or parsed before hashing.
    EXPECT_NE(HostIdentity::fingerprint(test::concat(spki, fromHex("00"))), text);
}

}  // namespace
}  // namespace kit
