/*
 * Tests RectDecoder. paint decodes one frame rect, whether solid colour, lossless tile or JPEG,
 * straight into a strided destination. It reports whether it painted the whole rect, part of it,
 * or failed. Each case is compared byte for byte with a destination built by hand, in which
 * padding and any unpainted area must still hold kUntouched. Further tests check that a failed
 * JPEG leaves the next decode unaffected, the error texts of decodeJPEG, which rects drawable
 * keeps, and the total area claimsPlausibleArea allows.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Picture/RectDecoder.hpp"
#include "kit/Util/TollivaneError.hpp"

#include "tests/kit/Picture/RectDecoderTestSupport.hpp"

namespace kit {
namespace {

using test::bareJpegDecode;
using test::jpegRect;
using test::losslessRect;
using test::makeJpeg;
using test::solidRect;

// Every destination byte starts with this value, so any byte that paint writes, padding included,
// shows up in the comparison.
constexpr std::uint8_t kUntouched = 0xEE;
constexpr std::size_t kPadding = 20;

// A destination for a rect of `w` x `h` with padding at the end of each row.
struct Destination
{
    int width;
    int height;
    std::size_t stride;
    Bytes bytes;

    // The stride is w*4 plus 20; a 5x3 rect gets a stride of 40 and 120 bytes.
    Destination(int w, int h)
        : width(w),
          height(h),
          stride(static_cast<std::size_t>(w) * 4 + kPadding),
          bytes(stride * static_cast<std::size_t>(h), kUntouched)
    {}

    // Copies `rows` tightly packed rows of `w` pixels into the top left.
    void put(const Bytes& picture, int w, int rows)
    {
        // Only w*4 bytes of each of the first `rows` rows are set, so padding and later rows keep
        // kUntouched; this is how a part paint is described.
        const std::size_t rowBytes = static_cast<std::size_t>(w) * 4;
        for (std::size_t y = 0; y < static_cast<std::size_t>(rows); ++y) {
            std::copy_n(picture.begin() + static_cast<std::ptrdiff_t>(y * rowBytes), rowBytes,
                        bytes.begin() + static_cast<std::ptrdiff_t>(y * stride));
        }
    }
};

TEST(RectDecoder, PaintTable)
{
    FrameRect shortSolid = solidRect(0, 0, 5, 3, 1, 2, 3);
    // Three bytes are too few for a solid colour, so paint fails and writes nothing; the extra
    // bytes in longSolid are ignored.
    shortSolid.data.resize(3);
    FrameRect longSolid = solidRect(0, 0, 5, 3, 1, 2, 3);
    longSolid.data.insert(longSolid.data.end(), {0x77, 0x88});
    const FrameRect tile = losslessRect(0, 0, 37, 11, 4);
    // 1000 pixels a row inflate 21 rows at a time: a stream one row short
    // leaves the first 21 rows painted.
    FrameRect oneRowShort = losslessRect(0, 0, 1000, 29, 5);
    // 29 rows are encoded but 30 are claimed. The first batch of 21 rows is painted, the last 8
    // are not, and the result is failed.
    oneRowShort.height = 30;
    const Bytes jpeg64 = makeJpeg(64, 64);
    Bytes truncatedJpeg = jpeg64;
    truncatedJpeg.resize(truncatedJpeg.size() / 2);
    Bytes garbageJpeg = {0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3, 4, 5, 6, 7, 8};
    Bytes noMarker = jpeg64;
    noMarker[1] = 0xD9;
    FrameRect unknown = solidRect(0, 0, 2, 2, 1, 1, 1);
    unknown.encoding = 9;

    struct Case
    {
        const char* name;
        FrameRect rect;
        RectDecoder::Painted painted;
        Destination expected;
    };
    std::vector<Case> cases;
    // Reserving stops push_back from reallocating, which would leave the returned pointers
    // dangling; there are 13 cases.
    cases.reserve(16);  // `add` hands out pointers into it
    const auto add = [&](const char* name, FrameRect rect, RectDecoder::Painted painted) {
        cases.push_back({name, rect, painted, Destination(rect.width, rect.height)});
        return &cases.back().expected;
    };
    using P = RectDecoder::Painted;

    Bytes blue;
    // Fifteen pixels fill the 5x3 rect with 1, 2, 3 and alpha 0xFF.
    for (int i = 0; i < 15; ++i) {
        blue.insert(blue.end(), {1, 2, 3, 0xFF});
    }
    add("solid colour of 3 bytes", shortSolid, P::failed);
    Destination* d = add("solid colour of 4 bytes", solidRect(0, 0, 5, 3, 1, 2, 3), P::whole);
    d->put(blue, 5, 3);
    d = add("solid colour of 6 bytes", longSolid, P::whole);
    d->put(blue, 5, 3);
    d = add("lossless into a strided destination", tile, P::whole);
    d->put(LosslessTile::decode(tile.data, 37, 11), 37, 11);
    d = add("lossless one row short", oneRowShort, P::failed);
    // Only the first 21 rows of the 29-row picture are expected.
    d->put(LosslessTile::decode(losslessRect(0, 0, 1000, 29, 5).data, 1000, 29), 1000, 21);
    d = add("JPEG the size of its rect", jpegRect(0, 0, 64, 64, jpeg64), P::whole);
    d->put(bareJpegDecode(jpeg64, 64, 64), 64, 64);
    // A 64x32 JPEG in a 64x64 rect paints the top 32 rows and reports part.
    d = add("JPEG smaller than its rect", jpegRect(0, 0, 64, 64, makeJpeg(64, 32)), P::part);
    d->put(bareJpegDecode(makeJpeg(64, 32), 64, 32), 64, 32);
    // A JPEG larger than its rect in either direction fails without touching a byte.
    add("JPEG wider than its rect", jpegRect(0, 0, 64, 64, makeJpeg(65, 64)), P::failed);
    add("JPEG taller than its rect", jpegRect(0, 0, 64, 64, makeJpeg(64, 65)), P::failed);
    add("garbage after the JPEG marker", jpegRect(0, 0, 8, 8, garbageJpeg), P::failed);
    add("JPEG without its start marker", jpegRect(0, 0, 64, 64, noMarker), P::failed);
    add("empty JPEG data", jpegRect(0, 0, 8, 8, {}), P::failed);
    add("unknown encoding", unknown, P::failed);

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Destination dest(c.rect.width, c.rect.height);
        EXPECT_EQ(RectDecoder::paint(c.rect, dest.bytes.data(), dest.stride), c.painted);
        // The whole buffer is compared, padding included, so a stray write or a missing row fails
        // the case.
        EXPECT_TRUE(dest.bytes == c.expected.bytes);
    }

    // A JPEG cut short may paint its first rows but is never `whole`.
    const FrameRect cut = jpegRect(0, 0, 64, 64, truncatedJpeg);
    Destination dest(64, 64);
    EXPECT_EQ(RectDecoder::paint(cut, dest.bytes.data(), dest.stride), P::failed);
}

TEST(RectDecoder, FailedJpegsDoNotSpoilTheNextOne)
{
    const Bytes good = makeJpeg(48, 40);
    Bytes truncated = good;
    truncated.resize(good.size() / 3);
    // Each failure is followed at once by a good decode into the same destination, which must
    // still be whole.
    const std::vector<FrameRect> failing = {
        jpegRect(0, 0, 40, 40, good),  // larger than its rect
        jpegRect(0, 0, 48, 40, truncated),
        jpegRect(0, 0, 48, 40, {0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3, 4, 5, 6, 7, 8}),
        jpegRect(0, 0, 48, 40, {0xFF, 0xD8, 0xFF, 0xD9}),
    };
    for (const auto& bad : failing) {
        SCOPED_TRACE(bad.data.size());
        Destination dest(48, 40);
        EXPECT_EQ(RectDecoder::paint(bad, dest.bytes.data(), dest.stride),
                  RectDecoder::Painted::failed);
        EXPECT_EQ(RectDecoder::paint(jpegRect(0, 0, 48, 40, good), dest.bytes.data(), dest.stride),
                  RectDecoder::Painted::whole);
    }
}

TEST(RectDecoder, DecodeJpegErrors)
{
    const auto errorOf = [](const Bytes& jpeg, int maxW, int maxH) -> std::string {
        try {
            const auto picture = RectDecoder::decodeJPEG(jpeg, maxW, maxH);
            // On success the pixels must match a plain decode at the reported size, which is the
            // JPEG's own size, not the limit.
            EXPECT_EQ(picture.bgra, bareJpegDecode(jpeg, picture.width, picture.height));
            return std::to_string(picture.width) + "x" + std::to_string(picture.height);
        } catch (const TollivaneError& e) {
            EXPECT_EQ(e.kind(), TollivaneError::Kind::protocolViolation);
            return e.detail();
        }
    };
    EXPECT_EQ(errorOf(makeJpeg(40, 30), 40, 30), "40x30");
    EXPECT_EQ(errorOf(makeJpeg(40, 30), 100, 100), "40x30");
    // One pixel too narrow or too short is enough to fail.
    EXPECT_EQ(errorOf(makeJpeg(40, 30), 39, 30), "JPEG larger than its rect");
    EXPECT_EQ(errorOf(makeJpeg(40, 30), 40, 29), "JPEG larger than its rect");
    EXPECT_EQ(errorOf({0xFF, 0xD8, 0xFF}, 40, 30), "damaged JPEG");
    // Markers alone report "empty JPEG", unlike the damaged cases.
    EXPECT_EQ(errorOf({0xFF, 0xD8, 0xFF, 0xD9}, 40, 30), "empty JPEG");
    EXPECT_EQ(errorOf({0x89, 'P', 'N', 'G', 1, 2, 3}, 40, 30), "damaged JPEG");
}

TEST(RectDecoder, DrawableAndPlausibleArea)
{
    const std::vector<FrameRect> rects = {
        solidRect(0, 0, 10, 10, 1, 1, 1),
        solidRect(10, 0, 0, 5, 1, 1, 1),
        solidRect(90, 40, 10, 10, 1, 1, 1),
        solidRect(91, 40, 10, 10, 1, 1, 1),
        solidRect(0, 41, 10, 10, 1, 1, 1),
        solidRect(65000, 0, 1000, 10, 1, 1, 1),
        solidRect(65535, 65535, 65535, 65535, 1, 1, 1),
    };
    // On a 100x50 picture only rects with area that lie wholly inside are kept. (90, 40, 10, 10)
    // ends exactly at the edge, while (91, 40) and (0, 41) overhang by one pixel; the zero-width
    // rect and the far rects are dropped.
    const auto kept = RectDecoder::drawable(rects, 100, 50);
    ASSERT_EQ(kept.size(), 2u);
    // The kept entries point into `rects`, in input order.
    EXPECT_EQ(kept[0], &rects[0]);
    EXPECT_EQ(kept[1], &rects[2]);

    const FrameRect full = solidRect(0, 0, 100, 50, 1, 1, 1);
    EXPECT_TRUE(RectDecoder::claimsPlausibleArea({}, 100, 50));
    // Sixteen rects covering the full picture pass and seventeen fail.
    EXPECT_TRUE(RectDecoder::claimsPlausibleArea(std::vector<FrameRect>(16, full), 100, 50));
    EXPECT_FALSE(RectDecoder::claimsPlausibleArea(std::vector<FrameRect>(17, full), 100, 50));
    // Rects that cannot be drawn claim nothing.
    std::vector<FrameRect> outside(1000, solidRect(60000, 0, 5000, 50, 1, 1, 1));
    outside.insert(outside.end(), 16, full);
    // Rects that lie outside the picture add nothing, so a thousand of them plus sixteen full
    // rects still pass.
    EXPECT_TRUE(RectDecoder::claimsPlausibleArea(outside, 100, 50));
    // The largest rects on the largest picture stay within 64-bit sums.
    const std::vector<FrameRect> huge(65535, solidRect(0, 0, 16384, 8192, 1, 1, 1));
    // The total of 65535 × 16384 × 8192, about 8.8 × 10^12, is far past 32 bits; a sum that
    // wrapped could look small and pass, but false is expected.
    EXPECT_FALSE(RectDecoder::claimsPlausibleArea(huge, 16384, 8192));
}

}  // namespace
}  // namespace kit
