/*
 * Tests how a session's two direction keys come about. SessionKeys derives clientToHost and
 * hostToClient from two 32-byte inputs with a fixed info string, and transcript hashes the
 * Challenge and Hello payloads to 32 bytes. Each EphemeralKey combines its own secret with the
 * peer's SPKI and the transcript. Both ends reach the same keys only for the same exchange, and
 * every malformed peer key in the table is refused with one error phrase.
 */
#include <string>

#include <gtest/gtest.h>

#include "kit/Crypto/EphemeralKey.hpp"
#include "kit/Crypto/SessionKeys.hpp"
#include "kit/Util/TollivaneError.hpp"

#include "tests/kit/Crypto/CryptoTestUtil.hpp"

namespace kit {
namespace {

using test::counting;
using test::fromHex;
using test::toHex;

TEST(SessionKeysTest, HkdfMatchesIndependentVector)
{
    EXPECT_EQ(std::string(SessionKeys::info().begin(), SessionKeys::info().end()),
              "Awfkmwzxg pkykpmz n8");
    const SessionKeys keys(counting(0x00, 32), counting(0x20, 32));
    EXPECT_EQ(toHex(keys.clientToHost.bytes()),
              "1b755e6b9f71a32022a591db0739e755b97f22ea5da54cb6cdcf2f42ad5e84dc");
    EXPECT_EQ(toHex(keys.hostToClient.bytes()),
              "7d68ecd9926453a0b29b78e9af63c9c8c08e38e675d27b7329a761efd1ece339");
}

TEST(SessionKeysTest, BothSidesAgreeOnTheSameExchangeOnly)
{
    const EphemeralKey host;
    const EphemeralKey viewer;
    const Bytes hostPublic = host.publicKeySPKI();
    ASSERT_EQ(hostPublic.size(), 91u);
    // 40 bytes 0x01 to 0x28 followed by the 91-byte host SPKI, 131 bytes in all.
    const Bytes challenge = test::concat(counting(1, 40), hostPublic);
    const Bytes hello = test::concat(fromHex("0200"), viewer.publicKeySPKI());

    const Bytes transcript = SessionKeys::transcript(challenge, hello);
    ASSERT_EQ(transcript.size(), 32u);
    const SessionKeys atHost = host.sessionKeys(viewer.publicKeySPKI(), transcript);
    const SessionKeys atViewer = viewer.sessionKeys(hostPublic, transcript);
    EXPECT_EQ(atHost.clientToHost, atViewer.clientToHost);
    EXPECT_EQ(atHost.hostToClient, atViewer.hostToClient);
    // The two directions must get distinct keys from the same exchange.
    EXPECT_FALSE(atHost.clientToHost == atHost.hostToClient);

    // Swapped payloads, or one changed signature byte at the end of the
    // Challenge, give another transcript and other keys.
    Bytes changed = challenge;
    changed.back() ^= 1;
    for (const Bytes& other :
         {SessionKeys::transcript(hello, challenge), SessionKeys::transcript(changed, hello)}) {
        EXPECT_NE(other, transcript);
        const SessionKeys keys = host.sessionKeys(viewer.publicKeySPKI(), other);
        EXPECT_FALSE(keys.clientToHost == atHost.clientToHost);
        EXPECT_FALSE(keys.hostToClient == atHost.hostToClient);
    }
}

TEST(SessionKeysTest, BadPeerKeysAreRefusedWithOnePhrase)
{
    const EphemeralKey own;
    const Bytes good = EphemeralKey().publicKeySPKI();
    Bytes offCurve = good;
    offCurve.back() ^= 0x01;
    const Bytes infinity = fromHex("3019301306072a8648ce3d020106082a8648ce3d03010703020000");

    struct Case
    {
        const char* name;
        Bytes spki;
    };
    const Case cases[] = {
        {"empty", {}},
        {"90 bytes", Bytes(good.begin(), good.end() - 1)},
        {"trailing byte", test::concat(good, fromHex("00"))},
        {"point off the curve", offCurve},
        {"P-384 key", test::foreignSpki("EC", "P-384")},
        {"RSA key", test::foreignSpki("RSA", nullptr)},
        {"raw point without SPKI", Bytes(good.end() - 65, good.end())},
        {"point at infinity", infinity},
        {"compressed point", test::compressedSpki(good)},
        {"hybrid point", test::hybridSpki(good)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            // A zero transcript is enough here: every case must fail on the peer key alone.
            own.sessionKeys(c.spki, Bytes(32));
            ADD_FAILURE() << "accepted";
        } catch (const TollivaneError& e) {
            EXPECT_EQ(e.kind(), TollivaneError::Kind::protocolViolation);
            EXPECT_EQ(e.detail(), "not a valid P-256 key");
        }
    }
}

}  // namespace
}  // namespace kit
