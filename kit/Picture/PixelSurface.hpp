#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>

#include "kit/Util/Bytes.hpp"

namespace kit {

// One picture buffer of 32-bit B, G, R, A pixels: rows `bytesPerRow()` apart
// (a multiple of 64, so every row starts 64-byte aligned), owned by
// shared_ptr and shared between the painter, the view and picture saving.
// Buffers of 2 MiB or more ask the system for huge pages.
//
// Two separate marks of use:
// - a Hold says that someone shows this buffer (the view between frames);
//   the painter avoids a held buffer while it has another to paint into.
// - a reader/writer lock: painting holds it exclusively for a whole frame;
//   every read of the pixels (the view while it draws, copies, picture
//   saving) holds it shared through a ReadAccess. So a held buffer that the
//   painter has to use anyway is never read half-painted.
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

    // Whether any Hold of this buffer is alive.
    bool isInUse() const { return m_holds.load(std::memory_order_acquire) > 0; }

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

    // Shared access to the pixels for as long as the object lives.
    class ReadAccess
    {
    public:
        explicit ReadAccess(const PixelSurface& surface)
            : m_surface(&surface), m_lock(surface.m_lock)
        {}
        const std::uint8_t* data() const { return m_surface->m_pixels.get(); }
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
        std::uint8_t* data() const { return m_surface->m_pixels.get(); }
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

    PixelSurface(int width, int height, std::size_t bytesPerRow,
                 std::unique_ptr<std::uint8_t, Free> pixels);

    const int m_width;
    const int m_height;
    const std::size_t m_bytesPerRow;
    const std::unique_ptr<std::uint8_t, Free> m_pixels;
    mutable std::shared_mutex m_lock;
    std::atomic<int> m_holds{0};
};

}  // namespace kit
