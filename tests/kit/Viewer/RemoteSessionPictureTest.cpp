/*
 * Checks the picture a session keeps of the screen. Before any frame there are no pixels, a save
 * does nothing and the PNG request answers with nothing. After one solid frame, the pixels match
 * its colour and a background save writes a PNG named after the host and the given time.
 */
#include <chrono>
#include <optional>

#include <gtest/gtest.h>

#include "kit/Viewer/RemoteSession.hpp"

#include "tests/kit/Viewer/PngTestSupport.hpp"
#include "tests/kit/Viewer/RemoteSessionTestSupport.hpp"

namespace kit {
namespace {

using namespace std::chrono;
using test::SessionRig;

TEST(RemoteSessionPictureTest, SavesTheShownPictureIntoTheReceiveFolder)
{
    SessionRig rig;
    rig.session->start();
    // A fixed instant, so the saved file's name checked below is known in advance.
    const sys_seconds at = sys_days{year{2026} / 3 / 7} + 8h + 5min + 2s;

    // Before the first frame there is nothing to save, and nothing is shown.
    EXPECT_FALSE(rig.session->hasPicture());
    EXPECT_FALSE(rig.session->picturePixels());
    rig.session->savePicture(at, "UTC");
    EXPECT_FALSE(rig.session->savingPicture());
    // The outer optional records that the callback ran; the inner one records whether it gave
    // bytes.
    std::optional<std::optional<Bytes>> png;
    rig.session->picturePNG([&](std::optional<Bytes> bytes) { png = std::move(bytes); });
    ASSERT_TRUE(rig.pumpUntil([&] { return png.has_value(); }));
    EXPECT_FALSE(*png);

    rig.link.host->send(test::solidFrame(1, 32, 16, 10, 20, 30));
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.session->hasPicture(); }));
    const auto pixels = rig.session->picturePixels();
    ASSERT_TRUE(pixels);
    Bytes expected;
    for (int i = 0; i < 32 * 16; ++i) {
        // solidFrame takes blue, green, red in that order, so each of the 32×16 = 512 pixels is
        // 10, 20, 30 then opaque alpha, 2048 bytes in all.
        expected.insert(expected.end(), {10, 20, 30, 0xFF});
    }
    EXPECT_EQ(*pixels, expected);

    rig.session->savePicture(at, "UTC");
    // The save is still running right after the call, so the test pumps the main thread until it
    // ends.
    EXPECT_TRUE(rig.session->savingPicture());
    ASSERT_TRUE(rig.pumpUntil([&] { return !rig.session->savingPicture(); }));
    EXPECT_EQ(rig.session->transfer().get(),
              (TransferDisplay{"Saved a picture of the screen \u00b7 open folder", false, true,
                               rig.folder.path(), std::nullopt}));
    const auto read = test::readPng(test::fileBytes(rig.folder / "Studio 2026-03-07 08.05.02.png"));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->width, 32U);
    EXPECT_EQ(read->height, 16U);
    EXPECT_EQ(read->pixels, test::rgbOf(expected));
}

}  // namespace
}  // namespace kit
