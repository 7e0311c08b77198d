/*
 * Tests the screen, frame, frame-ack and cursor records: round trips, decode tables that compare
 * exact error phrases, size validity, the cleaning of text sent by the peer, and the PNG header
 * check. The helpers frameHeader and rectHeader write headers by hand with WireWriter, so a case
 * can cut a payload or change one field. concat and firstBytes then assemble or truncate those
 * payloads, and outcome turns each decode into one comparable string.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Messages/CursorShape.hpp"
#include "kit/Messages/Frame.hpp"
#include "kit/Messages/FrameAck.hpp"
#include "kit/Messages/ScreenInfo.hpp"
#include "kit/Util/TollivaneError.hpp"
#include "kit/Wire/RawMessage.hpp"
#include "kit/Wire/WireWriter.hpp"

namespace kit {
namespace {

// The decode result of a payload as text: "ok" or "error: <phrase>".
template <WireMessage M>
std::string outcome(const Bytes& payload)
{
    // Also asserts that every failure is a protocol violation, so a row with the right phrase but
    // the wrong kind still fails.
    try {
        (void)decodePayload<M>(payload);
        return "ok";
    } catch (const TollivaneError& e) {
        EXPECT_EQ(e.kind(), TollivaneError::Kind::protocolViolation);
        return "error: " + e.detail();
    }
}

// Ten bytes: u32 sequence 7, u16 width 640, u16 height 360 and the u16 rect count.
Bytes frameHeader(std::uint16_t rectCount)
{
    WireWriter w;
    w.u32(7);
    w.u16(640);
    w.u16(360);
    w.u16(rectCount);
    return std::move(w).bytes();
}

// Thirteen bytes: four u16 geometry fields, the u8 encoding 2 and the u32 data length; the data
// itself is not written.
Bytes rectHeader(std::uint32_t dataLength)
{
    WireWriter w;
    w.u16(1);
    w.u16(2);
    w.u16(3);
    w.u16(4);
    w.u8(2);
    w.u32(dataLength);
    return std::move(w).bytes();
}

Bytes concat(std::vector<Bytes> parts)
{
    Bytes all;
    for (const auto& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

Bytes firstBytes(const Bytes& b, std::size_t n)
{
    // n must not exceed b.size(); firstBytes does not check it.
    return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n));
}

TEST(Frame, RoundTripsInWireOrder)
{
    const Frame frame{42,
                      1920,
                      1080,
                      {FrameRect{0, 0, 64, 64, 1, {0xFF, 0xD8, 1}},
                       FrameRect{64, 0, 8, 8, 2, {1, 2, 3, 0}}, FrameRect{9, 9, 1, 1, 3, {}}}};
    const RawMessage raw = RawMessage::of(frame);
    EXPECT_EQ(raw.type, 4);
    // 10 header bytes, 13 per rect for three rects, then 3 + 4 + 0 data bytes, giving 56.
    EXPECT_EQ(raw.payload.size(), 10u + 3 * 13 + 3 + 4);
    EXPECT_EQ(raw.decode<Frame>(), frame);
}

TEST(Frame, DecodeTable)
{
    // 10 + 13 + 3 = 26 bytes: one rect that declares 3 data bytes and carries them.
    const Bytes oneRect = concat({frameHeader(1), rectHeader(3), {9, 9, 9}});
    struct Case
    {
        const char* name;
        Bytes payload;
        std::string expected;
    };
    // The cut points follow the rect layout. 18 bytes ends after the 8 geometry bytes, and 21
    // stops inside the 4-byte length. A short data run or a length with its top bit set reads as
    // "corrupt frame", not as a truncation. A count of 0xFFFF with no rect bytes is reported as a
    // truncation.
    const std::vector<Case> cases = {
        {"9 bytes", firstBytes(frameHeader(0), 9), "error: frame too short"},
        {"10 bytes, no rects", frameHeader(0), "ok"},
        {"trailing bytes ignored", concat({frameHeader(0), {1, 2, 3}}), "ok"},
        {"one rect", oneRect, "ok"},
        {"rect geometry cut", concat({frameHeader(1), {1, 0, 2}}), "error: truncated message"},
        {"encoding missing", firstBytes(oneRect, 18), "error: truncated message"},
        {"length cut", firstBytes(oneRect, 21), "error: truncated message"},
        {"data one byte short", firstBytes(oneRect, oneRect.size() - 1), "error: corrupt frame"},
        {"length top bit set", concat({frameHeader(1), rectHeader(0x80000000u)}),
         "error: corrupt frame"},
        {"count says more rects", concat({frameHeader(2), rectHeader(0)}),
         "error: truncated message"},
        {"huge count, no rects", frameHeader(0xFFFF), "error: truncated message"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome<Frame>(c.payload), c.expected);
    }
    // The decoded rect keeps rectHeader's geometry 1, 2, 3, 4 and encoding 2, with the three 9
    // bytes as its data.
    const Frame decoded = decodePayload<Frame>(oneRect);
    ASSERT_EQ(decoded.rects.size(), 1u);
    EXPECT_EQ(decoded.rects[0], (FrameRect{1, 2, 3, 4, 2, {9, 9, 9}}));
}

TEST(Frame, HasValidSize)
{
    struct Case
    {
        std::int32_t width;
        std::int32_t height;
        bool valid;
    };
    // The rows accept 16384 × 8192 but not one row more, and reject 16384 × 16384, any side below
    // 1 and a width of 16385.
    const std::vector<Case> cases = {
        {16384, 8192, true}, {16384, 8193, false}, {0, 10, false},     {10, 0, false},
        {1, 1, true},        {16385, 1, false},    {7680, 4320, true}, {16384, 16384, false},
        {-1, 100, false},    {100, -5, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const ScreenInfo screen{0, c.width, c.height, "", {}};
        EXPECT_EQ(screen.hasValidSize(), c.valid);
        // Frame holds u16 sides, so only rows that fit 0..65535 are also checked against Frame;
        // both types must then agree.
        if (c.width >= 0 && c.width <= 0xFFFF && c.height >= 0 && c.height <= 0xFFFF) {
            const Frame frame{
                1, static_cast<std::uint16_t>(c.width), static_cast<std::uint16_t>(c.height), {}};
            EXPECT_EQ(frame.hasValidSize(), c.valid);
        }
    }
}

TEST(FrameAck, RoundTrip)
{
    const RawMessage raw = RawMessage::of(FrameAck{0xA1B2C3D4});
    EXPECT_EQ(raw.type, 25);
    EXPECT_EQ(raw.payload, (Bytes{0xD4, 0xC3, 0xB2, 0xA1}));
    EXPECT_EQ(raw.decode<FrameAck>().seq, 0xA1B2C3D4u);
    EXPECT_EQ(outcome<FrameAck>({1, 2, 3}), "error: truncated message");
}

ScreenInfo screenWith(std::size_t monitorCount)
{
    // Monitors sit side by side at x = -1920 × i, and only the first is primary.
    ScreenInfo info{1, 2560, 1440, "capture", {}};
    for (std::size_t i = 0; i < monitorCount; ++i) {
        info.monitors.push_back(MonitorDesc{"Display " + std::to_string(i),
                                            static_cast<std::int32_t>(i) * -1920, 0, 1920, 1080,
                                            i == 0});
    }
    return info;
}

TEST(ScreenInfo, RoundTripsAndLimitsDisplays)
{
    const ScreenInfo two = screenWith(2);
    EXPECT_EQ(RawMessage::of(two).type, 3);
    EXPECT_EQ(decodePayload<ScreenInfo>(payloadOf(two)), two);
    // 64 displays decode and 65 fail on the count.
    EXPECT_EQ(decodePayload<ScreenInfo>(payloadOf(screenWith(64))).monitors.size(), 64u);
    EXPECT_EQ(outcome<ScreenInfo>(payloadOf(screenWith(65))), "error: bad display count");

    // A count far beyond the payload fails on the count, before any reading.
    Bytes huge = payloadOf(screenWith(0));
    // With no monitors the u32 count is the last four bytes, stored low byte first, so setting the
    // last byte makes the count 0xFF000000.
    huge[huge.size() - 1] = 0xFF;
    EXPECT_EQ(outcome<ScreenInfo>(huge), "error: bad display count");

    const Bytes full = payloadOf(two);
    EXPECT_EQ(outcome<ScreenInfo>(firstBytes(full, full.size() - 1)), "error: truncated message");
    // 11 bytes ends inside the leading fixed-width fields, before the method string.
    EXPECT_EQ(outcome<ScreenInfo>(firstBytes(full, 11)), "error: truncated message");
}

TEST(ScreenInfo, PeerTextsAreCleanedForDisplay)
{
    ScreenInfo info = screenWith(2);
    info.method = "abcdefghijklmnopqrst";  // 20 characters
    info.monitors[0].name = "\x01\x02\n\x7f";
    info.monitors[1].name = "  Left\u200b screen  ";
    const ScreenInfo read = decodePayload<ScreenInfo>(payloadOf(info));
    // The method is cut to its first 16 characters. A name of only control characters becomes
    // empty, and the zero-width space and the outer spaces are dropped while the inner space
    // stays.
    EXPECT_EQ(read.method, "abcdefghijklmnop");
    EXPECT_EQ(read.monitors[0].name, "");
    EXPECT_EQ(read.monitors[1].name, "Left screen");
}

TEST(CursorShape, DecodeByLength)
{
    // The decoder picks the variant by payload length: empty is Hidden, and 1 to 3 bytes are too
    // short. Exactly 4 bytes is DefaultArrow with two u16 fields, so {6, 1} gives 262. Anything
    // longer is an Image whose PNG bytes follow the two u16 fields.
    EXPECT_EQ(RawMessage::of(CursorShape{}).type, 5);
    struct Case
    {
        const char* name;
        Bytes payload;
        std::string expected;
        CursorShape shape;
    };
    const std::vector<Case> cases = {
        {"empty", {}, "ok", CursorShape{CursorShape::Hidden{}}},
        {"1 byte", {1}, "error: cursor too short", {}},
        {"2 bytes", {1, 2}, "error: cursor too short", {}},
        {"3 bytes", {1, 2, 3}, "error: cursor too short", {}},
        {"4 bytes", {5, 0, 6, 1}, "ok", CursorShape{CursorShape::DefaultArrow{5, 262}}},
        {"5 bytes", {5, 0, 6, 0, 0x89}, "ok", CursorShape{CursorShape::Image{5, 6, {0x89}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(outcome<CursorShape>(c.payload), c.expected);
        if (c.expected == "ok") {
            EXPECT_EQ(decodePayload<CursorShape>(c.payload), c.shape);
            // Re-encoding each decoded shape must give back the same bytes.
            EXPECT_EQ(payloadOf(c.shape), c.payload);
        }
    }
    // The 5-byte image row decodes although its PNG fails isValidPng, so decode does not check the
    // image.
    EXPECT_FALSE(CursorShape::isValidPng(Bytes{0x89}));
}

// Writes the PNG signature, an IHDR length of 13 and the chunk type, then width and height
// big-endian. resize pads with zeros or cuts to size; the default of 33 is those 24 bytes plus the
// rest of IHDR's data and its CRC.
Bytes pngHeader(std::uint32_t width, std::uint32_t height, std::size_t size = 33)
{
    Bytes b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (std::uint32_t v : {width, height}) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            b.push_back(static_cast<std::uint8_t>(v >> shift));
        }
    }
    // The padding is zeros, so the CRC and the other IHDR fields are zero in every case, including
    // the ones expected to pass.
    b.resize(size, 0);
    return b;
}

TEST(CursorShape, IsValidPng)
{
    Bytes badSignature = pngHeader(16, 16);
    // Replaces the 'P' of the signature.
    badSignature[1] = 'J';
    Bytes notIhdr = pngHeader(16, 16);
    // Bytes 12 to 15 are the first chunk's type; they become IDAT instead of IHDR.
    notIhdr[12] = 'I';
    notIhdr[13] = 'D';
    notIhdr[14] = 'A';
    notIhdr[15] = 'T';
    struct Case
    {
        const char* name;
        Bytes png;
        bool valid;
    };
    // The rows accept 24 bytes up to 1 MiB, and width and height each from 1 to 256. A width above
    // 2^31 fails as well.
    const std::vector<Case> cases = {
        {"256 x 256", pngHeader(256, 256), true},
        {"1 x 1, 24 bytes", pngHeader(1, 1, 24), true},
        {"1 MiB", pngHeader(32, 32, 1048576), true},
        {"257 x 1", pngHeader(257, 1), false},
        {"1 x 257", pngHeader(1, 257), false},
        {"0 x 10", pngHeader(0, 10), false},
        {"10 x 0", pngHeader(10, 0), false},
        {"width above 2^31", pngHeader(0x80000001u, 1), false},
        {"23 bytes", pngHeader(16, 16, 23), false},
        {"1048577 bytes", pngHeader(16, 16, 1048577), false},
        {"bad signature", badSignature, false},
        {"first chunk not IHDR", notIhdr, false},
        {"empty", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CursorShape::isValidPng(c.png), c.valid);
    }
}

}  // namespace
}  // namespace kit
