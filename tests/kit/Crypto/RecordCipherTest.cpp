/*
 * Tests the framed record layer: FrameHeader::make writes a 5-byte header of a type byte and a
 * 4-byte little-endian length. RecordCipher seals a payload under that header into ciphertext plus
 * a 16-byte tag, using a nonce built from a per-direction counter. Each successful seal or open
 * advances the counter by one, so sender and receiver must handle records in the same order. A
 * failed open throws protocolViolation and leaves the counter where it was. The tests cover fixed
 * vectors, reordering, tampering, short bodies, in-place buffers and one-time keying of a
 * direction slot.
 */
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Crypto/FrameHeader.hpp"
#include "kit/Crypto/RecordCipher.hpp"
#include "kit/Crypto/SymmetricKey.hpp"
#include "kit/Util/TollivaneError.hpp"

#include "tests/kit/Crypto/CryptoTestUtil.hpp"

namespace kit {
namespace {

using test::fromHex;
using test::toHex;

// The clientToHost key of the HKDF vector.
SymmetricKey vectorKey()
{
    return SymmetricKey(
        fromHex("1b755e6b9f71a32022a591db0739e755b97f22ea5da54cb6cdcf2f42ad5e84dc"));
}

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Runs call and passes only if it throws a TollivaneError of kind protocolViolation whose detail
// is exactly phrase; returning normally or giving another detail is a failure.
void expectViolation(const std::function<void()>& call, const std::string& phrase)
{
    try {
        call();
        ADD_FAILURE() << "no error, expected " << phrase;
    } catch (const TollivaneError& e) {
        EXPECT_EQ(e.kind(), TollivaneError::Kind::protocolViolation);
        EXPECT_EQ(e.detail(), phrase);
    }
}

TEST(FrameHeaderTest, TypeThenLittleEndianLength)
{
    EXPECT_EQ(FrameHeader::kSize, 5u);
    EXPECT_EQ(toHex(FrameHeader::make(0x1d, 0)), "1d00000000");
    EXPECT_EQ(toHex(FrameHeader::make(0x08, 100)), "0864000000");
    EXPECT_EQ(toHex(FrameHeader::make(0xff, 0x01020304)), "ff04030201");
    EXPECT_EQ(toHex(FrameHeader::make(0x01, 0x7fffffff)), "01ffffff7f");
    // Lengths must fit in 0 to 0x7fffffff; -1 and 0x80000000 are each one step outside that range.
    EXPECT_THROW(FrameHeader::make(1, -1), std::out_of_range);
    EXPECT_THROW(FrameHeader::make(1, 0x80000000LL), std::out_of_range);
}

TEST(RecordCipherTest, NonceIsFourZeroBytesThenLittleEndianCounter)
{
    EXPECT_EQ(toHex(RecordCipher::nonce(0)), "000000000000000000000000");
    EXPECT_EQ(toHex(RecordCipher::nonce(1)), "000000000100000000000000");
    // The counter's low byte comes first after the four zero bytes: 0x0102030405060708 shows as 08
    // 07 ... 01.
    EXPECT_EQ(toHex(RecordCipher::nonce(0x0102030405060708ULL)), "000000000807060504030201");
}

TEST(RecordCipherTest, MatchesIndependentVectors)
{
    RecordCipher sealer(vectorKey());
    const auto h0 = FrameHeader::make(0x1d, 0);
    const Bytes body0 = sealer.seal(h0, {});
    // An empty payload seals to just the 16-byte tag.
    EXPECT_EQ(toHex(body0), "1f24c2305b373cf2c4df5c0c043fb158");

    const Bytes hello = bytesOf("hello");
    const auto h1 = FrameHeader::make(0x08, static_cast<std::int64_t>(hello.size()));
    EXPECT_EQ(toHex(h1), "0805000000");
    const Bytes body1 = sealer.seal(h1, hello);
    EXPECT_EQ(toHex(body1), "016c61d723daee96852d7dacfa1cbbdb74be853f86");
    EXPECT_EQ(sealer.counter(), 2u);

    RecordCipher opener(vectorKey());
    EXPECT_EQ(opener.open(h0, body0), Bytes{});
    EXPECT_EQ(opener.open(h1, body1), hello);
    EXPECT_EQ(opener.counter(), 2u);
}

TEST(RecordCipherTest, SameKeyOpensOnlyInTheSameOrder)
{
    RecordCipher sealer(vectorKey());
    const Bytes payload(100, 0xab);
    const auto header = FrameHeader::make(7, 100);
    const Bytes first = sealer.seal(header, payload);
    const Bytes second = sealer.seal(header, payload);
    // 100 payload bytes plus the 16-byte tag; the second seal uses nonce 1, so the same payload
    // gives different bytes.
    EXPECT_EQ(first.size(), 116u);
    EXPECT_NE(first, second);

    RecordCipher outOfOrder(vectorKey());
    expectViolation([&] { outOfOrder.open(header, second); }, "message failed authentication");
    // second was sealed with nonce 1 but this opener is at nonce 0, so authentication fails and
    // the count stays 0.
    EXPECT_EQ(outOfOrder.counter(), 0u);

    RecordCipher inOrder(vectorKey());
    EXPECT_EQ(inOrder.open(header, first), payload);
    // A repeated record fails: the receiver has moved on to nonce 1.
    expectViolation([&] { inOrder.open(header, first); }, "message failed authentication");
    EXPECT_EQ(inOrder.open(header, second), payload);
}

TEST(RecordCipherTest, AnyChangedByteFailsAndLeavesTheCounter)
{
    const Bytes payload = bytesOf("a payload of some length");
    const auto header = FrameHeader::make(0x08, static_cast<std::int64_t>(payload.size()));
    RecordCipher sealer(vectorKey());
    const Bytes body = sealer.seal(header, payload);

    struct Case
    {
        const char* name;
        bool inHeader;
        std::size_t index;
    };
    const Case cases[] = {
        {"type byte", true, 0},
        {"length byte 0", true, 1},
        {"length byte 3", true, 4},
        {"first ciphertext byte", false, 0},
        {"last ciphertext byte", false, payload.size() - 1},
        {"first tag byte", false, payload.size()},
        {"last tag byte", false, body.size() - 1},
    };
    RecordCipher opener(vectorKey());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto h = header;
        Bytes b = body;
        if (c.inHeader) {
            // Header changes must fail too, so the header is authenticated together with the body.
            h[c.index] ^= 0x01;
        } else {
            b[c.index] ^= 0x80;
        }
        expectViolation([&] { opener.open(h, b); }, "message failed authentication");
        EXPECT_EQ(opener.counter(), 0u);
    }
    // The untouched record still opens: no failed attempt moved the count.
    EXPECT_EQ(opener.open(header, body), payload);
}

TEST(RecordCipherTest, BodyShorterThanTagIsTooShort)
{
    RecordCipher opener(vectorKey());
    const auto header = FrameHeader::make(0x1d, 0);
    // Fewer than 16 bytes cannot hold a tag and get their own phrase, not the authentication one.
    expectViolation([&] { opener.open(header, Bytes(15)); }, "message too short");
    expectViolation([&] { opener.open(header, {}); }, "message too short");
    EXPECT_EQ(opener.counter(), 0u);
    // 16 bytes is a whole (empty) record when the tag matches.
    EXPECT_EQ(opener.open(header, fromHex("1f24c2305b373cf2c4df5c0c043fb158")), Bytes{});
}

TEST(RecordCipherTest, OpensInPlace)
{
    const Bytes payload(4096, 0x5a);
    const auto header = FrameHeader::make(0x09, 4096);
    RecordCipher sealer(vectorKey());
    RecordCipher opener(vectorKey());
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // 4096 payload bytes plus 16 for the tag; sealInto fills the whole buffer, then openInto
        // writes the plaintext over its first 4096 bytes.
        Bytes buffer(payload.size() + RecordCipher::kTagSize);
        sealer.sealInto(header, payload, buffer);
        opener.openInto(header, buffer, std::span(buffer).first(payload.size()));
        EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 4096), payload);
    }
    EXPECT_EQ(opener.counter(), 3u);
}

TEST(RecordCipherTest, DirectionIsKeyedOnlyOnce)
{
    std::optional<RecordCipher> slot;
    // switchOn fills the empty slot with a cipher keyed by the given key.
    RecordCipher::switchOn(slot, vectorKey());
    ASSERT_TRUE(slot.has_value());
    slot->seal(FrameHeader::make(1, 0), {});
    expectViolation([&] { RecordCipher::switchOn(slot, vectorKey()); }, "second key switch");
    // The cipher in use is kept, with its count: no nonce is used twice.
    EXPECT_EQ(slot->counter(), 1u);
}

}  // namespace
}  // namespace kit
