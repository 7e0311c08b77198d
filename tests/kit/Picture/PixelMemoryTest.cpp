// Picture buffers take their pixels from the memory the application set:
// every buffer of a picture, freed with the picture (a new size frees the
// old one's), and on the heap when that memory gives none.

#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Messages/Frame.hpp"
#include "kit/Picture/FramePipeline.hpp"
#include "kit/Picture/FrameSurface.hpp"
#include "kit/Picture/PixelMemory.hpp"
#include "kit/Util/MonotonicClock.hpp"

#include "tests/kit/Picture/RectDecoderTestSupport.hpp"

namespace kit {
namespace {

// Memory that counts its live blocks and can refuse.
class CountingMemory final : public PixelMemory
{
public:
    class CountedBlock final : public Block
    {
    public:
        CountedBlock(std::size_t bytes, int& live) : m_bytes(bytes), m_live(live) { ++m_live; }
        ~CountedBlock() override { --m_live; }
        std::uint8_t* data() const override { return m_bytes.data(); }

    private:
        mutable std::vector<std::uint8_t> m_bytes;
        int& m_live;
    };

    std::unique_ptr<Block> allocate(std::size_t bytes) override
    {
        if (refuse) {
            return nullptr;
        }
        return std::make_unique<CountedBlock>(bytes, live);
    }

    int live = 0;
    bool refuse = false;
};

class PixelMemoryTest : public ::testing::Test
{
protected:
    PixelMemoryTest() { PixelMemory::setCurrent(memory); }
    ~PixelMemoryTest() override { PixelMemory::setCurrent(nullptr); }

    const std::shared_ptr<CountingMemory> memory = std::make_shared<CountingMemory>();
};

TEST_F(PixelMemoryTest, EveryBufferOfAPictureLivesThereUntilThePictureGoes)
{
    FramePipeline pipeline(std::make_shared<ManualClock>(0));
    auto first = pipeline.apply(Frame{1, 64, 32, {test::solidRect(0, 0, 64, 32, 1, 2, 3)}});
    ASSERT_TRUE(first);
    EXPECT_EQ(memory->live, 2);
    ASSERT_NE(first->applied.surface->block(), nullptr);
    EXPECT_EQ(first->applied.surface->copyPixels()[0], 1);
    {
        // Both buffers shown: a third is made there too.
        PixelSurface::Hold shownFirst(first->applied.surface);
        auto second = pipeline.apply(Frame{2, 64, 32, {test::solidRect(0, 0, 1, 1, 4, 5, 6)}});
        ASSERT_TRUE(second);
        PixelSurface::Hold shownSecond(second->applied.surface);
        ASSERT_TRUE(pipeline.apply(Frame{3, 64, 32, {test::solidRect(0, 0, 1, 1, 7, 8, 9)}}));
        EXPECT_EQ(memory->live, 3);
    }
    first.reset();
    // A new size: the old picture's buffers are freed, the new one's made.
    ASSERT_TRUE(pipeline.apply(Frame{4, 32, 32, {test::solidRect(0, 0, 32, 32, 1, 1, 1)}}));
    EXPECT_EQ(memory->live, 2);
}

TEST_F(PixelMemoryTest, AMemoryThatGivesNothingLeavesThePixelsOnTheHeap)
{
    memory->refuse = true;
    const auto surface = FrameSurface::make(16, 16);
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->surface()->block(), nullptr);
    EXPECT_EQ(memory->live, 0);
    const auto applied = surface->apply({test::solidRect(0, 0, 16, 16, 1, 2, 3)});
    EXPECT_EQ(applied.surface->copyPixels()[2], 3);
}

}  // namespace
}  // namespace kit
