/*
 * Tests PageBuffer, a byte buffer whose storage is mapped in whole pages and counted by the
 * process-wide PageBuffer::mappedBytes. Each test reads that count at its start and checks the
 * difference. The tests cover mapping, giving pages back, zero-size buffers, growth by append,
 * moves and the refusal of impossible sizes. The mapped helper uses mincore to tell whether pages
 * are still part of the process.
 */
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Util/Bytes.hpp"
#include "kit/Util/PageBuffer.hpp"

namespace kit {
namespace {

const auto kPage = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));

// Whether every page of [address, address + bytes) is mapped in this process.
bool mapped(const void* address, std::size_t bytes)
{
    // One status byte per page, rounded up; for example, 4 * kPage bytes need 4 entries. mincore
    // fails when any page in the range is unmapped, which is all this helper checks; the status
    // bytes themselves are never read.
    std::vector<unsigned char> resident((bytes + kPage - 1) / kPage);
    return ::mincore(const_cast<void*>(address), bytes, resident.data()) == 0;
}

TEST(PageBufferTest, MapsPagesOfItsOwnAndGivesThemBackWhenItGoes)
{
    const std::size_t before = PageBuffer::mappedBytes();
    const std::uint8_t* address = nullptr;
    {
        // Three pages plus one byte need 4 whole pages, which is why the count rises by 4 * kPage.
        PageBuffer buffer(3 * kPage + 1);
        ASSERT_EQ(buffer.size(), 3 * kPage + 1);
        // Samples every 997th byte to check that freshly mapped pages read as zero.
        for (std::size_t i = 0; i < buffer.size(); i += 997) {
            ASSERT_EQ(buffer.data()[i], 0) << i;
        }
        // The last byte lies in the fourth page.
        buffer.data()[buffer.size() - 1] = 7;
        EXPECT_EQ(buffer.view().back(), 7);
        EXPECT_EQ(PageBuffer::mappedBytes(), before + 4 * kPage);
        address = buffer.data();
        EXPECT_TRUE(mapped(address, 4 * kPage));
    }
    EXPECT_EQ(PageBuffer::mappedBytes(), before);
    // The pages left the process, rather than waiting in an allocator.
    EXPECT_FALSE(mapped(address, 4 * kPage));

    // Nothing at all maps nothing.
    PageBuffer empty;
    // Neither a default-constructed buffer, nor one of size zero, nor an empty append maps any
    // pages.
    PageBuffer none(0);
    empty.append({});
    EXPECT_EQ(empty.size(), 0U);
    EXPECT_TRUE(none.view().empty());
    EXPECT_EQ(PageBuffer::mappedBytes(), before);
}

TEST(PageBufferTest, GrowsByAppendingAndKeepsWhatItHolds)
{
    // Pieces smaller than a page, of a page, and across many pages, as an
    // encoder hands them out.
    const std::size_t pieces[] = {1, 7, kPage, 3 * kPage + 5, 70'000};
    for (const std::size_t piece : pieces) {
        SCOPED_TRACE(piece);
        const std::size_t before = PageBuffer::mappedBytes();
        PageBuffer buffer;
        buffer.reserve(100);
        Bytes expected;
        std::uint8_t next = 1;
        // Pieces are appended whole until the total reaches 300000 bytes. With pieces of 70000
        // this takes 5 appends, for 350000 bytes.
        while (expected.size() < 300'000) {
            Bytes bytes(piece);
            for (auto& byte : bytes) {
                byte = next;
                // Each byte differs from the last, so a piece copied to the wrong place would show
                // in the comparison.
                next = static_cast<std::uint8_t>(next * 5 + 3);
            }
            buffer.append(bytes);
            expected.insert(expected.end(), bytes.begin(), bytes.end());
        }
        ASSERT_EQ(buffer.size(), expected.size());
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), buffer.data()));
        // Grown by doubling: at most twice what it holds, in whole pages.
        const std::size_t grown = PageBuffer::mappedBytes() - before;
        EXPECT_GE(grown, buffer.size());
        // Doubling may leave up to twice the held size, plus up to a page from rounding up to
        // whole pages.
        EXPECT_LE(grown, 2 * buffer.size() + kPage);
        EXPECT_EQ(grown % kPage, 0U);
    }
}

TEST(PageBufferTest, AMoveHandsTheMappingOverAndAnOverwrittenOneGoesBack)
{
    const std::size_t before = PageBuffer::mappedBytes();
    PageBuffer first(kPage);
    first.data()[0] = 42;
    const std::uint8_t* address = first.data();

    // The move hands over the same mapping, at the same address and with the same contents, and
    // leaves the source empty.
    PageBuffer second(std::move(first));
    EXPECT_EQ(second.data(), address);
    EXPECT_EQ(second.data()[0], 42);
    EXPECT_EQ(second.size(), kPage);
    EXPECT_EQ(first.data(), nullptr);  // NOLINT(bugprone-use-after-move): moved-from is empty
    EXPECT_EQ(first.size(), 0U);
    EXPECT_EQ(PageBuffer::mappedBytes(), before + kPage);

    PageBuffer third(5 * kPage);
    const std::uint8_t* overwritten = third.data();
    // Assigning over the third buffer unmaps its five pages, so the count stays at one page above
    // the start.
    third = std::move(second);
    EXPECT_EQ(third.data(), address);
    EXPECT_EQ(PageBuffer::mappedBytes(), before + kPage);
    EXPECT_FALSE(mapped(overwritten, 5 * kPage));
}

TEST(PageBufferTest, RefusesWhatNoMemoryCanHold)
{
    // A size of size_t's maximum throws std::bad_alloc instead of mapping anything.
    EXPECT_THROW(PageBuffer(std::numeric_limits<std::size_t>::max()), std::bad_alloc);
    PageBuffer buffer(1);
    const Bytes byte(1);
    EXPECT_THROW(buffer.reserve(std::numeric_limits<std::size_t>::max() - 1), std::bad_alloc);
    // What it held before the refusal stays.
    buffer.append(byte);
    EXPECT_EQ(buffer.size(), 2U);
}

}  // namespace
}  // namespace kit
