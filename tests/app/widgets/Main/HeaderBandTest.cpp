/*
 * Tests the header band by grabbing it into an image and probing pixels against the theme's header
 * blue, in both the light and the dark look. A helper reports whether any pixel in a rectangle
 * differs from that blue. Fixed rectangles then check where the logo, the name, the status line
 * and the trailing inset fall.
 */
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include "app/Main/HeaderBand.hpp"
#include "app/Theme/Appearance.hpp"
#include "app/core/Theme/Theme.hpp"

#include "tests/app/widgets/PixelProbe.hpp"

namespace app {
namespace {

using test::near;

// Whether any pixel of the rectangle differs from the band's blue.
bool inked(const QImage& picture, const QRect& area)
{
    // QRect's right() and bottom() are inclusive (left + width - 1), so the loops use <= to cover
    // the last row and column.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (!near(picture.pixelColor(x, y), theme::kHeader)) {
                return true;
            }
        }
    }
    return false;
}

TEST(HeaderBand, DrawsTheSameBandInBothLooks)
{
    // The 10 × 30 red image is deliberately not square, to show that the logo is stretched rather
    // than kept in proportion.
    QImage tall(10, 30, QImage::Format_RGB32);
    tall.fill(Qt::red);
    for (const bool dark : {false, true}) {
        Appearance::apply(dark);
        HeaderBand band;
        band.setLogo(tall);
        // Two hundred W's are far wider than the 400-pixel band, which forces the name to be cut.
        band.setName(QString(200, QChar(u'W')));
        band.setStatus(QStringLiteral("192.168.1.4  ·  Viewing only"));
        band.resize(400, 200);
        // The band keeps its own fixed height even though it was resized to 200.
        EXPECT_EQ(band.height(), HeaderBand::kHeight);
        const QImage picture = band.grab().toImage();
        EXPECT_TRUE(near(picture.pixelColor(0, 0), theme::kHeader));
        EXPECT_TRUE(near(picture.pixelColor(399, 75), theme::kHeader));
        // A logo that is not square is stretched to 48 × 48.
        EXPECT_TRUE(near(picture.pixelColor(19, 15), RGB::fromBytes(255, 0, 0)));
        // A red probe both near the top left and near the bottom right of the logo area shows that
        // the narrow image fills the whole square.
        EXPECT_TRUE(near(picture.pixelColor(64, 60), RGB::fromBytes(255, 0, 0)));
        // The gap between the logo and the text, x 67 to 76, stays blue.
        EXPECT_FALSE(inked(picture, QRect(67, 14, 10, 48)));
        // The long name is cut before the trailing inset, on its one line.
        EXPECT_TRUE(inked(picture, QRect(78, 14, 300, 28)));
        // The last 17 columns, x 383 to 399, stay blank over all 76 rows, so the cut name stops
        // before the trailing inset.
        EXPECT_FALSE(inked(picture, QRect(383, 0, 17, 76)));
        // Rows 42 to 61 hold the status line beneath the name.
        EXPECT_TRUE(inked(picture, QRect(78, 42, 300, 20)));
    }
}

TEST(HeaderBand, AnEmptyStatusLeavesTheNameWhereItWas)
{
    Appearance::apply(false);
    HeaderBand band;
    band.setName(QStringLiteral("Studio"));
    band.resize(400, 76);
    band.setStatus(QStringLiteral("Connecting to Den…"));
    const QImage withStatus = band.grab().toImage();
    band.setStatus(QString());
    const QImage without = band.grab().toImage();
    // Rows 0 to 41 are pixel-identical with and without a status, so clearing the status does not
    // re-centre the name.
    EXPECT_EQ(withStatus.copy(0, 0, 400, 42), without.copy(0, 0, 400, 42));
    EXPECT_FALSE(inked(without, QRect(78, 42, 300, 20)));
}

}  // namespace
}  // namespace app
