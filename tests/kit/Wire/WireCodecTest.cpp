/*
 * Checks the wire codec and its protocol rules. It covers WireWriter's length prefixes and integer
 * byte order, and WireReader's edge cases, run from a table that turns each read into text or into
 * "error: " plus the detail of the protocol violation. It also checks the message and auth code
 * mappings, the listen port read from TOLLIVANE_PORT with its fallback, and the device-id rule.
 * The only state the tests share is that environment variable, which the port test unsets when it
 * ends.
 */
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Util/TollivaneError.hpp"
#include "kit/Wire/AuthCode.hpp"
#include "kit/Wire/MessageType.hpp"
#include "kit/Wire/Proto.hpp"
#include "kit/Wire/WireReader.hpp"
#include "kit/Wire/WireWriter.hpp"

namespace kit {
namespace {

// Writes an n-byte string and trims the n body bytes off the end, leaving only the length prefix;
// for n = 128 the writer holds 130 bytes, trimmed to {0x80, 0x01}.
Bytes lengthPrefixOf(std::size_t n)
{
    WireWriter w;
    w.str(std::string(n, 'x'));
    Bytes b = std::move(w).bytes();
    b.resize(b.size() - n);
    return b;
}

TEST(WireWriter, StringLengthsUseLeb128)
{
    EXPECT_EQ(lengthPrefixOf(0), (Bytes{0x00}));
    EXPECT_EQ(lengthPrefixOf(127), (Bytes{0x7F}));
    EXPECT_EQ(lengthPrefixOf(128), (Bytes{0x80, 0x01}));
    // 16384 is 2^14: two zero 7-bit groups, each with the continuation bit set (0x80, 0x80), then
    // 0x01.
    EXPECT_EQ(lengthPrefixOf(16384), (Bytes{0x80, 0x80, 0x01}));
}

TEST(WireWriter, IntegersAreLittleEndian)
{
    WireWriter w;
    w.u8(0xAB);
    w.boolean(true);
    w.u16(0x1234);
    w.i16(-120);
    w.u32(0xDEADBEEF);
    w.i32(-1);
    w.i64(0x0102030405060708);
    // -120 as i16 is 0xFF88, written low byte first as 0x88 0xFF; i32 -1 is four 0xFF bytes.
    EXPECT_EQ(w.bytes(), (Bytes{0xAB, 0x01, 0x34, 0x12, 0x88, 0xFF, 0xEF, 0xBE, 0xAD, 0xDE, 0xFF,
                                0xFF, 0xFF, 0xFF, 8,    7,    6,    5,    4,    3,    2,    1}));
    // Reading back in the same order must give every value and use up all 22 bytes.
    WireReader r(w.bytes());
    EXPECT_EQ(r.u8(), 0xAB);
    EXPECT_TRUE(r.boolean());
    EXPECT_EQ(r.u16(), 0x1234);
    EXPECT_EQ(r.i16(), -120);
    EXPECT_EQ(r.u32(), 0xDEADBEEFu);
    EXPECT_EQ(r.i32(), -1);
    EXPECT_EQ(r.i64(), 0x0102030405060708);
    EXPECT_EQ(r.remaining(), 0u);
}

// What one read over a payload gives: a value printed as text, or an error.
struct ReadCase
{
    const char* name;
    Bytes payload;
    std::string (*read)(WireReader&);
    std::string expected;  // the value, or "error: <phrase>"
};

std::string readStr(WireReader& r) { return r.str(); }
std::string readBool(WireReader& r) { return r.boolean() ? "true" : "false"; }
// The cases write this blob's length as two bytes, low byte first ({64, 0} is 64).
std::string readBlob64(WireReader& r) { return std::to_string(r.blob(64).size()); }
std::string readRestCount(WireReader& r) { return std::to_string(r.rest().size()); }
std::string readU16Only(WireReader& r) { return std::to_string(r.u16()); }

Bytes withBody(Bytes prefix, std::size_t n)
{
    prefix.insert(prefix.end(), n, 'y');
    return prefix;
}

TEST(WireReader, EdgeCases)
{
    // Four 0xFF bytes then 0x07 make a length of 2^31 - 1, which passes the length check and fails
    // only on the 10-byte body; 0x08 would reach 2^31 and is rejected. A non-minimal 0x82 0x00
    // still reads as 2. Bad or cut UTF-8 becomes U+FFFD, and any nonzero bool byte reads as true.
    const std::vector<ReadCase> cases = {
        {"empty string", {0x00}, readStr, ""},
        {"127-byte string", withBody({0x7F}, 127), readStr, std::string(127, 'y')},
        {"128-byte string", withBody({0x80, 0x01}, 128), readStr, std::string(128, 'y')},
        {"16384-byte string", withBody({0x80, 0x80, 0x01}, 16384), readStr,
         std::string(16384, 'y')},
        {"non-minimal length", withBody({0x82, 0x00}, 2), readStr, "yy"},
        {"fifth byte 7, body short", withBody({0xFF, 0xFF, 0xFF, 0xFF, 0x07}, 10), readStr,
         "error: truncated message"},
        {"fifth byte 8", withBody({0xFF, 0xFF, 0xFF, 0xFF, 0x08}, 10), readStr,
         "error: bad string length"},
        {"fifth byte with bit 7",
         {0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0x01},
         readStr,
         "error: bad string length"},
        {"length byte with bit 7 at end", {0x80}, readStr, "error: truncated message"},
        {"no length byte", {}, readStr, "error: truncated message"},
        {"invalid UTF-8",
         {0x03, 'a', 0xFF, 'b'},
         readStr,
         "a\xEF\xBF\xBD"
         "b"},
        {"truncated UTF-8 sequence", {0x02, 0xE2, 0x82}, readStr, "\xEF\xBF\xBD"},
        {"trailing bytes ignored", {0x01, 'z', 0x99, 0x98}, readStr, "z"},
        {"bool 0x02 is true", {0x02}, readBool, "true"},
        {"bool 0x00 is false", {0x00}, readBool, "false"},
        {"blob at max", withBody({64, 0}, 64), readBlob64, "64"},
        {"blob over max", withBody({65, 0}, 65), readBlob64, "error: field too large"},
        {"blob short body", withBody({64, 0}, 10), readBlob64, "error: truncated message"},
        {"rest at end", {}, readRestCount, "0"},
        {"u16 short", {0x01}, readU16Only, "error: truncated message"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh reader over its own payload, so no case sees another's read
        // position.
        WireReader reader(c.payload);
        std::string got;
        try {
            got = c.read(reader);
        } catch (const TollivaneError& e) {
            // Any codec error must be a protocol violation; its detail is folded into the same
            // text column as values.
            ASSERT_EQ(e.kind(), TollivaneError::Kind::protocolViolation);
            got = "error: " + e.detail();
        }
        EXPECT_EQ(got, c.expected);
    }
}

TEST(WireReader, TakeAndViewDoNotRunPastTheEnd)
{
    const Bytes payload{1, 2, 3};
    WireReader r(payload);
    EXPECT_EQ(r.take(2), (Bytes{1, 2}));
    // Only one byte is left, so asking for two throws instead of returning a short result.
    EXPECT_THROW(r.take(2), TollivaneError);
    WireReader whole(payload);
    // view points into the payload itself rather than into a copy.
    EXPECT_EQ(whole.view(3).data(), payload.data());
}

TEST(MessageType, CodesWithoutACase)
{
    // None of these codes maps to a MessageType; every listed type round-trips through its code.
    for (int code : {0, 10, 18, 33, 39, 47, 255}) {
        EXPECT_FALSE(messageTypeFromCode(static_cast<std::uint8_t>(code))) << code;
    }
    for (MessageType t : kAllMessageTypes) {
        EXPECT_EQ(messageTypeFromCode(codeOf(t)), t);
    }
    EXPECT_FALSE(authCodeFromCode(7));
    EXPECT_EQ(authCodeFromCode(6), AuthCode::busy);
}

TEST(Proto, PortFromEnvironment)
{
    const struct
    {
        const char* value;
        std::uint16_t expected;
    } cases[] = {
        {"+5000", 5000},
        {"5000", 5000},
        {"65535", 65535},
        {"1", 1},
        {"", 47811},
        {"0", 47811},
        {"65536", 47811},
        {" 5000", 47811},
        {"5000a", 47811},
        {"-5", 47811},
        {"0x10", 47811},
        {"+", 47811},
        {"99999999999999999999", 47811},
    };
    // Only plain decimal from 1 to 65535, with at most a leading '+', is used as the port;
    // anything else falls back to 47811.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // The third argument 1 overwrites the value each time, so the cases run one after another
        // in the same process.
        ASSERT_EQ(setenv("TOLLIVANE_PORT", c.value, 1), 0);
        EXPECT_EQ(proto::listenPort(), c.expected);
    }
    // Unset at the end, so the default is checked and later tests see no leftover value.
    unsetenv("TOLLIVANE_PORT");
    EXPECT_EQ(proto::listenPort(), 47811);
    EXPECT_EQ(proto::discoveryPort(), 47810);
}

TEST(Proto, DeviceIdRule)
{
    // A valid id is exactly 32 hex digits in either case; 31 or 33 digits, a '-' or a 'g' are
    // rejected.
    EXPECT_TRUE(proto::isValidDeviceId("0123456789abcdef0123456789ABCDEF"));
    EXPECT_FALSE(proto::isValidDeviceId("0123456789abcdef0123456789abcde"));
    EXPECT_FALSE(proto::isValidDeviceId("0123456789abcdef0123456789abcdef0"));
    EXPECT_FALSE(proto::isValidDeviceId("0123456789abcdef-123456789abcdef"));
    EXPECT_FALSE(proto::isValidDeviceId("0123456789abcdefg123456789abcdef"));
}

}  // namespace
}  // namespace kit
