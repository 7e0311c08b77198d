/*
 * Checks Appearance, the look applied to the whole app. Switching between light and dark recolours
 * an already shown MainWindow and the labels inside it. The application style is Fusion behind a
 * proxy, with a 5 second tooltip delay and no icons on dialog buttons. Fonts are sized in pixels,
 * and a scroll bar's handle contrasts with its groove in either look. The fixture's destructor
 * passes std::nullopt, which follows the desktop's dark setting, so no test leaves its forced look
 * behind.
 */
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTest>
#include <cstdlib>
#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include "app/Main/MainWindow.hpp"
#include "app/Theme/Appearance.hpp"

#include "tests/app/widgets/PixelProbe.hpp"

namespace app {
namespace {

using test::near;

class AppearanceTest : public ::testing::Test
{
protected:
    ~AppearanceTest() override { Appearance::apply(std::nullopt); }
};

TEST_F(AppearanceTest, SwitchesRecolourEveryWindowInPlace)
{
    Appearance::apply(false);
    MainWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The first QLabel found anywhere under the main window; its palette must follow each switch
    // just as the window's does.
    auto* label = window.findChild<QLabel*>(QString(), Qt::FindChildrenRecursively);
    // Ending on dark again shows that switching works more than once in the same direction.
    for (const bool dark : {true, false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        Appearance::apply(dark);
        // Qt hands the new palette down to the widgets through posted events.
        QCoreApplication::processEvents();
        const Palette palette{dark};
        EXPECT_EQ(Appearance::paletteOf(window), palette);
        const QImage picture = window.grab().toImage();
        // The bottom-right corner is bare window background.
        EXPECT_TRUE(near(picture.pixelColor(picture.width() - 10, picture.height() - 10),
                         palette.background()));
        EXPECT_TRUE(near(window.palette().color(QPalette::Base), palette.surface()));
        EXPECT_TRUE(
            near(window.palette().color(QPalette::PlaceholderText), palette.secondaryText()));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(Appearance::paletteOf(*label), palette);
    }
}

TEST_F(AppearanceTest, UsesFusionThemeFontsInPixelsAndTheHintDelay)
{
    Appearance::apply(std::nullopt);
    // With no forced choice, a fresh widget's palette is dark exactly when the desktop is.
    EXPECT_EQ(Appearance::paletteOf(*std::make_unique<QWidget>()).dark,
              Appearance::desktopIsDark());
    // The application style is a proxy, and the base style and hints checked below come from it.
    auto* style = dynamic_cast<QProxyStyle*>(QApplication::style());
    ASSERT_NE(style, nullptr);
    EXPECT_EQ(style->baseStyle()->name(), "fusion");
    EXPECT_EQ(style->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 5000);
    EXPECT_EQ(style->styleHint(QStyle::SH_DialogButtonBox_ButtonsHaveIcons), 0);
    // pixelSize() is -1 for a font sized in points, so these checks also show that the fonts are
    // sized in pixels.
    EXPECT_EQ(QApplication::font().pixelSize(), 13);
    const QFont title = Appearance::font(theme::kTitle);
    EXPECT_EQ(title.pixelSize(), 19);
    EXPECT_EQ(title.weight(), QFont::DemiBold);
    EXPECT_EQ(Appearance::font(theme::kSmall).weight(), QFont::Normal);
}

// A scroll bar's handle was the surface's white on a groove barely darker:
// it stands out now in either look.
TEST_F(AppearanceTest, AScrollBarsHandleStandsOutFromItsGroove)
{
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        Appearance::apply(dark);
        QScrollBar bar(Qt::Vertical);
        bar.setRange(0, 100);
        // A page step of 25 on a 0 to 100 range gives a handle well short of the 300 px bar,
        // sitting at the top with groove below it.
        bar.setPageStep(25);
        bar.resize(bar.sizeHint().width(), 300);
        bar.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
        // The option copies the bar's state so that subControlRect places the handle where the bar
        // paints it.
        QStyleOptionSlider option;
        option.initFrom(&bar);
        option.orientation = Qt::Vertical;
        option.minimum = bar.minimum();
        option.maximum = bar.maximum();
        option.pageStep = bar.pageStep();
        option.singleStep = bar.singleStep();
        option.sliderPosition = bar.sliderPosition();
        option.sliderValue = bar.value();
        option.upsideDown = false;
        const QRect handle = bar.style()->subControlRect(QStyle::CC_ScrollBar, &option,
                                                         QStyle::SC_ScrollBarSlider, &bar);
        ASSERT_FALSE(handle.isEmpty());
        const QImage picture = bar.grab().toImage();
        const QColor onHandle = picture.pixelColor(handle.center());
        // A point 40 px below the handle's bottom edge lands on the groove.
        const QColor onGroove = picture.pixelColor(handle.center().x(), handle.bottom() + 40);
        EXPECT_TRUE(near(onHandle, Appearance::scrollHandle(Palette{dark}, false)));
        // QColor lightness runs from 0 to 255, so a gap of at least 40 is a clear step.
        EXPECT_GE(std::abs(onHandle.lightness() - onGroove.lightness()), 40)
            << onHandle.name().toStdString() << " on " << onGroove.name().toStdString();
    }
}

}  // namespace
}  // namespace app
