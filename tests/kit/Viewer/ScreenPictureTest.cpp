/*
 * Checks how ScreenPicture turns BGRA screen pixels into a PNG, names it after a host and a zone's
 * local time, and saves it without replacing anything already there. Each picture is decoded again
 * with libpng helpers and compared with the RGB form of the same noise, so a change to channel
 * order, alpha or the sRGB tag shows up. The save tests use temporary folders: one for numbered
 * names within one second, one for failures that must leave the folder empty, and one with a tiny
 * tmpfs so that a write fails on a full disk.
 */
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Transfer/TransferFailure.hpp"
#include "kit/Util/TollivaneError.hpp"
#include "kit/Viewer/ScreenPicture.hpp"

#include "tests/kit/Viewer/PngTestSupport.hpp"
#include "tests/support/Util/TempDir.hpp"

namespace kit {
namespace {

using namespace std::chrono;
using test::noisePixels;
using test::readPng;
using test::rgbOf;

// 2026-03-07 08:05:02 UTC, 09:05:02 in Berlin.
const sys_seconds kStudyTime = sys_days{year{2026} / 3 / 7} + 8h + 5min + 2s;

// Sorted so that comparing with an expected list does not depend on the order in which directory
// iteration returns entries.
std::vector<std::string> namesIn(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The sizes cover a single pixel, odd sides, a wide strip and a tall strip. Each PNG must decode
// as 8-bit RGB without alpha, tagged sRGB, with the same pixels that rgbOf gives for the BGRA
// input.
TEST(ScreenPictureTest, LibpngReadsBackTheSizeRgbWithoutAlphaSrgbAndThePixels)
{
    const struct
    {
        int width;
        int height;
    } cases[] = {{1, 1}, {37, 23}, {640, 3}, {2, 480}};
    for (const auto& size : cases) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        const Bytes bgra = noisePixels(size.width, size.height, 7);
        const auto png = ScreenPicture::png(bgra, size.width, size.height);
        ASSERT_TRUE(png);
        const auto read = readPng(*png);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->width, std::uint32_t(size.width));
        EXPECT_EQ(read->height, std::uint32_t(size.height));
        EXPECT_EQ(read->bitDepth, 8);
        EXPECT_EQ(read->colorType, PNG_COLOR_TYPE_RGB);
        EXPECT_TRUE(read->srgb);
        EXPECT_EQ(read->pixels, rgbOf(bgra));
    }
}

// A 4 by 3 picture needs 4 × 4 × 3 = 48 BGRA bytes. The negative case also gives -4 × -3 × 4 = 48,
// so it is refused only if the sides themselves are checked, not just their product against the
// byte count.
TEST(ScreenPictureTest, RefusesAnEmptySideOrAByteCountThatDoesNotFit)
{
    const Bytes pixels = noisePixels(4, 3, 1);
    const struct
    {
        const char* what;
        int width;
        int height;
        std::size_t bytes;
    } cases[] = {
        {"width 0", 0, 3, 0},         {"height 0", 4, 0, 0},       {"negative width", -4, -3, 48},
        {"one byte short", 4, 3, 47}, {"one byte over", 4, 3, 49}, {"no bytes", 4, 3, 0},
    };
    // The spare byte lets the "one byte over" case take 49 bytes from a real buffer.
    Bytes longer = pixels;
    longer.push_back(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(ScreenPicture::png(ByteView(longer).first(c.bytes), c.width, c.height));
    }
}

TEST(ScreenPictureTest, NamesThePictureAfterTheHostAndTheLocalTimeOfTheZone)
{
    const struct
    {
        const char* zone;
        sys_time<milliseconds> at;
        const char* name;
    } cases[] = {
        {"Europe/Berlin", kStudyTime, "Study 2026-03-07 09.05.02.png"},
        {"America/New_York", kStudyTime, "Study 2026-03-07 03.05.02.png"},
        {"Asia/Kolkata", kStudyTime, "Study 2026-03-07 13.35.02.png"},
        {"UTC", kStudyTime, "Study 2026-03-07 08.05.02.png"},
        // The day before, west of Greenwich.
        {"America/Los_Angeles", sys_days{year{2026} / 1 / 1} + 5h, "Study 2025-12-31 21.00.00.png"},
        // Summer time in Berlin; parts of a second do not round up.
        {"Europe/Berlin", sys_days{year{2026} / 7 / 1} + 23h + 59min + 59s + 999ms,
         "Study 2026-07-02 01.59.59.png"},
        // A zone the system does not know is taken as UTC.
        {"Nowhere/Atlantis", kStudyTime, "Study 2026-03-07 08.05.02.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        EXPECT_EQ(ScreenPicture::fileName("Study", c.at, c.zone), c.name);
    }
}

// Separators, colons, question marks and control characters each become an underscore, and leading
// dots and spaces are dropped. A name with nothing left becomes one underscore, so
// "../../etc/passwd" ends up as "_.._etc_passwd". The bell case splits its literal so that the
// \x07 escape does not take in the following a.
TEST(ScreenPictureTest, MakesTheHostNameOneVisibleSafeComponent)
{
    const struct
    {
        const char* host;
        const char* name;
    } cases[] = {
        {"Lab/Printer", "Lab_Printer"},
        {"Lab: PC?", "Lab_ PC_"},
        {"../../etc/passwd", "_.._etc_passwd"},
        {"bell\x07"
         "and\ttab",
         "bell_and_tab"},
        {"line\nbreak", "line_break"},
        {".hidden", "hidden"},
        {". . dots", "dots"},
        {"...", "_"},
        {"", "_"},
        {"Büro-PC", "Büro-PC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(ScreenPicture::fileName(c.host, kStudyTime, "UTC"),
                  std::string(c.name) + " 2026-03-07 08.05.02.png");
    }
}

// An empty zone means the process's zone, which follows TZ. The empty zone must therefore give the
// same name as passing TZ's zone by name.
TEST(ScreenPictureTest, NoZoneMeansTheSystemsZoneAtTheTime)
{
    // TZ is put back at the end; nothing else in this process reads it.
    const char* before = std::getenv("TZ");
    // Copied before setenv runs, because the pointer from getenv may stop being valid once TZ
    // changes.
    const std::string saved = before != nullptr ? before : "";
    for (const char* zone : {"Asia/Tokyo", "America/Sao_Paulo"}) {
        SCOPED_TRACE(zone);
        ASSERT_EQ(::setenv("TZ", zone, 1), 0);
        EXPECT_EQ(ScreenPicture::currentTimeZone(), zone);
        EXPECT_EQ(ScreenPicture::fileName("Study", kStudyTime, ""),
                  ScreenPicture::fileName("Study", kStudyTime, zone));
    }
    // The loop leaves TZ at Sao Paulo, three hours behind UTC, so 08.05.02 becomes 05.05.02.
    EXPECT_EQ(ScreenPicture::fileName("Study", kStudyTime, ""), "Study 2026-03-07 05.05.02.png");
    if (before != nullptr) {
        ::setenv("TZ", saved.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
}

// Three saves in one second give the plain name, then " (1)" and " (2)" before the extension, and
// each file is a complete PNG.
TEST(ScreenPictureTest, SavesInTheSameSecondUnderNumberedNamesAndNeverReplaces)
{
    test::TempDir dir;
    const auto folder = dir.path() / "Downloads" / "new";  // made with its parents
    const Bytes bgra = noisePixels(8, 6, 3);
    const std::string first = "Studio 2026-03-07 08.05.02.png";

    std::vector<std::filesystem::path> saved;
    for (int i = 0; i < 3; ++i) {
        saved.push_back(ScreenPicture::save(bgra, 8, 6, "Studio", folder, kStudyTime, "UTC"));
    }
    EXPECT_EQ(saved, (std::vector<std::filesystem::path>{
                         folder / first, folder / "Studio 2026-03-07 08.05.02 (1).png",
                         folder / "Studio 2026-03-07 08.05.02 (2).png"}));
    for (const auto& path : saved) {
        const auto read = readPng(test::fileBytes(path));
        ASSERT_TRUE(read);
        EXPECT_EQ(read->pixels, rgbOf(bgra));
    }

    // Whatever holds the name already stays as it is, a dangling link too.
    test::TempDir other;
    // The link points at a file that does not exist, so a save that followed the link would create
    // "missing".
    std::filesystem::create_symlink(other.path() / "missing", other.path() / first);
    const auto path = ScreenPicture::save(bgra, 8, 6, "Studio", other.path(), kStudyTime, "UTC");
    EXPECT_EQ(path.filename(), "Studio 2026-03-07 08.05.02 (1).png");
    EXPECT_FALSE(std::filesystem::exists(other.path() / "missing"));
    EXPECT_TRUE(std::filesystem::is_symlink(other.path() / first));
}

// 47 bytes cannot make an 8 by 6 picture, which needs 192. The save must throw TransferFailure
// with kNotPng and write nothing.
TEST(ScreenPictureTest, AFailedSaveLeavesNothingBehind)
{
    test::TempDir dir;
    const Bytes bgra = noisePixels(8, 6, 3);

    try {
        ScreenPicture::save(ByteView(bgra).first(47), 8, 6, "Studio", dir.path(), kStudyTime,
                            "UTC");
        ADD_FAILURE() << "a short picture was saved";
    } catch (const TransferFailure& failure) {
        EXPECT_EQ(failure.description(), ScreenPicture::kNotPng);
    }
    EXPECT_TRUE(namesIn(dir.path()).empty());

    // A folder that cannot be made: its place is taken by a file.
    const auto blocked = dir.path() / "blocked";
    {
        // The stream is a temporary, so the file is written and closed at the end of this
        // statement.
        std::ofstream(blocked) << "x";
    }
    try {
        ScreenPicture::save(bgra, 8, 6, "Studio", blocked / "sub", kStudyTime, "UTC");
        ADD_FAILURE() << "saved below a file";
    } catch (const TollivaneError& error) {
        EXPECT_EQ(error.kind(), TollivaneError::Kind::io);
    }
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"blocked"});
}

// Runs `work` on a thread of its own with a 16 KiB tmpfs mounted on `folder`
// that only that thread sees (the suite runs as root of its own user
// namespace), and hands back what `work` returned.
template <class F>
auto withFullDisk(const std::filesystem::path& folder, F work)
{
    // Capturing by reference works because get() waits for the thread before this function
    // returns. get() also rethrows what the thread threw.
    return std::async(
               std::launch::async,
               [&] {
                   // Making every mount under / private keeps the tmpfs in this thread's own mount
                   // namespace, so it does not spread to the rest of the suite.
                   if (::unshare(CLONE_NEWNS) != 0 ||
                       ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                       ::mount("tollivane-test", folder.c_str(), "tmpfs", 0, "size=16k") != 0) {
                       throw std::runtime_error(std::string("cannot mount a small tmpfs (run the "
                                                            "tests under unshare -rn): ") +
                                                std::strerror(errno));
                   }
                   return work();
               })
        .get();
}

// 128 × 64 pixels of noise are 24 576 bytes of RGB, more than the 16 384 the tmpfs holds. The save
// must fail with ENOSPC and remove the partly written file.
TEST(ScreenPictureTest, AWriteIntoAFullDiskRemovesTheFileItCreated)
{
    test::TempDir dir;
    // Noise does not compress: its PNG is far larger than the disk.
    const Bytes bgra = noisePixels(128, 64, 5);
    const auto outcome = withFullDisk(dir.path(), [&] {
        std::string error;
        try {
            ScreenPicture::save(bgra, 128, 64, "Studio", dir.path(), kStudyTime, "UTC");
        } catch (const TollivaneError& failure) {
            error = failure.description();
        }
        // Listed on the thread, since only there does the folder show the tmpfs.
        return std::make_pair(error, namesIn(dir.path()));
    });
    EXPECT_EQ(outcome.first, TollivaneError::io("write", ENOSPC).description());
    // The text after << is built only when the check fails, so front() runs only on a non-empty
    // list.
    EXPECT_TRUE(outcome.second.empty()) << outcome.second.front();
}

}  // namespace
}  // namespace kit
