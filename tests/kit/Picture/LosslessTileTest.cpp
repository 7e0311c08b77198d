/*
 * Tests the lossless tile codec. encode turns each BGRX row into per-pixel B, G, R deltas that
 * restart at zero on every row, then raw-deflates them. decode inflates and sums them back into
 * BGRA with alpha 255, as one buffer, row by row through a callback, or into a strided
 * destination. The helpers build seeded noise tiles whose padding and X bytes must not survive,
 * work out the expected picture, inflate with zlib independently, and turn a decode failure into
 * its detail text. The tests also check every row-sum routine against plain sums, recovery after a
 * failed decode, a foreign stream, error texts and the batch sizes rows are inflated in.
 */
#include <zlib.h>

#include <algorithm>
#include <cstdint>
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

// Fills every byte from a seeded Mersenne Twister, row padding past width*4 and each X byte
// included, so a seed gives the same tile on every run.
Tile noiseTile(int width, int height, std::size_t stride, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    // The caller must give a stride of at least width*4, or expectedPicture reads past a row; the
    // 3x70 tile's stride of 13 leaves one padding byte after 12 pixel bytes.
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
            // Pixel (x, y) starts y*stride + x*4 bytes in; in the 7x5 tile with stride 40, pixel
            // (2, 1) starts at byte 48.
            const std::uint8_t* p = t.bgrx.data() + static_cast<std::size_t>(y) * t.stride +
                                    static_cast<std::size_t>(x) * 4;
            out.insert(out.end(), {p[0], p[1], p[2], 255});
        }
    }
    return out;
}

// Gives "ok" on success and otherwise the error's detail text, after checking that the failure is
// a protocol violation; any other exception type escapes and fails the test.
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
    // Negative window bits make zlib read raw deflate with no zlib header or checksum, which is
    // the form encode and rawDeflate are expected to write.
    EXPECT_EQ(inflateInit2(&s, -15), Z_OK);
    // One call with Z_FINISH must reach Z_STREAM_END, so the 1 MiB buffer has to hold the largest
    // filtered tile here: 1000x50 pixels at 3 bytes each is 150000 bytes.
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
    // encode writes 0 as the fourth byte, yet decode accepts 0xFF there; fewer than four bytes
    // gives nullopt, and bytes past the fourth are ignored.
    EXPECT_EQ(SolidColor::encode(1, 2, 3), (std::array<std::uint8_t, 4>{1, 2, 3, 0}));
    EXPECT_EQ(SolidColor::decode(Bytes{1, 2, 3}), std::nullopt);
    EXPECT_EQ(SolidColor::decode(Bytes{1, 2, 3, 0xFF}), (SolidColor{1, 2, 3}));
    EXPECT_EQ(SolidColor::decode(Bytes{1, 2, 3, 0xFF, 9, 9}), (SolidColor{1, 2, 3}));
    EXPECT_EQ(SolidColor::decode(Bytes{}), std::nullopt);
}

TEST(LosslessTile, FilterVectors)
{
    // The second pixel 11, 20, 29 minus the first 10, 20, 30 gives 1, 0 and 0xFF, since each
    // channel wraps modulo 256; the X byte is dropped.
    EXPECT_EQ(LosslessTile::deltaRows(Bytes{10, 20, 30, 99}, 4, 1, 1), (Bytes{0x0A, 0x14, 0x1E}));
    EXPECT_EQ(LosslessTile::deltaRows(Bytes{10, 20, 30, 0, 11, 20, 29, 0}, 8, 2, 1),
              (Bytes{0x0A, 0x14, 0x1E, 0x01, 0x00, 0xFF}));
    // Each row starts again from zero; nothing is predicted from above.
    EXPECT_EQ(LosslessTile::deltaRows(Bytes{10, 20, 30, 0, 7, 7, 7, 7, 10, 20, 30, 0}, 8, 1, 2),
              (Bytes{10, 20, 30, 10, 20, 30}));
    EXPECT_THROW(LosslessTile::deltaRows(Bytes(7), 4, 2, 1), std::invalid_argument);
    // Sixteen bytes would cover both rows, so this throws only because the stride of 4 is shorter
    // than a 2-pixel row of 8 bytes.
    EXPECT_THROW(LosslessTile::deltaRows(Bytes(16), 4, 2, 2), std::invalid_argument);
}

TEST(LosslessTile, EmptyInputDeflatesToAnEmptyFinalBlock)
{
    const Bytes empty = LosslessTile::rawDeflate({});
    // The exact two bytes are pinned, and zlib must read them back as an empty stream.
    EXPECT_EQ(empty, (Bytes{0x03, 0x00}));
    EXPECT_TRUE(inflateWithZlib(empty).empty());
}

TEST(LosslessTile, RoundTripsEveryDecoderForm)
{
    // The shapes cover a single pixel, tight and padded strides, a width of 21846 that inflates
    // one row per batch, and 1000x50, which spans three batches.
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
        // The payload must be exactly the raw deflate of deltaRows, so any standard inflater can
        // read it.
        EXPECT_EQ(inflateWithZlib(payload),
                  LosslessTile::deltaRows(t.bgrx, t.stride, t.width, t.height));
        EXPECT_EQ(LosslessTile::decode(payload, t.width, t.height), expected);

        Bytes viaRows;
        int nextRow = 0;
        // Rows must arrive in order from index 0, and together must equal the whole picture.
        LosslessTile::decode(payload, t.width, t.height, [&](int index, ByteView row) {
            EXPECT_EQ(index, nextRow++);
            viaRows.insert(viaRows.end(), row.begin(), row.end());
        });
        EXPECT_EQ(viaRows, expected);

        // Into a strided destination: the padding between rows stays as it was.
        const std::size_t rowBytes = static_cast<std::size_t>(t.width) * 4;
        // Twelve padding bytes of 0xEE per row reveal any write past width*4.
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

// Each way of undoing the filter that this processor runs gives what plain
// running sums give, for every width around the vector steps, into rows
// aligned for streaming stores and rows that are not.
TEST(LosslessTile, EveryWayOfUndoingTheFilterAgrees)
{
    std::mt19937 rng(77);
    std::vector<int> widths;
    for (int w = 1; w <= 40; ++w) {
        widths.push_back(w);
    }
    // Widths 1 to 40 plus 63 to 65, 100 and 1000 leave every remainder a vector loop could leave.
    widths.insert(widths.end(), {63, 64, 65, 100, 1000});
    // rowSums() gives the routines this processor can run; each must match the plain running sums.
    for (const LosslessTile::RowSum how : LosslessTile::rowSums()) {
        for (const int width : widths) {
            for (const std::size_t offset : {std::size_t{0}, std::size_t{4}}) {
                SCOPED_TRACE("way " + std::to_string(static_cast<int>(how)) + ", width " +
                             std::to_string(width) + ", offset " + std::to_string(offset));
                const auto w = static_cast<std::size_t>(width);
                // Only the first w*3 bytes are summed; the 4 after them are noise that must not
                // reach the output.
                Bytes deltas(w * 3 + 4);
                for (auto& b : deltas) {
                    b = static_cast<std::uint8_t>(rng());
                }
                Bytes expected;
                // The reference sums each channel modulo 256; deltas of 200 and then 100 give 200
                // and then 44.
                std::uint8_t sums[3] = {0, 0, 0};
                for (std::size_t x = 0; x < w; ++x) {
                    for (std::size_t c = 0; c < 3; ++c) {
                        sums[c] = static_cast<std::uint8_t>(sums[c] + deltas[x * 3 + c]);
                    }
                    expected.insert(expected.end(), {sums[0], sums[1], sums[2], 255});
                }
                // 64-byte aligned, plus `offset`, with a guard byte after.
                std::vector<std::uint64_t> storage((w * 4 + offset + 72) / 8 + 1, 0);
                auto* base = reinterpret_cast<std::uint8_t*>(storage.data());
                // Rounds up to the next 64-byte boundary; the outer modulo gives zero when base is
                // already aligned.
                base += (64 - reinterpret_cast<std::uintptr_t>(base) % 64) % 64;
                std::uint8_t* out = base + offset;
                out[w * 4] = 0xEE;
                LosslessTile::sumRow(how, deltas.data(), out, width);
                ASSERT_TRUE(std::equal(expected.begin(), expected.end(), out));
                ASSERT_EQ(out[w * 4], 0xEE);
            }
        }
    }
}

// A decode that failed leaves nothing behind for the next one on the same
// thread, which reuses its inflate stream and buffer.
TEST(LosslessTile, ADamagedRectDoesNotSpoilTheNextDecode)
{
    const Tile big = noiseTile(300, 20, 1200, 11);
    const Tile small = noiseTile(9, 4, 36, 12);
    Bytes damaged = LosslessTile::encode(big.bgrx, big.stride, big.width, big.height);
    // Half the stream makes decode fail partway; the small tile that follows on the same thread
    // must still decode exactly.
    damaged.resize(damaged.size() / 2);
    EXPECT_NE(errorOf(damaged, big.width, big.height), "ok");
    const Bytes payload = LosslessTile::encode(small.bgrx, small.stride, small.width, small.height);
    EXPECT_EQ(LosslessTile::decode(payload, small.width, small.height), expectedPicture(small));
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
            // Pixel (1, 1) gives B 47, G 187 and R 36.
            expected.push_back(static_cast<std::uint8_t>(x * 40 + y * 7));
            expected.push_back(static_cast<std::uint8_t>(200 - 13 * x * y));
            expected.push_back(static_cast<std::uint8_t>(31 * x * y + 5));
            expected.push_back(255);
        }
    }
    // Shows that decode accepts any valid raw deflate of the filtered rows, not only what its own
    // encoder writes.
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
    // A malformed deflate stream reports "damaged", while a valid stream that ends before the last
    // row reports "too short". An empty payload has its own text, and a rect with no pixels needs
    // no bytes, so an empty payload passes.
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
    // 51 rows split into batches of 21, 21 and 9; the stream ends 8 rows into the third batch, so
    // only the 42 rows of the two finished batches reach the callback.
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
