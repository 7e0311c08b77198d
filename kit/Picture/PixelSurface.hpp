#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <span>
#include <stop_token>

#include "kit/Picture/PixelMemory.hpp"
#include "kit/Util/Bytes.hpp"

namespace kit {

// One picture buffer of 32-bit B, G, R, A pixels: rows `bytesPerRow()` apart
// (a multiple of 64, so every row starts 64-byte aligned), owned by
// shared_ptr and shared between the painter, the view and picture saving.
// The pixels come from PixelMemory::current() when the application set one
// (memory a display server reads itself), else from the heap, where buffers
// of 2 MiB or more ask the system for huge pages.
//
// Three marks of use:
// - a Hold says that someone shows this buffer (the view between frames);
//   the painter avoids a held buffer while it has another to paint into.
// - a reader/writer lock: painting holds it exclusively for a whole frame;
//   every read of the pixels in this process (the view while it draws,
//   copies, picture saving) holds it shared through a ReadAccess. So a held
//   buffer that the painter has to use anyway is never read half-painted.
// - an OutsideRead says that another process (the display server) reads the
//   pixels on its own time, until it reports that it is done: the buffer is
//   held, and the painter waits for the report before it paints there.
class PixelSurface : public std::enable_shared_from_this<PixelSurface>
{
public:
    // A buffer of `width` x `height` opaque black pixels (every 32-bit word
    // 0xFF000000), or null when a side is not positive or the memory cannot
    // be had.
    static std::shared_ptr<PixelSurface> make(int width, int height);

    int width() const { return m_width; }
    int height() const { return m_height; }
    std::size_t bytesPerRow() const { return m_bytesPerRow; }

    // A copy of the pixels, width x height x 4 bytes with the rows tightly
    // packed, taken under shared access: it waits while the buffer is being
    // painted. Throws std::bad_alloc when the copy cannot be had.
    Bytes copyPixels() const;
    // The same copy into `out`, which holds exactly width x height x 4
    // bytes.
    void copyPixels(std::span<std::uint8_t> out) const;

    // The memory block the pixels live in, when they came from a
    // PixelMemory; null on the heap.
    const PixelMemory::Block* block() const { return m_block.get(); }

    // Whether any Hold of this buffer is alive.
    bool isInUse() const { return m_holds.load(std::memory_order_acquire) > 0; }

    // Waits until no OutsideRead of this buffer is alive, at most `timeout`
    // of real time, or until `stop` is asked. True when none is alive. A
    // painter that waits in vain paints anyway: a server that never reports
    // must not stop the picture.
    bool waitForOutsideReads(const std::stop_token& stop, std::chrono::milliseconds timeout) const;
    // Whether a painter waits for an OutsideRead to end. For tests.
    bool painterWaits() const { return m_painterWaits.load(std::memory_order_acquire); }

    // Marks the buffer as shown until the Hold dies; keeps it alive as well.
    class Hold
    {
    public:
        Hold() = default;
        explicit Hold(std::shared_ptr<PixelSurface> surface);
        Hold(Hold&& other) noexcept = default;
        Hold& operator=(Hold&& other) noexcept;
        ~Hold() { release(); }

        const std::shared_ptr<PixelSurface>& surface() const { return m_surface; }
        void release();

    private:
        std::shared_ptr<PixelSurface> m_surface;
    };

    // Another process reads the pixels until release(): the buffer is held
    // and painting it waits. Taken and released on any thread.
    class OutsideRead
    {
    public:
        OutsideRead() = default;
        explicit OutsideRead(std::shared_ptr<PixelSurface> surface);
        OutsideRead(OutsideRead&& other) noexcept = default;
        OutsideRead& operator=(OutsideRead&& other) noexcept;
        ~OutsideRead() { release(); }

        const std::shared_ptr<PixelSurface>& surface() const { return m_hold.surface(); }
        void release();

    private:
        Hold m_hold;
    };

    // Shared access to the pixels for as long as the object lives.
    class ReadAccess
    {
    public:
        explicit ReadAccess(const PixelSurface& surface)
            : m_surface(&surface), m_lock(surface.m_lock)
        {}
        const std::uint8_t* data() const { return m_surface->m_data; }
        std::size_t bytesPerRow() const { return m_surface->m_bytesPerRow; }

    private:
        const PixelSurface* m_surface;
        std::shared_lock<std::shared_mutex> m_lock;
    };

    // Exclusive access, for painting; waits for every reader to finish.
    class WriteAccess
    {
    public:
        explicit WriteAccess(PixelSurface& surface) : m_surface(&surface), m_lock(surface.m_lock) {}
        std::uint8_t* data() const { return m_surface->m_data; }
        std::size_t bytesPerRow() const { return m_surface->m_bytesPerRow; }

    private:
        PixelSurface* m_surface;
        std::unique_lock<std::shared_mutex> m_lock;
    };

private:
    struct Free
    {
        void operator()(std::uint8_t* p) const;
    };
    static std::unique_ptr<std::uint8_t, Free> heapPixels(std::size_t size);

    PixelSurface(int width, int height, std::size_t bytesPerRow,
                 std::unique_ptr<std::uint8_t, Free> pixels,
                 std::unique_ptr<PixelMemory::Block> block);

    const int m_width;
    const int m_height;
    const std::size_t m_bytesPerRow;
    // One of the two holds the pixels.
    const std::unique_ptr<std::uint8_t, Free> m_pixels;
    const std::unique_ptr<PixelMemory::Block> m_block;
    std::uint8_t* const m_data;
    mutable std::shared_mutex m_lock;
    std::atomic<int> m_holds{0};

    mutable std::mutex m_outsideMutex;
    mutable std::condition_variable_any m_outsideDone;
    int m_outsideReads = 0;  // Guarded by m_outsideMutex.
    mutable std::atomic<bool> m_painterWaits{false};
};

}  // namespace kit
