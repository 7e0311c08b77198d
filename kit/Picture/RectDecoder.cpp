/*
 * Checks a frame's rects against the picture and paints one rect by dispatching on its encoding.
 * Solid colour is filled here, lossless tiles go to LosslessTile::decodeInto and JPEG to
 * JpegDecoder. paint() turns the errors of those decoders into Painted::failed, so callers only
 * branch on its result.
 */
#include "kit/Picture/RectDecoder.hpp"

#include <cstring>

#include "kit/Picture/JpegDecoder.hpp"
#include "kit/Picture/LosslessTile.hpp"
#include "kit/Picture/SolidColor.hpp"
#include "kit/Util/TollivaneError.hpp"
#include "kit/Wire/Proto.hpp"

namespace kit {
namespace {

bool isDrawable(const FrameRect& r, int width, int height)
{
    // The sums are done in int, so a right or bottom edge past the picture is caught rather than
    // wrapped: in a picture 1920 wide, x 1900 with width 20 fits, while width 21 does not.
    return r.width > 0 && r.height > 0 && int{r.x} + r.width <= width &&
           int{r.y} + r.height <= height;
}

void fill(const SolidColor& color, const FrameRect& rect, std::uint8_t* destination,
          std::size_t bytesPerRow)
{
    // Guards against an empty rect, for which the first-row loop would write nothing and the
    // copies would have no row to copy.
    if (rect.width == 0 || rect.height == 0) {
        return;
    }
    const std::uint32_t pixel = color.pixel();
    // The first row pixel by pixel, the others copied from it: the library's
    // copy moves a row in wide stores, which halves the time of a large fill.
    const auto rowBytes = static_cast<std::size_t>(rect.width) * 4;
    for (std::size_t x = 0; x < rowBytes; x += 4) {
        std::memcpy(destination + x, &pixel, 4);
    }
    for (int y = 1; y < rect.height; ++y) {
        std::memcpy(destination + static_cast<std::size_t>(y) * bytesPerRow, destination, rowBytes);
    }
}

RectDecoder::Painted paintJpeg(const FrameRect& rect, std::uint8_t* destination,
                               std::size_t bytesPerRow)
{
    // The rect's sides are the limits passed to readSize, and the decode uses the JPEG's own size.
    // A smaller JPEG leaves the rest of the rect as it was, which is reported as part.
    const auto size = JpegDecoder::readSize(rect.data, rect.width, rect.height);
    JpegDecoder::decodeInto(rect.data, size, destination, bytesPerRow);
    return size.width == rect.width && size.height == rect.height ? RectDecoder::Painted::whole
                                                                  : RectDecoder::Painted::part;
}

}  // namespace

std::vector<const FrameRect*> RectDecoder::drawable(const std::vector<FrameRect>& rects, int width,
                                                    int height)
{
    std::vector<const FrameRect*> out;
    out.reserve(rects.size());
    for (const auto& r : rects) {
        if (isDrawable(r, width, height)) {
            // The pointers stay valid only while `rects` is neither changed nor destroyed.
            out.push_back(&r);
        }
    }
    return out;
}

bool RectDecoder::claimsPlausibleArea(const std::vector<FrameRect>& rects, int width, int height)
{
    // For a 1920 x 1080 picture the limit is 16 * 2,073,600 = 33,177,600 pixels, worked out in 64
    // bits so that neither the limit nor the sum overflows.
    const std::int64_t limit = kMaxClaimedPictures * std::int64_t{width} * std::int64_t{height};
    std::int64_t sum = 0;
    for (const auto& r : rects) {
        if (!isDrawable(r, width, height)) {
            continue;
        }
        sum += r.area();
        // Stops at the first rect that takes the running sum past the limit; rects that cannot be
        // drawn add nothing.
        if (sum > limit) {
            return false;
        }
    }
    return true;
}

RectDecoder::Painted RectDecoder::paint(const FrameRect& rect, std::uint8_t* destination,
                                        std::size_t bytesPerRow)
{
    try {
        switch (rect.encoding) {
            case proto::kEncSolid: {
                // A colour that does not decode fails before any pixel is written.
                const auto color = SolidColor::decode(rect.data);
                if (!color) {
                    return Painted::failed;
                }
                fill(*color, rect, destination, bytesPerRow);
                return Painted::whole;
            }
            case proto::kEncLossless:
                // decodeInto throws on short or damaged data, so reaching the next line means
                // every row was written.
                LosslessTile::decodeInto(rect.data, rect.width, rect.height, destination,
                                         bytesPerRow);
                return Painted::whole;
            case proto::kEncJpeg:
                return paintJpeg(rect, destination, bytesPerRow);
            default:
                // An unknown encoding paints nothing.
                return Painted::failed;
        }
    } catch (const TollivaneError&) {
        return Painted::failed;
    } catch (const std::bad_alloc&) {
        return Painted::failed;
    }
}

RectDecoder::Picture RectDecoder::decodeJPEG(ByteView jpeg, int maxWidth, int maxHeight)
{
    const auto size = JpegDecoder::readSize(jpeg, maxWidth, maxHeight);
    Picture picture;
    picture.width = size.width;
    picture.height = size.height;
    // The picture's own rows are tightly packed, so the row stride passed to the decoder is
    // exactly width * 4.
    const auto rowBytes = static_cast<std::size_t>(size.width) * 4;
    picture.bgra.resize(rowBytes * static_cast<std::size_t>(size.height));
    JpegDecoder::decodeInto(jpeg, size, picture.bgra.data(), rowBytes);
    return picture;
}

}  // namespace kit
