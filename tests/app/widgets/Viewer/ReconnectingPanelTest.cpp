// The reconnecting panel from the keyboard, in a viewer window over a real
// session whose host end the test plays: Escape presses its Cancel (which,
// as a click, counts only after the panel's first second), and Tab from the
// picture reaches Cancel, where Return presses it. Before, the picture's view
// took every key while the panel covered it and only a click cancelled.
// Cancel is drawn as the program's own buttons are, in either look.

#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Viewer/Reconnect.hpp"
#include "kit/Viewer/RemoteSession.hpp"

#include "app/Theme/Appearance.hpp"
#include "app/Viewer/Picture/RemoteView.hpp"
#include "app/Viewer/Toolbar/ToolbarPicker.hpp"
#include "app/Viewer/Toolbar/ViewerToolbar.hpp"
#include "app/Viewer/ViewerContent.hpp"
#include "app/Viewer/ViewerWindow.hpp"
#include "app/core/Theme/ControlColors.hpp"
#include "app/core/Viewer/ViewerLog.hpp"

#include "tests/app/core/Viewer/ViewerTestRig.hpp"
#include "tests/app/widgets/Viewer/ViewerWindowRig.hpp"
#include "tests/app/widgets/WaitBudgetMs.hpp"
#include "tests/support/Link/SealedPair.hpp"

namespace app {
namespace {

using test::ViewerRig;

class ReconnectingPanelTest : public test::ViewerWindowRig
{
protected:
    ReconnectingPanelTest()
    {
        ViewerLog::setSink([this](const std::string& line) { log.push_back(line); });
    }
    ~ReconnectingPanelTest() override { ViewerLog::setSink({}); }

    // The link breaks while the picture has the keyboard: the panel shows.
    void loseTheLink()
    {
        controller->setReconnectSource(ReconnectSource{v.store, {}, {}}, test::heldRun(deliver));
        activate();
        v.rig.link.host->close();
        v.rig.pumpUntilClosed();
        v.rig.executor->runPending();
        QApplication::processEvents();
        ASSERT_TRUE(controller->state()->reconnecting().get());
        ASSERT_TRUE(window->content().reconnectingPanel().isVisible());
    }

    QPushButton* cancel()
    {
        return window->content().reconnectingPanel().findChild<QPushButton*>();
    }

    // The presses of Cancel the window ignored.
    int ignored() const
    {
        return static_cast<int>(
            std::count(log.begin(), log.end(),
                       "Viewer of Studio: Cancel ignored, the panel had only just appeared"));
    }

    // A key as the keyboard gives it: to the widget with the focus.
    static void press(Qt::Key key)
    {
        QTest::keyClick(QApplication::focusWidget(), key);
        QApplication::processEvents();
    }

    // Presses `key` until the window closes: each press goes to Cancel,
    // which the window takes only after the panel's first second, so the
    // presses before the last are logged as ignored.
    void pressUntilClosed(Qt::Key key)
    {
        int presses = 0;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                press(key);
                ++presses;
                return controller->isFinished();
            },
            test::kWaitBudgetMs));
        EXPECT_EQ(ignored(), presses - 1);
    }

    kit::Reconnect::OnOutcome deliver;
    std::vector<std::string> log;
};

TEST_F(ReconnectingPanelTest, EscapePressesCancel)
{
    loseTheLink();
    ASSERT_EQ(QApplication::focusWidget(), &window->remoteView());
    pressUntilClosed(Qt::Key_Escape);
}

TEST_F(ReconnectingPanelTest, TabReachesCancelAndReturnPressesIt)
{
    loseTheLink();
    press(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), cancel());
    pressUntilClosed(Qt::Key_Return);
}

// No keys go to the remote computer while reconnecting: from Cancel, Tab
// goes on to the toolbar's controls that work meanwhile (not the display
// picker, which waits for the host), and round to Cancel. (Tab went from
// Cancel to the scroll area around the picture, which showed nothing.)
TEST_F(ReconnectingPanelTest, FromCancelTabGoesRoundTheToolbar)
{
    loseTheLink();
    press(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), cancel());
    ViewerToolbar& toolbar = window->content().toolbar();
    press(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), &toolbar.qualityPicker())
        << "the focus is on " << QApplication::focusWidget()->metaObject()->className();
    std::vector<QWidget*> stops;
    for (int i = 0; i < 20 && QApplication::focusWidget() != cancel(); ++i) {
        stops.push_back(QApplication::focusWidget());
        press(Qt::Key_Tab);
    }
    EXPECT_EQ(QApplication::focusWidget(), cancel());
    EXPECT_GE(stops.size(), 2U);
    for (const QWidget* stop : stops) {
        EXPECT_TRUE(toolbar.isAncestorOf(stop) && stop->isEnabled())
            << stop->metaObject()->className();
    }
}

// Reconnected, the picture has the keyboard again, though Cancel had it.
TEST_F(ReconnectingPanelTest, TheKeyboardGoesBackToThePictureWhenThePanelGoes)
{
    loseTheLink();
    press(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), cancel());
    kit::test::SealedPair second;
    deliver(kit::Reconnect::Outcome::connected(
        kit::ViewerSession{second.viewer, ViewerRig::kHostId, "Studio", "fp", false}));
    QApplication::processEvents();
    ASSERT_FALSE(window->content().reconnectingPanel().isVisible());
    EXPECT_EQ(QApplication::focusWidget(), &window->remoteView());
}

// The panel's Cancel looks like every other button of the program: the
// program's colours for a plain button on the card's surface, in the light
// and the dark look (a plain Qt button drew the style's bevelled
// grey instead).
TEST_F(ReconnectingPanelTest, CancelIsDrawnAsTheProgramsButtonsAre)
{
    loseTheLink();
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        Appearance::apply(dark);
        QApplication::processEvents();
        const Palette palette = Appearance::paletteOf(*cancel());
        const ButtonColors expected =
            ControlColors::fluentButton(palette, false, palette.surface(), {true, false, false});
        const QImage shown = cancel()->grab().toImage();
        const int middle = shown.height() / 2;
        const auto near = [](QColor seen, const RGB& colour) {
            const QColor want = Appearance::color(colour);
            return std::abs(seen.red() - want.red()) <= 1 &&
                   std::abs(seen.green() - want.green()) <= 1 &&
                   std::abs(seen.blue() - want.blue()) <= 1;
        };
        EXPECT_TRUE(near(shown.pixelColor(6, middle), expected.fill))
            << shown.pixelColor(6, middle).name().toStdString();
        // A plain button away from the pointer has no border: its fill
        // reaches its edge.
        EXPECT_TRUE(near(shown.pixelColor(0, middle), expected.border.value_or(expected.fill)))
            << shown.pixelColor(0, middle).name().toStdString();
    }
    Appearance::apply(std::nullopt);
}

}  // namespace
}  // namespace app
