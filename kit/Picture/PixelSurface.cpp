#include "kit/Picture/PixelSurface.hpp"

#include <sys/mman.h>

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
                           std::unique_ptr<std::uint8_t, Free> pixels)
    : m_width(width), m_height(height), m_bytesPerRow(bytesPerRow), m_pixels(std::move(pixels))
{}

std::shared_ptr<PixelSurface> PixelSurface::make(int width, int height)
{
    if (width <= 0 || height <= 0) {
        return nullptr;
    }
    const auto rows = static_cast<std::size_t>(height);
    const std::size_t bytesPerRow =
        (static_cast<std::size_t>(width) * 4 + kAlignment - 1) / kAlignment * kAlignment;
    if (bytesPerRow > std::numeric_limits<std::size_t>::max() / rows) {
        return nullptr;
    }
    const std::size_t size = bytesPerRow * rows;
    const bool huge = size >= kHugePage;
    // aligned_alloc wants a multiple of the alignment.
    const std::size_t allocated = huge ? (size + kHugePage - 1) / kHugePage * kHugePage : size;
    std::unique_ptr<std::uint8_t, Free> pixels(
        static_cast<std::uint8_t*>(std::aligned_alloc(huge ? kHugePage : kAlignment, allocated)));
    if (!pixels) {
        return nullptr;
    }
    if (huge) {
        // Before the first write, which is what makes the pages. A refusal
        // leaves ordinary pages.
        (void)::madvise(pixels.get(), allocated, MADV_HUGEPAGE);
    }
    const std::uint32_t black = 0xFF000000u;
    for (std::size_t offset = 0; offset < size; offset += 4) {
        std::memcpy(pixels.get() + offset, &black, 4);
    }
    try {
        return std::shared_ptr<PixelSurface>(
            new PixelSurface(width, height, bytesPerRow, std::move(pixels)));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

Bytes PixelSurface::copyPixels() const
{
    const auto rowBytes = static_cast<std::size_t>(m_width) * 4;
    Bytes out(rowBytes * static_cast<std::size_t>(m_height));
    const ReadAccess source(*this);
    for (std::size_t y = 0; y < static_cast<std::size_t>(m_height); ++y) {
        std::memcpy(out.data() + y * rowBytes, source.data() + y * m_bytesPerRow, rowBytes);
    }
    return out;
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
        m_surface->m_holds.fetch_sub(1, std::memory_order_acq_rel);
        m_surface.reset();
    }
}

}  // namespace kit
