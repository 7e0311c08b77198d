/*
 * Fixes the mouse and key records to bytes written by hand and shows how loosely their flag bytes
 * are read. It also pins MouseCoordinates, which maps a pixel of a given screen size onto 0..65535
 * and back, including clamping, sizes of zero or less, and values whose product does not fit an
 * int.
 */
#include <climits>

#include <gtest/gtest.h>

#include "kit/Messages/Key.hpp"
#include "kit/Messages/MouseButton.hpp"
#include "kit/Messages/MouseCoordinates.hpp"
#include "kit/Messages/MouseMove.hpp"
#include "kit/Messages/MouseWheel.hpp"
#include "kit/Wire/WireMessage.hpp"

namespace kit {
namespace {

TEST(InputRecords, WireBytes)
{
    // Wheel: -120 is the two's-complement i16 0x88 0xFF, then a flag byte and two u16 positions.
    // Key: two u16 codes, then one flag byte where bit 0 is up and bit 1 is extended, as the last
    // two rows show.
    const struct
    {
        const char* name;
        Bytes payload;
        Bytes expected;
    } cases[] = {
        {"move", payloadOf(MouseMove{0x1234, 0xFFFF}), {0x34, 0x12, 0xFF, 0xFF}},
        {"button", payloadOf(MouseButton{3, true, 1, 2}), {0x03, 0x01, 0x01, 0x00, 0x02, 0x00}},
        {"wheel",
         payloadOf(MouseWheel{-120, false, 0x0100, 5}),
         {0x88, 0xFF, 0x00, 0x00, 0x01, 0x05, 0x00}},
        {"key up extended", payloadOf(Key{0x25, 0x4B, true, true}), {0x25, 0x00, 0x4B, 0x00, 0x03}},
        {"key down", payloadOf(Key{0x41, 0x1E, false, false}), {0x41, 0x00, 0x1E, 0x00, 0x00}},
        {"key up only", payloadOf(Key{0, 0, true, false}), {0, 0, 0, 0, 0x01}},
        {"key extended only", payloadOf(Key{0, 0, false, true}), {0, 0, 0, 0, 0x02}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.payload, c.expected);
    }
}

TEST(InputRecords, FlagBytesReadLeniently)
{
    // 0xFD has bit 0 set and bit 1 clear, so the key reads as up and not extended; the other set
    // bits change nothing.
    const Key key = decodePayload<Key>(Bytes{0x25, 0x00, 0x4B, 0x00, 0xFD});
    EXPECT_TRUE(key.up);
    EXPECT_FALSE(key.extended);
    // A button byte of 7 reads as down, and a wheel flag byte of 0x80, which has bit 0 clear,
    // still reads as horizontal.
    EXPECT_TRUE(decodePayload<MouseButton>(Bytes{1, 7, 0, 0, 0, 0}).down);
    EXPECT_TRUE(decodePayload<MouseWheel>(Bytes{0, 0, 0x80, 0, 0, 0, 0}).horizontal);
}

TEST(MouseCoordinates, Encode)
{
    // The rows fit the pixel centre scaled to 65536 steps and floored: (0 + 0.5) × 65536 / 1920 ≈
    // 17.07 gives 17, and 1919.5 × 65536 / 1920 ≈ 65518.9 gives 65518. Pixels outside 0..size-1
    // clamp to the edge values, and a size of zero or less gives 0.
    const struct
    {
        int pixel, size;
        std::uint16_t expected;
    } cases[] = {
        {0, 1920, 17},
        {1919, 1920, 65518},
        {5000, 1920, 65518},
        {-3, 1920, 17},
        {0, 1, 32768},
        {7, 0, 0},
        {0, -5, 0},
        {INT_MIN, 1920, 17},
        {INT_MAX, 1920, 65518},
        {0, 65536, 0},
        {65535, 65536, 65535},
        {INT_MAX, INT_MAX, 65535},
        {1000000, 2000000, 32768},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.pixel) + " of " + std::to_string(c.size));
        // The trace names the pixel and size because every row shares this one expectation.
        EXPECT_EQ(MouseCoordinates::encode(c.pixel, c.size), c.expected);
    }
}

TEST(MouseCoordinates, DecodeFindsTheSamePixel)
{
    // The rows fit value × size / 65536, floored: 65535 × 1920 / 65536 ≈ 1919.97 gives 1919, and
    // with a size of 100000 it gives 99998.
    EXPECT_EQ(MouseCoordinates::decode(65535, 1920), 1919);
    EXPECT_EQ(MouseCoordinates::decode(0, 1920), 0);
    EXPECT_EQ(MouseCoordinates::decode(65535, 0), 0);
    // 65535 × 100000 does not fit an int.
    EXPECT_EQ(MouseCoordinates::decode(65535, 100000), 99998);
    // Every pixel of each size must survive encode then decode; break stops at the first mismatch
    // so that one size reports a single failure.
    for (int size : {1, 2, 3, 7, 1080, 1920, 2560, 16384, 65536}) {
        for (int pixel = 0; pixel < size; ++pixel) {
            const int back = MouseCoordinates::decode(MouseCoordinates::encode(pixel, size), size);
            if (back != pixel) {
                ADD_FAILURE() << "pixel " << pixel << " of " << size << " came back as " << back;
                break;
            }
        }
    }
}

}  // namespace
}  // namespace kit
