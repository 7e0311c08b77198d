/*
 * Checks the payload encodings of small control records through payloadOf and decodePayload, in
 * both directions. It covers the quality preset, monitor selection, text records that run to the
 * end of the payload, and the ping and pong keep-alive pair.
 */
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Messages/Goodbye.hpp"
#include "kit/Messages/Notice.hpp"
#include "kit/Messages/Ping.hpp"
#include "kit/Messages/Pong.hpp"
#include "kit/Messages/SelectMonitor.hpp"
#include "kit/Messages/SetQuality.hpp"
#include "kit/Util/TollivaneError.hpp"
#include "kit/Wire/WireMessage.hpp"

namespace kit {
namespace {

TEST(SetQuality, PresetsFromThreeUpTakeTwoBytes)
{
    EXPECT_EQ(payloadOf(SetQuality{0}), (Bytes{0x00}));
    EXPECT_EQ(payloadOf(SetQuality{1}), (Bytes{0x01}));
    EXPECT_EQ(payloadOf(SetQuality{2}), (Bytes{0x02}));
    // Presets 0 to 2 take one byte, but preset 3 is written after a leading zero; the decoder
    // takes a second byte below 4 as the preset.
    EXPECT_EQ(payloadOf(SetQuality{3}), (Bytes{0x00, 0x03}));
    for (std::uint8_t preset = 0; preset <= 3; ++preset) {
        EXPECT_EQ(decodePayload<SetQuality>(payloadOf(SetQuality{preset})).preset, preset);
    }
}

TEST(SetQuality, Decoding)
{
    // The second byte replaces the first only when it is below 4; otherwise the first byte stands,
    // and an empty payload throws.
    const struct
    {
        const char* name;
        Bytes payload;
        std::optional<std::uint8_t> preset;  // nothing: "truncated message"
    } cases[] = {
        {"one byte", {1}, 1},
        {"one byte past the presets", {5}, 5},
        {"second byte is a preset", {0, 3}, 3},
        {"second byte 4 or more keeps the first", {2, 9}, 2},
        {"second byte 4 exactly", {1, 4}, 1},
        {"bytes after the second ignored", {0, 3, 1, 2}, 3},
        {"empty", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.preset) {
            EXPECT_EQ(decodePayload<SetQuality>(c.payload).preset, *c.preset);
        } else {
            EXPECT_THROW(decodePayload<SetQuality>(c.payload), TollivaneError);
        }
    }
}

TEST(SelectMonitor, AllDisplaysIsAllBitsSet)
{
    // The index is a signed 32-bit little-endian value: 2 is 02 00 00 00, and FE FF FF FF reads
    // back as -2.
    EXPECT_EQ(payloadOf(SelectMonitor{SelectMonitor::kAllMonitors}),
              (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(payloadOf(SelectMonitor{2}), (Bytes{0x02, 0x00, 0x00, 0x00}));
    EXPECT_EQ(decodePayload<SelectMonitor>(Bytes{0xFE, 0xFF, 0xFF, 0xFF}).index, -2);
}

TEST(TextRecords, RunToTheEndAndRepairUtf8)
{
    EXPECT_EQ(payloadOf(Notice{"hi"}), (Bytes{'h', 'i'}));
    // The invalid byte 0xFF decodes as U+FFFD (EF BF BD), and the text goes on after it.
    EXPECT_EQ(decodePayload<Notice>(Bytes{'a', 0xFF, 'b'}).text,
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(decodePayload<Goodbye>(Bytes{}).reason, "");
    // A text record has no length: a zero byte is part of the text.
    EXPECT_EQ(decodePayload<Goodbye>(Bytes{'x', 0, 'y'}).reason, std::string("x\0y", 3));
}

TEST(KeepAlive, PongCarriesThePingBytesBack)
{
    const Ping ping{{1, 2, 3, 4, 5, 6, 7, 8, 9}};
    const Bytes pingPayload = payloadOf(ping);
    EXPECT_EQ(pingPayload, ping.data);
    // The pong is built from the decoded ping's data, so its payload matches the ping's byte for
    // byte.
    const Pong pong{decodePayload<Ping>(pingPayload).data};
    EXPECT_EQ(payloadOf(pong), pingPayload);
    // An empty ping payload decodes to empty data, whereas an empty SetQuality payload throws.
    EXPECT_TRUE(decodePayload<Ping>(Bytes{}).data.empty());
}

}  // namespace
}  // namespace kit
