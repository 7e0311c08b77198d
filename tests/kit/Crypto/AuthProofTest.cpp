/*
 * Checks the password-derived key and the proof computed over a transcript and client id against
 * fixed vectors. It then checks that verify accepts only the proof made from the same key,
 * transcript and id, and answers false when any of them changes. passwordKey feeds proof, and
 * verify recomputes proof and compares, so each test builds on the one before.
 */
#include <optional>

#include <gtest/gtest.h>

#include "kit/Crypto/AuthProof.hpp"

#include "tests/kit/Crypto/CryptoTestUtil.hpp"

namespace kit {
namespace {

using test::counting;
using test::toHex;

const char* const kClientId = "0123456789abcdef0123456789abcdef";

TEST(AuthProofTest, PasswordKeyAndProofMatchIndependentVectors)
{
    const Bytes key = AuthProof::passwordKey("correct horse", counting(0x00, 16));
    EXPECT_EQ(toHex(key), "2d0c770399689ba6bacbe7a11014f5a2f5d5925fcabee9324c8b49e639f2c46c");
    // A different 16-byte salt, starting at 0x01 instead of 0x00, must give a different key for
    // the same password.
    EXPECT_NE(AuthProof::passwordKey("correct horse", counting(0x01, 16)), key);

    const Bytes proof = AuthProof::proof(key, counting(0x20, 32), kClientId);
    EXPECT_EQ(toHex(proof), "85dc900a95f0ce966d87b2a1da8e073ddbbc9d286c914422c57715256be88e76");
}

TEST(AuthProofTest, VerifyAcceptsOnlyTheExactProof)
{
    const Bytes key = counting(0x40, 32);
    const Bytes transcript = counting(0x20, 32);
    const Bytes proof = AuthProof::proof(key, transcript, kClientId);
    ASSERT_EQ(proof.size(), 32u);
    EXPECT_TRUE(AuthProof::verify(ByteView(key), transcript, kClientId, proof));

    Bytes flippedLast = proof;
    // Toggles the top bit of the final byte, so the proof keeps its 32-byte length and only its
    // content differs.
    flippedLast.back() ^= 0x80;
    struct Case
    {
        const char* name;
        // An absent key is std::nullopt, and verify must answer false for it rather than accept
        // anything.
        std::optional<ByteView> key;
        Bytes transcript;
        std::string clientId;
        Bytes proof;
    };
    const Case cases[] = {
        {"absent key", std::nullopt, transcript, kClientId, proof},
        {"31-byte proof", key, transcript, kClientId, Bytes(proof.begin(), proof.end() - 1)},
        {"33-byte proof", key, transcript, kClientId, test::concat(proof, Bytes(1))},
        {"empty proof", key, transcript, kClientId, {}},
        {"last bit flipped", key, transcript, kClientId, flippedLast},
        {"other client id", key, transcript, "0123456789abcdef0123456789abcdee", proof},
        {"other transcript", key, counting(0x21, 32), kClientId, proof},
        {"other key", ByteView(transcript), transcript, kClientId, proof},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(AuthProof::verify(c.key, c.transcript, c.clientId, c.proof));
    }
}

TEST(AuthProofTest, EmptyKeyIsTheZeroPaddedHmacKey)
{
    // HMAC pads keys with zeros, so these name the same key.
    EXPECT_EQ(AuthProof::proof({}, counting(0, 32), kClientId),
              AuthProof::proof(Bytes(1), counting(0, 32), kClientId));
}

}  // namespace
}  // namespace kit
