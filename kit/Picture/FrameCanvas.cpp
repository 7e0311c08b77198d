/*
 * Applies whole frames to a plain B, G, R, X buffer: each frame is checked for size, plausible
 * area and rate of size changes before anything changes, then each drawable rect is painted in
 * place.
 */
#include "kit/Picture/FrameCanvas.hpp"

#include <algorithm>
#include <new>

#include "kit/Messages/Frame.hpp"
#include "kit/Picture/RectDecoder.hpp"
#include "kit/Wire/Proto.hpp"

namespace kit {
namespace {

Bytes blankPicture(int width, int height)
{
    // Four bytes per pixel, zero-filled; for example 2 by 3 gives 24 bytes.
    return Bytes(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
}

}  // namespace

FrameCanvas::FrameCanvas(int width, int height, std::shared_ptr<MonotonicClock> clock)
    : m_width(std::max(width, 0)),
      m_height(std::max(height, 0)),
      m_pixels(blankPicture(m_width, m_height)),
      m_sizeChanges{std::move(clock)}
{}

bool FrameCanvas::apply(const Frame& frame)
{
    if (!frame.hasValidSize()) {
        return false;
    }
    if (!RectDecoder::claimsPlausibleArea(frame.rects, frame.width, frame.height)) {
        return false;
    }
    if (frame.width != m_width || frame.height != m_height) {
        if (!m_sizeChanges.allow()) {
            m_sizeChangedTooOften = true;
            return false;
        }
        // A failed allocation keeps the old pixels, and the size is stored only after it succeeds,
        // so width, height and pixels stay in step.
        try {
            m_pixels = blankPicture(frame.width, frame.height);
        } catch (const std::bad_alloc&) {
            return false;
        }
        m_width = frame.width;
        m_height = frame.height;
    }

    const auto stride = static_cast<std::size_t>(m_width) * 4;
    bool result = true;
    for (const FrameRect* rect : RectDecoder::drawable(frame.rects, m_width, m_height)) {
        // JPEG belongs to the viewer's picture pipeline, not to this canvas.
        if (rect->encoding == proto::kEncJpeg) {
            result = false;
            continue;
        }
        // The rect's first byte is y rows of stride plus x pixels of four bytes; for example x 3,
        // y 2 in a 10-wide picture gives 2 * 40 + 12 = 92.
        std::uint8_t* at = m_pixels.data() + static_cast<std::size_t>(rect->y) * stride +
                           static_cast<std::size_t>(rect->x) * 4;
        if (RectDecoder::paint(*rect, at, stride) != RectDecoder::Painted::whole) {
            result = false;
        }
    }
    return result;
}

}  // namespace kit
