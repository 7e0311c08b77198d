/*
 * Checks each frame against the picture limits and paints it into a FrameSurface, which is
 * replaced whenever the frame's size differs from the current one.
 */
#include "kit/Picture/FramePipeline.hpp"

#include <utility>

#include "kit/Messages/Frame.hpp"
#include "kit/Picture/RectDecoder.hpp"
#include "kit/Util/WorkerPool.hpp"

namespace kit {

FramePipeline::FramePipeline(std::shared_ptr<MonotonicClock> clock, WorkerPool* pool)
    : m_pool(pool), m_sizeChanges{std::move(clock)}
{}

std::optional<FramePipeline::Result> FramePipeline::apply(const Frame& frame, std::stop_token stop)
{
    const int width = frame.width;
    const int height = frame.height;
    if (!frame.hasValidSize() || !RectDecoder::claimsPlausibleArea(frame.rects, width, height)) {
        return std::nullopt;
    }
    if (!m_picture || m_picture->width() != width || m_picture->height() != height) {
        // The first picture counts as a change too.
        if (!m_sizeChanges.allow()) {
            m_sizeChangedTooOften = true;
            return std::nullopt;
        }
        // When no surface of the new size can be made, the frame is refused and the earlier
        // picture stays in place.
        auto picture = m_pool != nullptr ? FrameSurface::make(width, height, *m_pool)
                                         : FrameSurface::make(width, height);
        if (!picture) {
            return std::nullopt;
        }
        m_picture = std::move(picture);
    }
    // The width and height come from the frame, which here matches the surface's size.
    return Result{m_picture->apply(frame.rects, stop), width, height};
}

}  // namespace kit
