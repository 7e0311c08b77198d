/*
 * Checks how free space is chosen and measured. The first test drives chooseFreeSpace with a plain
 * figure, a need and a callback for important space, then calls freeSpace on a real and a missing
 * folder. The second feeds hand-built statvfs records to freeBytes.
 */
#include <sys/statvfs.h>

#include <cstdint>
#include <limits>
#include <optional>

#include <gtest/gtest.h>

#include "kit/Transfer/FreeSpace.hpp"

#include "tests/support/Util/TempDir.hpp"

namespace kit {
namespace {

TEST(FreeSpace, RuleAndVolume)
{
    constexpr std::int64_t kMB = 1'000'000;
    // In these cases the callback runs only when the plain figure is unknown or short of the need.
    // The larger known figure wins: 500 MB against 2000 MB gives 2000 MB. Nothing known gives
    // nothing.
    const struct
    {
        const char* name;
        std::optional<std::int64_t> plain;
        std::int64_t need;
        std::optional<std::int64_t> important;
        std::optional<std::int64_t> expected;
        bool asksImportant;
    } cases[] = {
        {"plain is enough", 500 * kMB, 100 * kMB, 2000 * kMB, 500 * kMB, false},
        {"important space counts", 500 * kMB, 1000 * kMB, 2000 * kMB, 2000 * kMB, true},
        {"important unknown", 500 * kMB, 1000 * kMB, std::nullopt, 500 * kMB, true},
        {"important zero", 500 * kMB, 1000 * kMB, 0, 500 * kMB, true},
        {"plain larger than important", 500 * kMB, 1000 * kMB, 300 * kMB, 500 * kMB, true},
        {"plain unknown", std::nullopt, 1000 * kMB, 300 * kMB, 300 * kMB, true},
        {"nothing known", std::nullopt, 1, std::nullopt, std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool asked = false;
        // The callback notes that it ran, so each case can check whether important space was asked
        // for.
        EXPECT_EQ(chooseFreeSpace(c.plain, c.need,
                                  [&] {
                                      asked = true;
                                      return c.important;
                                  }),
                  c.expected);
        EXPECT_EQ(asked, c.asksImportant);
    }

    test::TempDir folder;
    const auto real = freeSpace(folder.path(), 1);
    ASSERT_TRUE(real.has_value());
    EXPECT_GT(*real, 0);
    // A path that does not exist yields no figure rather than zero.
    EXPECT_EQ(freeSpace(folder / "missing", 1), std::nullopt);
}

// A FUSE-mounted FAT image answered 0 blocks, 0 free, and every file was
// refused for want of space.
TEST(FreeSpace, AVolumeThatReportsNoSizeHasUnknownFreeSpace)
{
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    // Free bytes are available blocks times f_frsize, for example 10 × 4096 = 40960. A zero
    // f_frsize falls back to f_bsize (10 × 512 = 5120). Zero total blocks means unknown, and an
    // overflowing product is clamped to the int64 maximum.
    const struct
    {
        const char* name;
        unsigned long blocks;
        unsigned long available;
        unsigned long fragment;
        unsigned long block;
        std::optional<std::int64_t> expected;
    } cases[] = {
        {"no size", 0, 0, 4096, 4096, std::nullopt},
        {"full", 1000, 0, 4096, 4096, 0},
        {"room", 1000, 10, 4096, 512, 40960},
        {"no fragment size", 1000, 10, 0, 512, 5120},
        {"beyond 64 bits", 1000, std::numeric_limits<unsigned long>::max(), 4096, 4096, kMax},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        struct statvfs info = {};
        info.f_blocks = c.blocks;
        // f_bavail and f_bfree hold the same value, so each case holds whichever of the two
        // freeBytes reads.
        info.f_bavail = c.available;
        info.f_bfree = c.available;
        info.f_frsize = c.fragment;
        info.f_bsize = c.block;
        EXPECT_EQ(freeBytes(info), c.expected);
    }
}

}  // namespace
}  // namespace kit
