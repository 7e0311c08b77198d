/*
 * Tests the sign-in records Challenge, Hello, AuthRequest and AuthResult. It covers the size
 * limits on their blobs and proofs, and how much of a Challenge its signature covers. It also
 * covers truncation and byte-exact re-encoding. decodeError gives each case one string to compare:
 * the violation phrase, or empty when decoding succeeds.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Messages/AuthRequest.hpp"
#include "kit/Messages/AuthResult.hpp"
#include "kit/Messages/Challenge.hpp"
#include "kit/Messages/Hello.hpp"
#include "kit/Util/TollivaneError.hpp"
#include "kit/Wire/WireMessage.hpp"

namespace kit {
namespace {

// The phrase of the protocol violation that decoding throws, or "" when it
// decodes.
template <WireMessage M>
std::string decodeError(ByteView payload)
{
    try {
        decodePayload<M>(payload);
    } catch (const TollivaneError& e) {
        EXPECT_EQ(e.kind(), TollivaneError::Kind::protocolViolation);
        return e.detail();
    }
    // The empty result stands for success, so table rows with "" expect the payload to decode.
    return "";
}

Challenge sampleChallenge()
{
    Challenge c;
    c.hostId = "0123456789abcdef0123456789abcdef";
    c.hostName = "Büro";
    for (std::size_t i = 0; i < c.nonce.size(); ++i) {
        c.nonce[i] = static_cast<std::uint8_t>(i + 1);
        c.salt[i] = static_cast<std::uint8_t>(0xA0 + i);
    }
    // Turns on two flag bits taken from proto.
    c.flags = proto::kFlagHasPassword | proto::kFlagAskAllowed;
    c.ephemeralPublicKey = Bytes(91, 0x04);
    c.identityPublicKey = Bytes(91, 0x05);
    // A 64-byte signature; the signed-length tests below depend on this size.
    c.signature = Bytes(64, 0x5A);
    return c;
}

// A Challenge written by hand, with the three blobs at the given sizes.
Bytes challengePayload(std::size_t ephemeral, std::size_t identity, std::size_t signature)
{
    // Writes the fields in wire order: u16 version, two strings, 16 nonce bytes, the flags byte,
    // 16 salt bytes and three blobs. The blobs' sizes alone are varied.
    WireWriter w;
    w.u16(2);
    w.str("id");
    w.str("name");
    w.raw(Bytes(16, 1));
    w.u8(0);
    w.raw(Bytes(16, 2));
    w.blob(Bytes(ephemeral, 3));
    w.blob(Bytes(identity, 4));
    w.blob(Bytes(signature, 5));
    return std::move(w).bytes();
}

TEST(Challenge, BlobLimits)
{
    const struct
    {
        const char* name;
        std::size_t ephemeral, identity, signature;
        const char* error;
    } cases[] = {
        {"all at their limits", 512, 512, 256, ""},
        {"signature 257", 91, 91, 257, "field too large"},
        {"ephemeral key 513", 513, 91, 64, "field too large"},
        {"identity key 513", 91, 513, 64, "field too large"},
        {"empty blobs", 0, 0, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeError<Challenge>(challengePayload(c.ephemeral, c.identity, c.signature)),
                  c.error);
    }
}

TEST(Challenge, SignedLengthCoversEverythingBeforeTheSignature)
{
    const Challenge c = sampleChallenge();
    const Bytes payload = payloadOf(c);
    WireReader reader(payload);
    const Challenge::Parsed parsed = Challenge::parse(reader);
    EXPECT_EQ(parsed.challenge, c);
    // 66 is the signature blob, a 2-byte length plus 64 bytes. The signature is last, so
    // everything before it is signed.
    EXPECT_EQ(parsed.signedLength, payload.size() - 66);
    // signedBytes must give exactly the bytes before the signature blob.
    EXPECT_EQ(c.signedBytes(), Bytes(payload.begin(), payload.end() - 66));
}

TEST(Challenge, SignedLengthCountsFromWhereTheReaderStarts)
{
    Bytes payload{0xEE, 0xEE, 0xEE};
    const Bytes body = payloadOf(sampleChallenge());
    payload.insert(payload.end(), body.begin(), body.end());
    // The reader starts at offset 3, and signedLength leaves out the three 0xEE bytes before it.
    WireReader reader(payload, 3);
    EXPECT_EQ(Challenge::parse(reader).signedLength, body.size() - 66);
}

TEST(Challenge, EveryCutShortPayloadIsTruncated)
{
    const Bytes payload = payloadOf(sampleChallenge());
    // Every prefix, the empty one included, must report truncation, not a size or string-length
    // error.
    for (std::size_t n = 0; n < payload.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(decodeError<Challenge>(ByteView(payload).first(n)), "truncated message");
    }
}

TEST(Challenge, ReencodingGivesTheReceivedBytes)
{
    const Bytes payload = challengePayload(91, 91, 64);
    // A hand-written payload decoded and re-encoded must give back the same bytes, which a
    // signature check over received bytes relies on.
    EXPECT_EQ(payloadOf(decodePayload<Challenge>(payload)), payload);
}

TEST(Hello, RoundTripAndKeyLimit)
{
    // The public key may be 512 bytes but not 513, and a single byte cannot hold the u16 version.
    const Hello hello{2, Bytes(512, 7)};
    EXPECT_EQ(decodePayload<Hello>(payloadOf(hello)), hello);
    const Bytes tooLong = payloadOf(Hello{2, Bytes(513, 7)});
    EXPECT_EQ(decodeError<Hello>(tooLong), "field too large");
    EXPECT_EQ(decodeError<Hello>(Bytes{0x02}), "truncated message");
}

TEST(AuthRequest, ProofLimits)
{
    const struct
    {
        const char* name;
        std::size_t password, token;
        const char* error;
    } cases[] = {
        {"both empty", 0, 0, ""},
        {"both 64", 64, 64, ""},
        {"password proof 65", 65, 0, "field too large"},
        {"token proof 65", 32, 65, "field too large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both proofs are limited to 64 bytes each; only the payloads that decode are also
        // compared field by field.
        const AuthRequest request{"id", "Computer", "user", Bytes(c.password, 1), Bytes(c.token, 2),
                                  true};
        const Bytes payload = payloadOf(request);
        EXPECT_EQ(decodeError<AuthRequest>(payload), c.error);
        // An expected error of "" means the row must decode.
        if (*c.error == '\0') {
            EXPECT_EQ(decodePayload<AuthRequest>(payload), request);
        }
    }
    // The remember flag is the last byte; without it the request is cut short.
    Bytes payload = payloadOf(AuthRequest{"id", "n", "u", {}, {}, false});
    payload.pop_back();
    EXPECT_EQ(decodeError<AuthRequest>(payload), "truncated message");
}

TEST(AuthResult, CodesAndLimits)
{
    EXPECT_EQ(decodeError<AuthResult>(Bytes{}), "truncated message");

    // Code byte 7, an empty string and a zero two-byte blob length: an unknown code still decodes,
    // but authCode() finds no match.
    const AuthResult unknown = decodePayload<AuthResult>(Bytes{7, 0, 0, 0});
    EXPECT_EQ(unknown.code, 7);
    EXPECT_FALSE(unknown.authCode());

    const AuthResult ok{0, "Welcome", Bytes(64, 9)};
    EXPECT_EQ(decodePayload<AuthResult>(payloadOf(ok)), ok);
    EXPECT_EQ(ok.authCode(), AuthCode::ok);
    // A token one byte over 64 is rejected.
    EXPECT_EQ(decodeError<AuthResult>(payloadOf(AuthResult{1, "", Bytes(65, 9)})),
              "field too large");
}

}  // namespace
}  // namespace kit
