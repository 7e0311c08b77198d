#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace kit {

// Where picture buffers (PixelSurface) keep their pixels. By default they
// live on the heap; the application may hand in memory that a display server
// reads itself, so that the pixels reach the screen with no copy.
//
// setCurrent() and current() may be called from any thread; a block is
// freed on whichever thread lets go of its surface last.
class PixelMemory
{
public:
    // One block of pixel memory, freed with the object.
    class Block
    {
    public:
        virtual ~Block() = default;
        virtual std::uint8_t* data() const = 0;
    };

    virtual ~PixelMemory() = default;

    // A block of `bytes` bytes, aligned to at least 64 bytes, or null when
    // this memory cannot give one (the surface is then made on the heap).
    virtual std::unique_ptr<Block> allocate(std::size_t bytes) = 0;

    // The memory that new surfaces take their pixels from; null: the heap.
    static std::shared_ptr<PixelMemory> current();
    static void setCurrent(std::shared_ptr<PixelMemory> memory);
};

}  // namespace kit
