#pragma once

// Header-only: shared by the viewer window's widget tests.

#include <QApplication>
#include <QTest>
#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include "app/Viewer/Picture/RemoteView.hpp"
#include "app/Viewer/ViewerKeyboard.hpp"
#include "app/Viewer/ViewerWindow.hpp"

#include "tests/app/core/Viewer/ViewerTestRig.hpp"

namespace app::test {

// A viewer window on Qt's offscreen platform over a real session whose host
// end the test plays (ViewerRig): opened as the program opens one, the
// quality it sends on start taken, the host's 640 × 360 screen and a first
// picture shown. The program closes the window at the end unless the test
// did. The window's first size leaves the statistics text the room it has
// under the demo, unless told otherwise (`statsRoom`: none is the program's
// own).
class ViewerWindowRig : public ::testing::Test
{
protected:
    explicit ViewerWindowRig(std::optional<double> statsRoom = 460.0) : v(false)
    {
        controller =
            ViewerWindow::open(v.rig.session, v.store, v.rig.executor, list, keyboard, statsRoom);
        window = dynamic_cast<ViewerWindow*>(controller->window());
        v.rig.fromViewer();  // the quality sent on start
        v.showScreen(ViewerRig::screen({{"Display", 0, 0, 640, 360, true}}, 640, 360));
        v.showPicture(640, 360);
    }
    ~ViewerWindowRig() override
    {
        if (controller && !controller->isFinished()) {
            window->closeByProgram();
        }
        QApplication::processEvents();
    }

    // Makes the window the active one, with the keyboard at its picture.
    void activate()
    {
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        window->remoteView().setFocus(Qt::OtherFocusReason);
        QApplication::processEvents();
    }

    ViewerRig v;
    ViewerKeyboard keyboard;
    ViewerWindowController::List list;
    std::shared_ptr<ViewerWindowController> controller;
    ViewerWindow* window = nullptr;
};

}  // namespace app::test
