// The viewer window on Qt's offscreen platform over a real session whose host
// end the test plays: its title and size, how its toolbar gives up width as
// the window narrows, and closing. The toolbar's own controls and menus are
// checked on a bare toolbar.

#include <QApplication>
#include <QComboBox>
#include <memory>

#include <gtest/gtest.h>

#include "kit/Messages/Notice.hpp"
#include "kit/Viewer/RemoteSession.hpp"

#include "app/Viewer/ViewerContent.hpp"
#include "app/Viewer/ViewerToolbar.hpp"
#include "app/Viewer/ViewerWindow.hpp"

#include "tests/app/core/Viewer/ViewerTestRig.hpp"

namespace app {
namespace {

using test::ViewerRig;

class ViewerWindowTest : public ::testing::Test
{
protected:
    ViewerWindowTest() : v(false)
    {
        controller = ViewerWindow::open(v.rig.session, v.store, v.rig.executor, list, 460.0);
        window = dynamic_cast<ViewerWindow*>(controller->window());
        v.rig.fromViewer();  // the quality sent on start
        v.showScreen(ViewerRig::screen({{"Display", 0, 0, 640, 360, true}}, 640, 360));
        v.showPicture(640, 360);
        v.rig.executor->advance(1.0);  // a statistics tick
    }
    ~ViewerWindowTest() override
    {
        if (controller && !controller->isFinished()) {
            window->close();
        }
        QApplication::processEvents();
    }

    ViewerToolbar& toolbar() { return window->content().toolbar(); }

    ViewerRig v;
    ViewerWindowController::List list;
    std::shared_ptr<ViewerWindowController> controller;
    ViewerWindow* window = nullptr;
};

TEST_F(ViewerWindowTest, TheWindowIsTitledAndSizedToThePictureBelowItsToolbar)
{
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), QString::fromUtf8("Studio \u2014 Tollivane"));
    EXPECT_EQ(toolbar().displayPicker().currentText(),
              QString::fromUtf8("Display 1: 640\u00d7360 (main)"));
    EXPECT_EQ(window->minimumWidth(), toolbar().minContentWidth());
    EXPECT_EQ(window->minimumHeight(), 320);

    // Sized once to the picture: 640 x 360 below the toolbar band, as wide as
    // the toolbar with the demo's room where the screen allows.
    EXPECT_EQ(window->height(), 360 + ViewerToolbar::kBand);
    EXPECT_GE(window->width(), 640);
}

TEST_F(ViewerWindowTest, ANarrowRowCutsTheStatisticsFirstAndKeepsTheFixedItemsWhole)
{
    v.rig.link.host->send(kit::Notice{"Demo blocked the input."});
    v.rig.pumpUntil([&] { return v.rig.session->notice().get().has_value(); });
    auto& bar = toolbar();

    window->resize(window->minimumWidth() + bar.notice().wantedWidth() + 20, window->height());
    QApplication::processEvents();
    EXPECT_EQ(bar.notice().width(), bar.notice().wantedWidth()) << "the notice whole";
    EXPECT_LT(bar.stats().width(), bar.stats().wantedWidth()) << "the statistics cut";

    window->resize(window->minimumWidth(), window->height());
    QApplication::processEvents();
    EXPECT_EQ(bar.stats().width(), 0);
    int right = 0;
    for (const auto* item : bar.fixedItems()) {
        EXPECT_GT(item->width(), 0);
        right = std::max(right, item->geometry().right());
    }
    EXPECT_LT(right, bar.width()) << "every fixed item inside the row";
}

TEST_F(ViewerWindowTest, ClosingTheWindowEndsTheSessionAndLeavesNoController)
{
    std::weak_ptr<ViewerWindowController> weak = controller;
    controller.reset();
    window->close();
    EXPECT_TRUE(weak.expired());
    EXPECT_TRUE(list.all().empty());
    EXPECT_FALSE(v.rig.session->state().get().connected);
    v.rig.drainUntilViewerEnds();
}

}  // namespace
}  // namespace app
