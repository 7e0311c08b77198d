/*
 * Implements PageBuffer on anonymous private mappings: the constructor maps and pre-faults its
 * pages, reserve() and append() grow the mapping through map(), and unmap() hands the pages back.
 * Sizes are always rounded up to whole pages by wholePages(). One process-wide atomic counter is
 * raised by each growth and lowered by each unmap, so mappedBytes() reads the total of all live
 * buffers.
 */
#include "kit/Util/PageBuffer.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

namespace kit {
namespace {

// Sum of m_mapped over every live buffer; atomic because buffers on different threads map and
// unmap at the same time.
std::atomic<std::size_t> mappedInAll{0};

// `bytes` rounded up to whole pages. Throws std::bad_alloc past the largest.
std::size_t wholePages(std::size_t bytes)
{
    static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    // Keeps bytes + page - 1 from wrapping. With 4096-byte pages, 5000 bytes become (5000 + 4095)
    // / 4096 * 4096 = 8192.
    if (bytes > std::numeric_limits<std::size_t>::max() - page) {
        throw std::bad_alloc();
    }
    return (bytes + page - 1) / page * page;
}

}  // namespace

PageBuffer::PageBuffer(std::size_t size)
{
    // Made at its size to be filled at once: its pages come in one call
    // rather than a fault each.
    map(size, true);
    m_size = size;
}

PageBuffer::~PageBuffer() { unmap(); }

PageBuffer::PageBuffer(PageBuffer&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)),
      m_size(std::exchange(other.m_size, 0)),
      m_mapped(std::exchange(other.m_mapped, 0))
{}

PageBuffer& PageBuffer::operator=(PageBuffer&& other) noexcept
{
    if (this != &other) {
        // Gives back this buffer's own pages first, so the shared counter drops before the other's
        // mapping is taken over.
        unmap();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_mapped = std::exchange(other.m_mapped, 0);
    }
    return *this;
}

void PageBuffer::reserve(std::size_t capacity) { map(capacity, false); }

void PageBuffer::map(std::size_t capacity, bool populate)
{
    // Mappings only grow. A capacity of 0 on an empty buffer stops here, so nothing of zero bytes
    // is ever mapped.
    if (capacity <= m_mapped) {
        return;
    }
    const std::size_t bytes = wholePages(capacity);
    const int flags = MAP_PRIVATE | MAP_ANONYMOUS | (populate ? MAP_POPULATE : 0);
    // The first mapping comes from mmap, and only it can be populated; later growth goes through
    // mremap, which may move the pages, so earlier data() pointers become stale.
    void* mapped = m_data == nullptr ? ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, flags, -1, 0)
                                     : ::mremap(m_data, m_mapped, bytes, MREMAP_MAYMOVE);
    if (mapped == MAP_FAILED) {
        throw std::bad_alloc();
    }
    // Adds only the growth, since the old pages were already counted.
    mappedInAll += bytes - m_mapped;
    m_data = static_cast<std::uint8_t*>(mapped);
    m_mapped = bytes;
}

void PageBuffer::append(ByteView bytes)
{
    if (bytes.empty()) {
        return;
    }
    if (bytes.size() > std::numeric_limits<std::size_t>::max() - m_size) {
        throw std::bad_alloc();
    }
    const std::size_t needed = m_size + bytes.size();
    if (needed > m_mapped) {
        // Growth at least doubles the mapping: with 8192 mapped and 8000 used, appending 500 needs
        // 8500, so 16384 is reserved. An empty buffer has doubled 0 and maps just the needed
        // pages.
        const std::size_t doubled =
            m_mapped > std::numeric_limits<std::size_t>::max() / 2 ? needed : m_mapped * 2;
        reserve(std::max(needed, doubled));
    }
    std::memcpy(m_data + m_size, bytes.data(), bytes.size());
    m_size = needed;
}

std::size_t PageBuffer::mappedBytes() { return mappedInAll.load(); }

void PageBuffer::unmap() noexcept
{
    if (m_data != nullptr) {
        ::munmap(m_data, m_mapped);
        mappedInAll -= m_mapped;
    }
    m_data = nullptr;
    m_size = 0;
    m_mapped = 0;
}

}  // namespace kit
