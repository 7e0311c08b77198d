/*
 * Pins each message type's code and payload to bytes written by hand, then checks that the type
 * table has exactly the listed codes in order. rows() builds each case through row(), which
 * encodes the record with RawMessage::of and stores a closure that decodes the expected bytes and
 * compares them with the record. The first test also fails for any type in kAllMessageTypes that
 * has no row.
 */
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Messages/AuthRequest.hpp"
#include "kit/Messages/AuthResult.hpp"
#include "kit/Messages/Challenge.hpp"
#include "kit/Messages/Clipboard.hpp"
#include "kit/Messages/CursorShape.hpp"
#include "kit/Messages/FileAccept.hpp"
#include "kit/Messages/FileCancel.hpp"
#include "kit/Messages/FileData.hpp"
#include "kit/Messages/FileDone.hpp"
#include "kit/Messages/FileEnd.hpp"
#include "kit/Messages/FileRequest.hpp"
#include "kit/Messages/FileStart.hpp"
#include "kit/Messages/Frame.hpp"
#include "kit/Messages/FrameAck.hpp"
#include "kit/Messages/Goodbye.hpp"
#include "kit/Messages/Hello.hpp"
#include "kit/Messages/Key.hpp"
#include "kit/Messages/LockScreen.hpp"
#include "kit/Messages/LockState.hpp"
#include "kit/Messages/MouseButton.hpp"
#include "kit/Messages/MouseMove.hpp"
#include "kit/Messages/MouseWheel.hpp"
#include "kit/Messages/Notice.hpp"
#include "kit/Messages/Ping.hpp"
#include "kit/Messages/Pong.hpp"
#include "kit/Messages/ReleaseAll.hpp"
#include "kit/Messages/RequestKeyframe.hpp"
#include "kit/Messages/ScreenInfo.hpp"
#include "kit/Messages/SelectMonitor.hpp"
#include "kit/Messages/SetQuality.hpp"
#include "kit/Wire/MessageType.hpp"
#include "kit/Wire/RawMessage.hpp"

namespace kit {
namespace {

// Every record against bytes written out by hand from the wire layout. A
// round trip cannot catch two fields swapped, a width changed on both sides
// or a length prefix of the wrong form; these rows can. Field values are
// picked so that every byte of a multi-byte field differs, which makes the
// byte order visible.
struct Row
{
    std::string name;
    // The record as encoded by RawMessage::of, with its type byte and payload.
    RawMessage written;
    // The type byte the row expects.
    std::uint8_t code;
    Bytes expected;
    // Whether the expected bytes read back as the record the row was made of.
    std::function<bool(ByteView)> readsBack;
};

template <WireMessage M>
Row row(std::string name, const M& record, std::uint8_t code, Bytes expected)
{
    // The lambda holds its own copy of record, so the Row stays usable after the argument is gone.
    return Row{std::move(name), RawMessage::of(record), code, std::move(expected),
               [record](ByteView payload) { return decodePayload<M>(payload) == record; }};
}

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const auto& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

// n bytes counting up from first, wrapping past 0xFF.
Bytes counting(std::uint8_t first, std::size_t n)
{
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) {
        b[i] = static_cast<std::uint8_t>(first + i);
    }
    return b;
}

// Distinct blob sizes 2, 1 and 3 make each length prefix visible in the row below.
Challenge sampleChallenge()
{
    Challenge c;
    c.version = 2;
    c.hostId = "h1";
    c.hostName = "Ho";
    for (std::size_t i = 0; i < c.nonce.size(); ++i) {
        c.nonce[i] = static_cast<std::uint8_t>(0x10 + i);
        c.salt[i] = static_cast<std::uint8_t>(0x20 + i);
    }
    c.flags = 3;
    c.ephemeralPublicKey = {0xE1, 0xE2};
    c.identityPublicKey = {0xD1};
    c.signature = {0x51, 0x52, 0x53};
    return c;
}

// The layouts the rows fix: strings carry a one-byte length, and blobs a two-byte little-endian
// one. Challenge is a u16 version, two strings, a 16-byte nonce, the flags byte, a 16-byte salt
// and three blobs. Screen info is an i32, two u32 sizes, a method string and a u32 count. Each
// monitor is a name, i32 x and y, u32 width and height and a primary byte.
std::vector<Row> rows()
{
    // A frame is u32 seq, u16 width, height and count, and rects of four u16, a u8 encoding and a
    // u32 length before the data. Text and ping bytes have no prefix. Set quality 2 is the one
    // byte 0x02 but 3 is 0x00 0x03. File start's size is an i64, so -2 is eight bytes of two's
    // complement.
    return {
        // Sign-in.
        row("challenge", sampleChallenge(), 1,
            concat({{0x02, 0x00, 0x02, 'h', '1', 0x02, 'H', 'o'},
                    counting(0x10, 16),
                    {0x03},
                    counting(0x20, 16),
                    {0x02, 0x00, 0xE1, 0xE2, 0x01, 0x00, 0xD1, 0x03, 0x00, 0x51, 0x52, 0x53}})),
        row("hello", Hello{0x0102, {0xAA, 0xBB, 0xCC}}, 20,
            {0x02, 0x01, 0x03, 0x00, 0xAA, 0xBB, 0xCC}),
        row("auth request", AuthRequest{"i", "nm", "usr", {0x01, 0x02}, {0x03}, true}, 19,
            {0x01, 'i', 0x02, 'n', 'm', 0x03, 'u', 's', 'r', 0x02, 0x00, 0x01, 0x02, 0x01, 0x00,
             0x03, 0x01}),
        row("auth request, no proofs", AuthRequest{"", "", "", {}, {}, false}, 19,
            {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}),
        row("auth result", AuthResult{3, "pw", {0x7A, 0x7B}}, 2,
            {0x03, 0x02, 'p', 'w', 0x02, 0x00, 0x7A, 0x7B}),

        // Screen, frame and cursor.
        row("screen info",
            ScreenInfo{-1,
                       1920,
                       1080,
                       "x11",
                       {MonitorDesc{"A", -1920, 2, 1920, 1080, true},
                        MonitorDesc{"B", 0, 0, 1, 1, false}}},
            3,
            {0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0x07, 0x00, 0x00, 0x38, 0x04, 0x00, 0x00, 0x03, 'x', '1',
             '1', 0x02, 0x00, 0x00, 0x00,
             // Monitor A.
             0x01, 'A', 0x80, 0xF8, 0xFF, 0xFF, 0x02, 0x00, 0x00, 0x00, 0x80, 0x07, 0x00, 0x00,
             0x38, 0x04, 0x00, 0x00, 0x01,
             // Monitor B.
             0x01, 'B', 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
             0x01, 0x00, 0x00, 0x00, 0x00}),
        row("frame",
            Frame{0x01020304,
                  1280,
                  720,
                  {FrameRect{1, 2, 0x0103, 4, 2, {0xAB, 0xCD, 0xEF, 0x00}},
                   FrameRect{0xFFFF, 0, 1, 1, 1, {}}}},
            4,
            {0x04, 0x03, 0x02, 0x01, 0x00, 0x05, 0xD0, 0x02, 0x02, 0x00,
             // First rect.
             0x01, 0x00, 0x02, 0x00, 0x03, 0x01, 0x04, 0x00, 0x02, 0x04, 0x00, 0x00, 0x00, 0xAB,
             0xCD, 0xEF, 0x00,
             // Second rect, no data.
             0xFF, 0xFF, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00}),
        row("frame ack", FrameAck{0xA1B2C3D4}, 25, {0xD4, 0xC3, 0xB2, 0xA1}),
        row("cursor hidden", CursorShape{CursorShape::Hidden{}}, 5, {}),
        row("cursor arrow", CursorShape{CursorShape::DefaultArrow{0x0102, 3}}, 5,
            {0x02, 0x01, 0x03, 0x00}),
        row("cursor image", CursorShape{CursorShape::Image{1, 0x0200, {0x89, 'P'}}}, 5,
            {0x01, 0x00, 0x00, 0x02, 0x89, 'P'}),

        // Control.
        row("clipboard", Clipboard{"h\xC3\xA9"}, 6, {'h', 0xC3, 0xA9}),
        row("pong", Pong{{0x00, 0x01, 0xFF}}, 7, {0x00, 0x01, 0xFF}),
        row("notice", Notice{"ok"}, 8, {'o', 'k'}),
        row("goodbye", Goodbye{"bye"}, 9, {'b', 'y', 'e'}),
        row("select monitor", SelectMonitor{0x01020304}, 26, {0x04, 0x03, 0x02, 0x01}),
        row("select monitor -2", SelectMonitor{-2}, 26, {0xFE, 0xFF, 0xFF, 0xFF}),
        row("set quality 2", SetQuality{2}, 27, {0x02}),
        row("set quality 3", SetQuality{3}, 27, {0x00, 0x03}),
        row("request keyframe", RequestKeyframe{}, 28, {}),
        row("ping", Ping{{0xDE, 0xAD}}, 29, {0xDE, 0xAD}),
        row("lock screen", LockScreen{}, 32, {}),

        // Input.
        row("mouse move", MouseMove{0x0102, 0x0304}, 21, {0x02, 0x01, 0x04, 0x03}),
        row("mouse button down", MouseButton{3, true, 0x0102, 0x0304}, 22,
            {0x03, 0x01, 0x02, 0x01, 0x04, 0x03}),
        row("mouse button up", MouseButton{1, false, 0, 0xFFFF}, 22,
            {0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF}),
        row("mouse wheel", MouseWheel{-120, true, 0x0102, 0x0304}, 23,
            {0x88, 0xFF, 0x01, 0x02, 0x01, 0x04, 0x03}),
        row("key", Key{0x0125, 0xE04B, false, true}, 24, {0x25, 0x01, 0x4B, 0xE0, 0x02}),
        row("release all", ReleaseAll{}, 30, {}),
        row("lock state", LockState{LockState::kCapsLock | LockState::kViewerBit}, 31, {0x03}),

        // File transfer.
        row("file start",
            FileStart{0x01020304, 0x05060708, 0x0102030405060708, 0x0A0B, 0x0C0D, "a/b"}, 40,
            {0x04, 0x03, 0x02, 0x01, 0x08, 0x07, 0x06, 0x05, 0x08, 0x07, 0x06, 0x05,
             0x04, 0x03, 0x02, 0x01, 0x0B, 0x0A, 0x0D, 0x0C, 0x03, 'a',  '/',  'b'}),
        row("file start, negative size", FileStart{1, 2, -2, 0, 1, ""}, 40,
            {0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0xFE, 0xFF, 0xFF,
             0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x01, 0x00, 0x00}),
        row("file accept", FileAccept{0x01020304}, 41, {0x04, 0x03, 0x02, 0x01}),
        row("file data", FileData{0x0A0B0C0D, {0x01, 0x02}}, 42,
            {0x0D, 0x0C, 0x0B, 0x0A, 0x01, 0x02}),
        row("file end", FileEnd{0x01020304}, 43, {0x04, 0x03, 0x02, 0x01}),
        row("file done", FileDone{0x01020304}, 44, {0x04, 0x03, 0x02, 0x01}),
        row("file cancel", FileCancel{0x01020304, "stop"}, 45,
            {0x04, 0x03, 0x02, 0x01, 0x04, 's', 't', 'o', 'p'}),
        row("file request", FileRequest{}, 46, {}),
    };
}

TEST(WireBytes, EveryRecordMatchesItsHandWrittenBytes)
{
    // Collects the codes the rows use, for the coverage check after the loop.
    std::set<std::uint8_t> codesSeen;
    for (const Row& r : rows()) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.written.type, r.code);
        EXPECT_EQ(r.written.payload, r.expected);
        // Decoding the hand-written bytes must give the same record, so both directions are
        // checked against the same bytes.
        EXPECT_TRUE(r.readsBack(r.expected));
        codesSeen.insert(r.code);
    }
    // A message type added without a row here would go unchecked.
    for (MessageType type : kAllMessageTypes) {
        // The streamed int shows which code is missing.
        EXPECT_TRUE(codesSeen.contains(codeOf(type))) << int{codeOf(type)};
    }
}

TEST(WireBytes, MessageTypeCodesInDeclarationOrder)
{
    // Thirty codes in three ranges: 1 to 9, 19 to 32 and 40 to 46.
    const std::vector<int> expected = {1,  2,  3,  4,  5,  6,  7,  8,  9,  19, 20, 21, 22, 23, 24,
                                       25, 26, 27, 28, 29, 30, 31, 32, 40, 41, 42, 43, 44, 45, 46};
    std::vector<int> codes;
    for (MessageType type : kAllMessageTypes) {
        codes.push_back(codeOf(type));
    }
    EXPECT_EQ(codes, expected);
    // All 256 byte values are tried, so messageTypeFromCode must reject every code outside those
    // ranges as well as accept every one inside.
    for (int code = 0; code <= 255; ++code) {
        const bool hasCase =
            (code >= 1 && code <= 9) || (code >= 19 && code <= 32) || (code >= 40 && code <= 46);
        EXPECT_EQ(messageTypeFromCode(static_cast<std::uint8_t>(code)).has_value(), hasCase)
            << code;
    }
}

}  // namespace
}  // namespace kit
