#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Picture/LosslessTile.hpp"
#include "kit/Picture/SolidColor.hpp"
#include "kit/Util/TollivaneError.hpp"

namespace kit {
namespace {

// A BGRX picture with rows `stride` bytes apart; the padding and the X bytes
// hold noise that no decoder may reproduce.
struct Tile
{
    int width;
    int height;
    std::size_t stride;
    Bytes bgrx;
};

Tile noiseTile(int width, int height, std::size_t stride, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    Tile t{width, height, stride, Bytes(stride * static_cast<std::size_t>(height))};
    for (auto& b : t.bgrx) {
        b = static_cast<std::uint8_t>(rng());
    }
    return t;
}

// What every decoder must give for `t`: B, G, R of each pixel, then 255.
Bytes expectedPicture(const Tile& t)
{
    Bytes out;
    for (int y = 0; y < t.height; ++y) {
        for (int x = 0; x < t.width; ++x) {
            const std::uint8_t* p = t.bgrx.data() + static_cast<std::size_t>(y) * t.stride +
                                    static_cast<std::size_t>(x) * 4;
            out.insert(out.end(), {p[0], p[1], p[2], 255});
        }
    }
    return out;
}

std::string errorOf(ByteView payload, int width, int height)
{
    try {
        (void)LosslessTile::decode(payload, width, height);
        return "ok";
    } catch (const TollivaneError& e) {
        EXPECT_EQ(e.kind(), TollivaneError::Kind::protocolViolation);
        return e.detail();
    }
}

Bytes inflateWithZlib(ByteView raw)
{
    z_stream s{};
    EXPECT_EQ(inflateInit2(&s, -15), Z_OK);
    Bytes out(1 << 20);
    s.next_in = const_cast<Bytef*>(raw.data());
    s.avail_in = static_cast<uInt>(raw.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(inflate(&s, Z_FINISH), Z_STREAM_END);
    out.resize(s.total_out);
    inflateEnd(&s);
    return out;
}

TEST(SolidColor, Payload)
{
    EXPECT_EQ(SolidColor::encode(1, 2, 3), (std::array<std::uint8_t, 4>{1, 2, 3, 0}));
    EXPECT_EQ(SolidColor::decode(Bytes{1, 2, 3}), std::nullopt);
    EXPECT_EQ(SolidColor::decode(Bytes{1, 2, 3, 0xFF}), (SolidColor{1, 2, 3}));
    EXPECT_EQ(SolidColor::decode(Bytes{1, 2, 3, 0xFF, 9, 9}), (SolidColor{1, 2, 3}));
    EXPECT_EQ(SolidColor::decode(Bytes{}), std::nullopt);
}

TEST(LosslessTile, FilterVectors)
{
    EXPECT_EQ(LosslessTile::deltaRows(Bytes{10, 20, 30, 99}, 4, 1, 1), (Bytes{0x0A, 0x14, 0x1E}));
    EXPECT_EQ(LosslessTile::deltaRows(Bytes{10, 20, 30, 0, 11, 20, 29, 0}, 8, 2, 1),
              (Bytes{0x0A, 0x14, 0x1E, 0x01, 0x00, 0xFF}));
    // Each row starts again from zero; nothing is predicted from above.
    EXPECT_EQ(LosslessTile::deltaRows(Bytes{10, 20, 30, 0, 7, 7, 7, 7, 10, 20, 30, 0}, 8, 1, 2),
              (Bytes{10, 20, 30, 10, 20, 30}));
    EXPECT_THROW(LosslessTile::deltaRows(Bytes(7), 4, 2, 1), std::invalid_argument);
    EXPECT_THROW(LosslessTile::deltaRows(Bytes(16), 4, 2, 2), std::invalid_argument);
}

TEST(LosslessTile, EmptyInputDeflatesToAnEmptyFinalBlock)
{
    const Bytes empty = LosslessTile::rawDeflate({});
    EXPECT_EQ(empty, (Bytes{0x03, 0x00}));
    EXPECT_TRUE(inflateWithZlib(empty).empty());
}

TEST(LosslessTile, RoundTripsEveryDecoderForm)
{
    const std::vector<Tile> tiles = {
        noiseTile(1, 1, 4, 1),        noiseTile(64, 64, 256, 2), noiseTile(1000, 3, 4000, 3),
        noiseTile(7, 5, 40, 4),       noiseTile(3, 70, 13, 5),   noiseTile(21846, 2, 87384, 6),
        noiseTile(1000, 50, 4000, 7),
    };
    for (const auto& t : tiles) {
        SCOPED_TRACE(std::to_string(t.width) + "x" + std::to_string(t.height) + " stride " +
                     std::to_string(t.stride));
        const Bytes payload = LosslessTile::encode(t.bgrx, t.stride, t.width, t.height);
        const Bytes expected = expectedPicture(t);
        EXPECT_EQ(inflateWithZlib(payload),
                  LosslessTile::deltaRows(t.bgrx, t.stride, t.width, t.height));
        EXPECT_EQ(LosslessTile::decode(payload, t.width, t.height), expected);

        Bytes viaRows;
        int nextRow = 0;
        LosslessTile::decode(payload, t.width, t.height, [&](int index, ByteView row) {
            EXPECT_EQ(index, nextRow++);
            viaRows.insert(viaRows.end(), row.begin(), row.end());
        });
        EXPECT_EQ(viaRows, expected);

        // Into a strided destination: the padding between rows stays as it was.
        const std::size_t rowBytes = static_cast<std::size_t>(t.width) * 4;
        const std::size_t stride = rowBytes + 12;
        Bytes dest(stride * static_cast<std::size_t>(t.height), 0xEE);
        LosslessTile::decodeInto(payload, t.width, t.height, dest.data(), stride);
        for (int y = 0; y < t.height; ++y) {
            const auto row = dest.begin() + static_cast<std::ptrdiff_t>(stride) * y;
            ASSERT_TRUE(std::equal(row, row + static_cast<std::ptrdiff_t>(rowBytes),
                                   expected.begin() + static_cast<std::ptrdiff_t>(rowBytes) * y));
            ASSERT_TRUE(std::all_of(row + static_cast<std::ptrdiff_t>(rowBytes),
                                    row + static_cast<std::ptrdiff_t>(stride),
                                    [](std::uint8_t b) { return b == 0xEE; }));
        }
    }
}

TEST(LosslessTile, DecodesAStreamFromAnIndependentEncoder)
{
    // Made by CPython's zlib (compressobj(9, DEFLATED, -15)) from the filtered
    // rows of a 5 x 3 tile whose pixel (x, y) is
    // B = x*40 + y*7, G = 200 - 13*x*y, R = 31*x*y + 5 (each modulo 256).
    const Bytes payload = {0x63, 0x38, 0xC1, 0xAA, 0xC1, 0xC0, 0x00, 0x47, 0xEC, 0x40, 0xEE,
                           0x67, 0x79, 0x38, 0xE2, 0x03, 0x72, 0x9F, 0xD9, 0xC1, 0x11, 0x00};
    Bytes expected;
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) {
            expected.push_back(static_cast<std::uint8_t>(x * 40 + y * 7));
            expected.push_back(static_cast<std::uint8_t>(200 - 13 * x * y));
            expected.push_back(static_cast<std::uint8_t>(31 * x * y + 5));
            expected.push_back(255);
        }
    }
    EXPECT_EQ(LosslessTile::decode(payload, 5, 3), expected);
}

TEST(LosslessTile, Failures)
{
    const Tile t = noiseTile(16, 4, 64, 9);
    const Bytes payload = LosslessTile::encode(t.bgrx, t.stride, t.width, t.height);
    Bytes withTrailer = payload;
    withTrailer.insert(withTrailer.end(), {1, 2, 3});
    struct Case
    {
        const char* name;
        Bytes payload;
        int width;
        int height;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"exact", payload, 16, 4, "ok"},
        {"trailing bytes ignored", withTrailer, 16, 4, "ok"},
        {"fewer rows than the rect", payload, 16, 5, "lossless rect too short"},
        {"stream cut in half", Bytes(payload.begin(), payload.begin() + 20), 16, 4,
         "lossless rect too short"},
        {"reserved block type", Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 16, 4,
         "lossless rect damaged"},
        {"bad stored length", Bytes{0x01, 0x05, 0x00, 0x00, 0x00, 1, 2, 3, 4, 5}, 1, 1,
         "lossless rect damaged"},
        {"empty payload", Bytes{}, 16, 4, "lossless rect empty"},
        {"zero width needs no payload", Bytes{}, 0, 4, "ok"},
        {"negative height", Bytes{}, 4, -1, "ok"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(errorOf(c.payload, c.width, c.height), c.expected);
    }
}

TEST(LosslessTile, RowsOfFinishedBatchesAreHandedOnBeforeAFailure)
{
    // 1000 pixels a row: 21 rows per batch, so 50 rows are batches of 21, 21
    // and 8; asking for 51 fails in the third batch.
    ASSERT_EQ(LosslessTile::rowsPerBatch(1000, 50), 21);
    const Tile t = noiseTile(1000, 50, 4000, 11);
    const Bytes payload = LosslessTile::encode(t.bgrx, t.stride, t.width, t.height);
    int rows = 0;
    EXPECT_THROW(LosslessTile::decode(payload, 1000, 51, [&](int, ByteView) { ++rows; }),
                 TollivaneError);
    EXPECT_EQ(rows, 42);

    EXPECT_EQ(LosslessTile::rowsPerBatch(1, 5), 5);
    EXPECT_EQ(LosslessTile::rowsPerBatch(21845, 100), 1);
    EXPECT_EQ(LosslessTile::rowsPerBatch(21846, 100), 1);
    EXPECT_EQ(LosslessTile::rowsPerBatch(65535, 100), 1);
    EXPECT_EQ(LosslessTile::rowsPerBatch(64, 100000), 341);
}

}  // namespace
}  // namespace kit
