/*
 * Exercises the picture saver through a rig that wires it to a status line on a manual executor,
 * so whatever the saver posts to the main thread runs only when a test calls runPending. Each test
 * fills a surface with seeded noise and asks for either a file or PNG bytes. It then waits on the
 * saver's workers and checks the status line, the folder contents and the decoded PNG against the
 * RGB of the noise. Other cases cover a missing picture, a folder that cannot be made, page memory
 * handed back after the copy, and a status line that has gone before the save ends.
 */
#include <algorithm>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Util/PageBuffer.hpp"
#include "kit/Util/TollivaneError.hpp"
#include "kit/Viewer/PictureSaver.hpp"
#include "kit/Viewer/ScreenPicture.hpp"
#include "kit/Viewer/SessionStatusLine.hpp"

#include "tests/kit/Viewer/PngTestSupport.hpp"
#include "tests/support/Util/ManualExecutor.hpp"
#include "tests/support/Util/TempDir.hpp"
#include "tests/support/Util/WaitBudget.hpp"

namespace kit {
namespace {

using namespace std::chrono;

// The moment every save is stamped with; together with the "UTC" zone passed to save, it sets the
// file name the first test expects.
const sys_seconds kAt = sys_days{year{2026} / 3 / 7} + 8h + 5min + 2s;

// A saver over a status line, with a manual main thread, saving pictures of
// "Studio" into a fresh folder.
struct SaverRig
{
    // With no folder given, saves go to Downloads inside the rig's own temp dir. Members are set
    // up in declaration order, so dir exists before folder is built from it, and executor exists
    // before line and saver take it.
    explicit SaverRig(std::filesystem::path into = {})
        : folder(into.empty() ? dir.path() / "Downloads" : std::move(into)),
          line(SessionStatusLine::create(
              executor, executor->sharedClock(), "Studio", [] { return true; },
              [] { return false; })),
          saver(PictureSaver::create(executor, line, "Studio", folder))
    {}

    // A buffer of seeded noise, and the pixels put in it.
    std::shared_ptr<PixelSurface> picture(int width, int height)
    {
        // The surface may pad its rows, so the noise is copied row by row at bytesPerRow rather
        // than in one block.
        auto surface = PixelSurface::make(width, height);
        // A fixed seed gives the same noise every run, and pixels keeps the tightly packed copy so
        // rgbOf can later give what the PNG must hold.
        pixels = test::noisePixels(width, height, 11);
        const PixelSurface::WriteAccess access(*surface);
        for (int y = 0; y < height; ++y) {
            // Four bytes per pixel, so a 40-pixel row is 160 bytes in the packed noise.
            const auto row = static_cast<std::size_t>(width) * 4;
            std::copy_n(pixels.data() + static_cast<std::size_t>(y) * row, row,
                        access.data() + static_cast<std::size_t>(y) * access.bytesPerRow());
        }
        return surface;
    }

    // Waits for the workers, then runs what they posted.
    void settle()
    {
        // The wait gives up after its budget and returns false. A failed ASSERT here leaves only
        // this helper, not the calling test.
        ASSERT_TRUE(saver->wait(10));
        // Status-line updates and png callbacks are posted to the main thread and happen only
        // here; without this the line would still show nothing.
        executor->runPending();
    }

    std::vector<std::filesystem::path> files() const
    {
        std::vector<std::filesystem::path> found;
        // A folder that was never created, because nothing was saved, gives an empty list instead
        // of letting directory_iterator throw.
        if (std::filesystem::exists(folder)) {
            for (const auto& entry : std::filesystem::directory_iterator(folder)) {
                found.push_back(entry.path());
            }
        }
        return found;
    }

    test::TempDir dir;
    std::filesystem::path folder;
    std::shared_ptr<test::ManualExecutor> executor = std::make_shared<test::ManualExecutor>();
    std::shared_ptr<SessionStatusLine> line;
    std::shared_ptr<PictureSaver> saver;
    Bytes pixels;
};

TEST(PictureSaverTest, SavesOffTheMainThreadAndLinksTheFolder)
{
    SaverRig rig;
    const auto surface = rig.picture(40, 30);
    rig.saver->save(PixelSurface::Hold(surface), kAt, "UTC");
    // isSaving is true as soon as save returns, before any worker has finished.
    EXPECT_TRUE(rig.saver->isSaving());
    // A second save while the first runs is ignored.
    rig.saver->save(PixelSurface::Hold(surface), kAt, "UTC");
    rig.settle();

    EXPECT_FALSE(rig.saver->isSaving());
    // A saved picture shows kPictureSaved as a link to the folder, not as an error.
    EXPECT_EQ(rig.line->transfer().get(),
              (TransferDisplay{SessionStatusLine::kPictureSaved, false, true, rig.folder, {}}));
    const auto files = rig.files();
    ASSERT_EQ(files.size(), 1U);
    // The name is the host name followed by kAt's date and time, with dots between hours, minutes
    // and seconds.
    EXPECT_EQ(files[0].filename(), "Studio 2026-03-07 08.05.02.png");
    const auto read = test::readPng(test::fileBytes(files[0]));
    ASSERT_TRUE(read);
    // The PNG holds R, G, B for each B, G, R, X pixel, so both a swapped channel and a kept fourth
    // byte would fail here.
    EXPECT_EQ(read->pixels, test::rgbOf(rig.pixels));
    // The buffer was let go once copied.
    EXPECT_FALSE(surface->isInUse());

    // Once done, the next save runs and takes the numbered name.
    rig.saver->save(PixelSurface::Hold(surface), kAt, "UTC");
    rig.settle();
    EXPECT_EQ(rig.files().size(), 2U);
    // The first name for the same second is taken, so the second file gets " (1)" before the
    // extension.
    EXPECT_TRUE(std::filesystem::exists(rig.folder / "Studio 2026-03-07 08.05.02 (1).png"));
}

TEST(PictureSaverTest, WithoutAPictureNothingHappens)
{
    SaverRig rig;
    // An empty Hold starts nothing: no saving state, no status text and no file.
    rig.saver->save(PixelSurface::Hold(), kAt, "UTC");
    EXPECT_FALSE(rig.saver->isSaving());
    rig.settle();
    EXPECT_FALSE(rig.line->transfer().get());
    EXPECT_TRUE(rig.files().empty());

    // The nested optional tells "callback never ran" (outer empty) apart from "ran without a PNG"
    // (inner empty).
    std::optional<std::optional<Bytes>> handed;
    rig.saver->png(PixelSurface::Hold(), [&](std::optional<Bytes> png) { handed = png; });
    rig.settle();
    ASSERT_TRUE(handed);
    EXPECT_FALSE(*handed);
}

TEST(PictureSaverTest, TellsWhyThePictureCouldNotBeSaved)
{
    test::TempDir dir;
    {
        // A regular file where a folder should be makes creating Downloads under it fail with
        // ENOTDIR.
        std::ofstream(dir.path() / "file") << "x";
    }
    SaverRig rig(dir.path() / "file" / "Downloads");
    rig.saver->save(PixelSurface::Hold(rig.picture(4, 4)), kAt, "UTC");
    rig.settle();

    EXPECT_FALSE(rig.saver->isSaving());
    const auto shown = rig.line->transfer().get();
    ASSERT_TRUE(shown);
    // The failure text is kPictureNotSaved followed by the mkdir error's description. It is shown
    // as an error, not as a link, and with no folder.
    EXPECT_EQ(shown->text, SessionStatusLine::kPictureNotSaved +
                               TollivaneError::io("mkdir", ENOTDIR).description());
    EXPECT_TRUE(shown->isError);
    EXPECT_FALSE(shown->isLink);
    EXPECT_FALSE(shown->folder);
}

TEST(PictureSaverTest, HandsThePngOnTheMainThread)
{
    SaverRig rig;
    const auto surface = rig.picture(16, 9);
    std::optional<Bytes> handed;
    bool onMain = false;
    // The png route calls back through the executor, so the callback sees the main thread and no
    // file is written.
    rig.saver->png(PixelSurface::Hold(surface), [&](std::optional<Bytes> png) {
        onMain = rig.executor->isMainThread();
        handed = std::move(png);
    });
    rig.settle();
    EXPECT_TRUE(onMain);
    ASSERT_TRUE(handed);
    const auto read = test::readPng(*handed);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->width, 16U);
    EXPECT_EQ(read->pixels, test::rgbOf(rig.pixels));
    EXPECT_TRUE(rig.files().empty());
}

// The worker's copy of the picture is in memory of its own, and the
// process has it back once the worker is done, for a file and for PNG
// bytes alike: on the heap it stayed with the worker's arena.
TEST(PictureSaverTest, CopiesIntoMemoryOfItsOwnThatIsGivenBackOnceDone)
{
    // The same memory check runs for both routes, the file save and the PNG bytes.
    for (const bool toFile : {true, false}) {
        SCOPED_TRACE(toFile ? "save" : "png");
        SaverRig rig;
        const auto surface = rig.picture(640, 360);
        // The page-mapped total before the worker allocates its copy, so that the return to it can
        // be checked.
        const std::size_t before = PageBuffer::mappedBytes();
        std::optional<std::optional<Bytes>> handed;
        {
            // Being painted: the worker has the memory for its copy and
            // waits to read the pixels.
            const PixelSurface::WriteAccess painting(*surface);
            if (toFile) {
                rig.saver->save(PixelSurface::Hold(surface), kAt, "UTC");
            } else {
                rig.saver->png(PixelSurface::Hold(surface),
                               [&](std::optional<Bytes> png) { handed = std::move(png); });
            }
            // The worker's copy takes at least 640 × 360 × 4 = 921,600 bytes, so the mapped total
            // must grow by that much before painting ends.
            EXPECT_TRUE(test::eventually(
                [&] { return PageBuffer::mappedBytes() >= before + std::size_t{640} * 360 * 4; }));
        }
        rig.settle();
        // Once the worker is done, the mapped total is back to the starting figure, so the copy's
        // pages were given back.
        EXPECT_EQ(PageBuffer::mappedBytes(), before);
        if (toFile) {
            EXPECT_EQ(rig.files().size(), 1U);
        } else {
            ASSERT_TRUE(handed && *handed);
            EXPECT_EQ(test::readPng(**handed)->pixels, test::rgbOf(rig.pixels));
        }
    }
}

TEST(PictureSaverTest, ASaveWhoseSessionHasGoneStillWritesItsFile)
{
    SaverRig rig;
    rig.saver->save(PixelSurface::Hold(rig.picture(8, 8)), kAt, "UTC");
    // The status line is dropped before the workers finish; the file is still written and isSaving
    // still goes false.
    rig.line.reset();
    rig.settle();
    EXPECT_FALSE(rig.saver->isSaving());
    EXPECT_EQ(rig.files().size(), 1U);
}

}  // namespace
}  // namespace kit
