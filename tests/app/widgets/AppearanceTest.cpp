#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QProxyStyle>
#include <QTest>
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
    auto* label = window.findChild<QLabel*>(QString(), Qt::FindChildrenRecursively);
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
    EXPECT_EQ(Appearance::paletteOf(*std::make_unique<QWidget>()).dark,
              Appearance::desktopIsDark());
    auto* style = dynamic_cast<QProxyStyle*>(QApplication::style());
    ASSERT_NE(style, nullptr);
    EXPECT_EQ(style->baseStyle()->name(), "fusion");
    EXPECT_EQ(style->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 5000);
    EXPECT_EQ(QApplication::font().pixelSize(), 13);
    const QFont title = Appearance::font(theme::kTitle);
    EXPECT_EQ(title.pixelSize(), 19);
    EXPECT_EQ(title.weight(), QFont::DemiBold);
    EXPECT_EQ(Appearance::font(theme::kSmall).weight(), QFont::Normal);
}

}  // namespace
}  // namespace app
