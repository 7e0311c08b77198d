#pragma once

#include <cstddef>
#include <cstdint>

#include "kit/Util/Bytes.hpp"

namespace kit {

// Bytes in anonymous memory of their own: mapped from the system for this
// buffer alone and given back to it (unmapped) the moment the buffer goes.
//
// For whole pictures that short-lived threads copy and encode. What such a
// thread frees on the heap stays with the allocator's arena of that thread
// for the threads that come after it, and the allocator, having given back
// one picture-sized block that it had mapped for itself, raises its limit
// for mapping blocks to that size: every later picture came from some
// arena and stayed there, and a day of screen pictures grew the program by
// one picture's size each.
//
// The size grows by appending; the mapping grows by doubling (mremap, which
// moves pages rather than bytes). Move-only; used by one thread at a time.
// Throws std::bad_alloc when the system refuses the memory.
class PageBuffer
{
public:
    PageBuffer() = default;
    // `size` bytes, all zero.
    explicit PageBuffer(std::size_t size);
    ~PageBuffer();
    PageBuffer(PageBuffer&& other) noexcept;
    PageBuffer& operator=(PageBuffer&& other) noexcept;
    PageBuffer(const PageBuffer&) = delete;
    PageBuffer& operator=(const PageBuffer&) = delete;

    std::uint8_t* data() { return m_data; }
    const std::uint8_t* data() const { return m_data; }
    std::size_t size() const { return m_size; }
    ByteView view() const { return {m_data, m_size}; }

    // Maps room for `capacity` bytes in all; the size stays.
    void reserve(std::size_t capacity);
    void append(ByteView bytes);

    // The bytes mapped by every buffer alive in the process. For tests.
    static std::size_t mappedBytes();

private:
    void map(std::size_t capacity, bool populate);
    void unmap() noexcept;

    std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_mapped = 0;  // Whole pages.
};

}  // namespace kit
