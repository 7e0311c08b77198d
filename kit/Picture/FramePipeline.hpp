#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <vector>

#include "kit/Picture/FrameSurface.hpp"
#include "kit/Picture/SizeChangeLimit.hpp"
#include "kit/Util/MonotonicClock.hpp"

namespace kit {

struct Frame;
class WorkerPool;

// The picture side of one session's receive loop: checks each frame against
// the picture limits (sides 1 to 16384, at most 134,217,728 pixels, a
// plausible rect area, at most 20 size changes within 10 s), keeps one
// FrameSurface per picture size and paints the frame into it.
// Used by the receive loop's thread only.
class FramePipeline
{
public:
    struct Result
    {
        // The buffer now in front and the painted rects.
        FrameSurface::Applied applied;
        int width = 0;
        int height = 0;
    };

    // `pool` decodes rects in parallel; null: the process-wide pool.
    explicit FramePipeline(std::shared_ptr<MonotonicClock> clock, WorkerPool* pool = nullptr);

    // Paints `frame`, or gives nothing when the frame breaks a limit (a size
    // change one too many also sets sizeChangedTooOften) or no picture of its
    // size can be made. A stop request ends the painting between batches.
    std::optional<Result> apply(const Frame& frame, std::stop_token stop = {});

    bool sizeChangedTooOften() const { return m_sizeChangedTooOften; }
    const std::shared_ptr<FrameSurface>& picture() const { return m_picture; }

private:
    WorkerPool* m_pool;
    std::shared_ptr<FrameSurface> m_picture;
    SizeChangeLimit m_sizeChanges;
    bool m_sizeChangedTooOften = false;
};

}  // namespace kit
