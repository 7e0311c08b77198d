// The reconnecting panel from the keyboard, in a viewer window over a real
// session whose host end the test plays: Escape presses its Cancel (which,
// as a click, counts only after the panel's first second), and Tab from the
// picture reaches Cancel, where Return presses it. Before, the picture's view
// took every key while the panel covered it and only a click cancelled.

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Viewer/Reconnect.hpp"
#include "kit/Viewer/RemoteSession.hpp"

#include "app/Viewer/Picture/RemoteView.hpp"
#include "app/Viewer/ViewerContent.hpp"
#include "app/Viewer/ViewerKeyboard.hpp"
#include "app/Viewer/ViewerWindow.hpp"
#include "app/core/Viewer/ViewerLog.hpp"

#include "tests/app/core/Viewer/ViewerTestRig.hpp"
#include "tests/app/widgets/WaitBudgetMs.hpp"
#include "tests/support/Net/SealedPair.hpp"

namespace app {
namespace {

using test::ViewerRig;

class ReconnectingPanelTest : public ::testing::Test
{
protected:
    ReconnectingPanelTest() : v(false)
    {
        controller =
            ViewerWindow::open(v.rig.session, v.store, v.rig.executor, list, keyboard, 460.0);
        window = dynamic_cast<ViewerWindow*>(controller->window());
        v.rig.fromViewer();  // the quality sent on start
        v.showScreen(ViewerRig::screen({{"Display", 0, 0, 640, 360, true}}, 640, 360));
        v.showPicture(640, 360);
        ViewerLog::setSink([this](const std::string& line) { log.push_back(line); });
    }
    ~ReconnectingPanelTest() override
    {
        ViewerLog::setSink({});
        if (controller && !controller->isFinished()) {
            window->closeByProgram();
        }
        QApplication::processEvents();
    }

    // The link breaks while the picture has the keyboard: the panel shows.
    void loseTheLink()
    {
        controller->setReconnectSource(ReconnectSource{v.store, {}, {}}, test::heldRun(deliver));
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        window->remoteView().setFocus(Qt::OtherFocusReason);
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

    ViewerRig v;
    ViewerKeyboard keyboard;
    ViewerWindowController::List list;
    std::shared_ptr<ViewerWindowController> controller;
    ViewerWindow* window = nullptr;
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

}  // namespace
}  // namespace app
