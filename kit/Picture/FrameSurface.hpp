#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <vector>

#include "kit/Messages/FrameRect.hpp"
#include "kit/Picture/PixelSurface.hpp"
#include "kit/Util/Bytes.hpp"

namespace kit {

class WorkerPool;

// The picture of one remote screen in up to three PixelSurfaces, so that
// frames are painted into one buffer while the view may still show another.
// Every frame is painted in place into a back buffer, which then becomes the
// front; only regions of the back that are older than the front ("stale") are
// copied, and those that the frame's rects cover completely are not copied at
// all.
//
// apply() is called by one thread at a time (the session's receive loop);
// surface(), pixels() and the accessors may be called from any thread. The
// front buffer is never painted; a buffer that is still held is painted only
// when three buffers exist and all of them are held, and then under the
// buffer's exclusive lock, so a reader waits instead of seeing half a frame,
// and only once the display server has finished reading it (an OutsideRead).
class FrameSurface
{
public:
    // An integer rectangle in picture pixels, origin top left.
    struct Rect
    {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        bool operator==(const Rect&) const = default;
    };

    // What one apply() did.
    struct Applied
    {
        // The buffer that now holds the picture (the new front).
        std::shared_ptr<PixelSurface> surface;
        // One entry per painted rect, in painting order.
        std::vector<Rect> changed;
        // Rects whose data could not be decoded.
        int failures = 0;
        // The encodings of the rects that painted, wholly or in part.
        std::set<std::uint8_t> encodings;
    };

    // Batches of fewer pixels than this are painted on the calling thread.
    static constexpr std::int64_t kParallelPixels = 65536;
    // The largest batch. Stale regions that a frame's disjoint rects cover
    // are not copied; for frames with more drawable rects than this, only
    // when the rects tile the whole picture.
    static constexpr std::size_t kMaxBatch = 256;
    // Stale lists longer than this collapse into one whole-picture rect.
    static constexpr std::size_t kMaxStaleRects = 1024;
    // The longest wait for the display server to finish reading the buffer
    // to be painted (only when every buffer is in use): a server that never
    // reports must not stop the picture.
    static constexpr std::chrono::milliseconds kOutsideReadWait{1000};

    // Null when a side is not positive or above 65535, or the first two
    // buffers cannot be made. Rects are decoded on `pool`, which must outlive
    // the surface.
    static std::shared_ptr<FrameSurface> make(int width, int height);
    static std::shared_ptr<FrameSurface> make(int width, int height, WorkerPool& pool);

    int width() const { return m_width; }
    int height() const { return m_height; }

    // The front buffer.
    std::shared_ptr<PixelSurface> surface() const;

    // Paints the drawable rects of one frame (see RectDecoder::drawable) and
    // makes the painted buffer the front. Rects outside the picture are
    // dropped without counting as failures. A stop request is honoured
    // between batches: what was not painted shows the previous picture.
    // Never throws.
    Applied apply(const std::vector<FrameRect>& rects, std::stop_token stop = {});

    // A copy of the front picture, width * height * 4 bytes, rows tightly
    // packed, B, G, R, A. Waits while the front is being painted (only when
    // every buffer was in use). Throws std::bad_alloc when the copy cannot be
    // had.
    Bytes pixels() const;

    // How many buffers exist now (2 or 3).
    std::size_t bufferCount() const;

    // Sets how long apply() waits for the display server before it paints
    // a buffer the server still reads; kOutsideReadWait until then. Any
    // thread; for tests, which do not wait the real second.
    void setOutsideReadWait(std::chrono::milliseconds wait);

    // The workers that decode a batch holding a JPEG rect: the processors
    // this process may use, limited to the fastest kind of core on a machine
    // with cores of two kinds.
    static int jpegThreads();
    // The rule behind jpegThreads: `performanceCores` is absent or not
    // positive when the machine does not tell.
    static int jpegThreadsFor(int activeProcessors, std::optional<int> performanceCores);

private:
    struct Buffer
    {
        std::shared_ptr<PixelSurface> surface;
        std::vector<Rect> stale;
        std::int64_t written = 0;
    };

    FrameSurface(int width, int height, WorkerPool& pool, std::vector<Buffer> buffers);

    std::size_t chooseBack(std::vector<Buffer>& buffers, std::size_t front) const;
    void addStale(std::vector<Rect>& stale, const std::vector<Rect>& changed) const;

    const int m_width;
    const int m_height;
    WorkerPool& m_pool;

    mutable std::mutex m_mutex;
    std::vector<Buffer> m_buffers;  // Guarded by m_mutex.
    std::size_t m_front = 0;        // Guarded by m_mutex.
    std::int64_t m_generation = 0;  // Guarded by m_mutex.
    // Guarded by m_mutex.
    std::chrono::milliseconds m_outsideReadWait = kOutsideReadWait;
};

}  // namespace kit
