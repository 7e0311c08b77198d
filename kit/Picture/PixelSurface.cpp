/*
 * Builds picture buffers and keeps their marks of use. make() picks the memory, sizes rows to
 * 64-byte multiples and fills every byte with opaque black. It hands ownership to the private
 * constructor, which points m_data at whichever of the block or heap pixels exists. Hold counts
 * showings in an atomic. OutsideRead adds a mutex-guarded count and a condition variable on top of
 * its own Hold, which waitForOutsideReads() sleeps on until the count reaches zero.
 */
#include "kit/Picture/PixelSurface.hpp"

#include <sys/mman.h>

#include <cassert>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace kit {
namespace {

constexpr std::size_t kAlignment = 64;
// Pictures of this size or more are kept in huge pages where the system
// offers them: painting a tile writes a short piece of each of its rows,
// every row on another 4 KiB page, and so walked the page tables for most
// rows of every tile.
constexpr std::size_t kHugePage = std::size_t{2} * 1024 * 1024;

}  // namespace

void PixelSurface::Free::operator()(std::uint8_t* p) const { std::free(p); }

PixelSurface::PixelSurface(int width, int height, std::size_t bytesPerRow,
                           std::unique_ptr<std::uint8_t, Free> pixels,
                           std::unique_ptr<PixelMemory::Block> block)
    : m_width(width),
      m_height(height),
      m_bytesPerRow(bytesPerRow),
      m_pixels(std::move(pixels)),
      m_block(std::move(block)),
      m_data(m_block ? m_block->data() : m_pixels.get())
{}

std::unique_ptr<std::uint8_t, PixelSurface::Free> PixelSurface::heapPixels(std::size_t size)
{
    // Example: a 3 MiB picture is huge and is allocated as 4 MiB at 2 MiB alignment; below 2 MiB
    // the size is already a multiple of 64, because make() rounds every row to 64 bytes.
    const bool huge = size >= kHugePage;
    // aligned_alloc wants a multiple of the alignment.
    const std::size_t allocated = huge ? (size + kHugePage - 1) / kHugePage * kHugePage : size;
    std::unique_ptr<std::uint8_t, Free> pixels(
        static_cast<std::uint8_t*>(std::aligned_alloc(huge ? kHugePage : kAlignment, allocated)));
    if (pixels && huge) {
        // Before the first write, which is what makes the pages. A refusal
        // leaves ordinary pages.
        (void)::madvise(pixels.get(), allocated, MADV_HUGEPAGE);
    }
    return pixels;
}

std::shared_ptr<PixelSurface> PixelSurface::make(int width, int height)
{
    if (width <= 0 || height <= 0) {
        return nullptr;
    }
    const auto rows = static_cast<std::size_t>(height);
    // Rounds the row up to a multiple of 64 bytes: a width of 100 gives 400 bytes, padded to 448.
    const std::size_t bytesPerRow =
        (static_cast<std::size_t>(width) * 4 + kAlignment - 1) / kAlignment * kAlignment;
    // Refuses sizes whose product would wrap size_t instead of allocating a short buffer.
    if (bytesPerRow > std::numeric_limits<std::size_t>::max() / rows) {
        return nullptr;
    }
    const std::size_t size = bytesPerRow * rows;
    std::unique_ptr<std::uint8_t, Free> pixels;
    std::unique_ptr<PixelMemory::Block> block;
    // The local shared_ptr keeps the memory object alive through allocate() even if setCurrent()
    // replaces it meanwhile.
    if (const auto memory = PixelMemory::current()) {
        block = memory->allocate(size);
    }
    if (!block) {
        pixels = heapPixels(size);
        if (!pixels) {
            return nullptr;
        }
    }
    std::uint8_t* data = block ? block->data() : pixels.get();
    // On a little-endian processor this word is stored as bytes 00 00 00 FF, which is B, G, R = 0
    // and A = 255. The loop covers the row padding as well, since `size` includes it.
    const std::uint32_t black = 0xFF000000u;
    for (std::size_t offset = 0; offset < size; offset += 4) {
        std::memcpy(data + offset, &black, 4);
    }
    // The constructor is private, so the shared_ptr is built from new; running out of memory for
    // the object becomes null, like the other failures of make().
    try {
        return std::shared_ptr<PixelSurface>(
            new PixelSurface(width, height, bytesPerRow, std::move(pixels), std::move(block)));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

Bytes PixelSurface::copyPixels() const
{
    Bytes out(static_cast<std::size_t>(m_width) * 4 * static_cast<std::size_t>(m_height));
    copyPixels(out);
    return out;
}

void PixelSurface::copyPixels(std::span<std::uint8_t> out) const
{
    // The output rows are packed at width * 4 bytes, while the source rows sit m_bytesPerRow
    // apart, padding included.
    const auto rowBytes = static_cast<std::size_t>(m_width) * 4;
    assert(out.size() == rowBytes * static_cast<std::size_t>(m_height));
    // Taking the shared lock makes the copy wait for a WriteAccess that is painting.
    const ReadAccess source(*this);
    for (std::size_t y = 0; y < static_cast<std::size_t>(m_height); ++y) {
        std::memcpy(out.data() + y * rowBytes, source.data() + y * m_bytesPerRow, rowBytes);
    }
}

bool PixelSurface::waitForOutsideReads(const std::stop_token& stop,
                                       std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_outsideMutex);
    // Returns at once without raising m_painterWaits when no outside read is alive.
    if (m_outsideReads == 0) {
        return true;
    }
    m_painterWaits.store(true, std::memory_order_release);
    // The predicate is rechecked under m_outsideMutex on every wake, so a notify from
    // OutsideRead::release() only ends the wait once the last read is gone. The result is false
    // when the timeout or the stop request came first.
    const bool done =
        m_outsideDone.wait_for(lock, stop, timeout, [this] { return m_outsideReads == 0; });
    m_painterWaits.store(false, std::memory_order_release);
    return done;
}

PixelSurface::OutsideRead::OutsideRead(std::shared_ptr<PixelSurface> surface)
    : m_hold(std::move(surface))
{
    // m_hold is already constructed at this point, so the buffer counts as in use before the
    // outside count rises. A null surface changes neither count.
    if (const auto& held = m_hold.surface()) {
        const std::lock_guard lock(held->m_outsideMutex);
        held->m_outsideReads += 1;
    }
}

PixelSurface::OutsideRead& PixelSurface::OutsideRead::operator=(OutsideRead&& other) noexcept
{
    if (this != &other) {
        // Ends this object's own outside read before taking over the other's; the moved-from Hold
        // is left empty, so the other's destructor decrements nothing.
        release();
        m_hold = std::move(other.m_hold);
    }
    return *this;
}

void PixelSurface::OutsideRead::release()
{
    // `held` is a copy, which keeps the surface alive through the notify even when m_hold was its
    // last owner; a second release() finds no surface and does nothing.
    if (const std::shared_ptr<PixelSurface> held = m_hold.surface()) {
        {
            const std::lock_guard lock(held->m_outsideMutex);
            held->m_outsideReads -= 1;
        }
        // Notifies after the mutex is dropped, so a woken painter can take it at once.
        held->m_outsideDone.notify_all();
        m_hold.release();
    }
}

PixelSurface::Hold::Hold(std::shared_ptr<PixelSurface> surface) : m_surface(std::move(surface))
{
    if (m_surface) {
        m_surface->m_holds.fetch_add(1, std::memory_order_acq_rel);
    }
}

PixelSurface::Hold& PixelSurface::Hold::operator=(Hold&& other) noexcept
{
    if (this != &other) {
        release();
        m_surface = std::move(other.m_surface);
    }
    return *this;
}

void PixelSurface::Hold::release()
{
    if (m_surface) {
        // Resetting right after the decrement makes a repeated release() or the destructor after
        // it a no-op, so each Hold subtracts at most once.
        m_surface->m_holds.fetch_sub(1, std::memory_order_acq_rel);
        m_surface.reset();
    }
}

}  // namespace kit
