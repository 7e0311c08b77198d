#pragma once

#include <cstdint>
#include <memory>

#include "kit/Picture/SizeChangeLimit.hpp"
#include "kit/Util/Bytes.hpp"
#include "kit/Util/MonotonicClock.hpp"

namespace kit {

struct Frame;

// A plain in-memory picture that whole Frame records are applied to: the
// frame size limits, the plausibility of its rects, the limit on size changes
// and the two encodings the kit itself makes (solid colour and lossless
// tile). Pixels are B, G, R, X with X = 255 where a rect painted and all zero
// elsewhere. Used by the built-in host's checks and by tests; the viewer's own
// picture is a FrameSurface. Not thread-safe.
class FrameCanvas
{
public:
    // A zero-filled picture (negative sizes count as 0).
    FrameCanvas(int width, int height, std::shared_ptr<MonotonicClock> clock);

    // True when the frame was accepted and every rect of it applied. A frame
    // of an invalid size, with implausibly many pixels claimed, or a size
    // change one too many within the limit's window changes nothing (the last
    // also sets sizeChangedTooOften). Rects outside the picture are skipped;
    // JPEG rects and rects that fail to decode make the result false while
    // the other rects are still applied. Never throws.
    bool apply(const Frame& frame);

    int width() const { return m_width; }
    int height() const { return m_height; }
    // width * height * 4 bytes, rows width * 4 bytes apart.
    const Bytes& pixels() const { return m_pixels; }
    // Set by a refused size change and never cleared.
    bool sizeChangedTooOften() const { return m_sizeChangedTooOften; }
    const SizeChangeLimit& sizeChanges() const { return m_sizeChanges; }

private:
    int m_width;
    int m_height;
    Bytes m_pixels;
    bool m_sizeChangedTooOften = false;
    SizeChangeLimit m_sizeChanges;
};

}  // namespace kit
