// The viewer window's commands as Qt actions on Qt's offscreen platform, over
// a real session whose host end the test plays: what each shows, and that an
// action follows its command's state, also where the command refuses.

#include <QAction>
#include <QMenu>
#include <QWidget>

#include <gtest/gtest.h>

#include "kit/Viewer/RemoteSession.hpp"

#include "app/Viewer/Dialogs/ViewerDialogs.hpp"
#include "app/Viewer/Toolbar/ViewerActions.hpp"
#include "app/core/Viewer/State/ViewerState.hpp"

#include "tests/app/core/Viewer/ViewerTestRig.hpp"
#include "tests/support/Link/SealedPair.hpp"

namespace app {
namespace {

using test::ViewerRig;

// A host's name is shown as it is: the '&' Qt would read as a mnemonic is
// doubled in every entry that names the host, and those entries follow a
// successor session's name. The keys of "Save a picture" stand in the
// shortcut column; the hints are the tool tips.
TEST(ViewerActionsTest, EntriesShowTheHostsNameAsItIsAndTheirKeysAndHints)
{
    ViewerRig v;
    const auto state = ViewerState::create(v.rig.session, v.store);
    QWidget window;
    ViewerActions actions(state, *new ViewerDialogs(window, {}, nullptr));
    EXPECT_EQ(actions.action(ViewerAction::lock).text(), "Lock Studio (Win+L)");

    kit::test::SealedPair link;
    state->adopt(v.rig.session->successor(
        kit::ViewerSession{link.viewer, ViewerRig::kHostId, "R&D", "fp", false},
        kit::Quality::balanced));
    EXPECT_EQ(actions.action(ViewerAction::lock).text(), "Lock R&&D (Win+L)");
    EXPECT_EQ(actions.action(ViewerAction::getFiles).text(),
              QString::fromUtf8("Get files from R&&D\u2026"));
    EXPECT_EQ(actions.action(ViewerAction::savePicture).text(),
              "Save a picture of the screen\tCtrl+Super+S");
    EXPECT_FALSE(actions.action(ViewerAction::lock).toolTip().isEmpty());
    EXPECT_TRUE(actions.keysMenu().toolTipsVisible());
    EXPECT_EQ(actions.keysMenu().menuAction(), &actions.action(ViewerAction::keys));
    EXPECT_TRUE(actions.keysMenu().actions().contains(&actions.action(ViewerAction::lock)));
    EXPECT_EQ(actions.close().shortcut(), QKeySequence(Qt::CTRL | Qt::Key_W));
}

// A menu shows its entries as they were when it opened: a change while it
// shows (here a successor under another name) waits until it closes, while
// the entries of the menu that is closed follow at once.
TEST(ViewerActionsTest, AnOpenMenuDoesNotChangeWhileItShows)
{
    ViewerRig v;
    const auto state = ViewerState::create(v.rig.session, v.store);
    QWidget window;
    ViewerActions actions(state, *new ViewerDialogs(window, {}, nullptr));
    QAction& lock = actions.action(ViewerAction::lock);
    QAction& getFiles = actions.action(ViewerAction::getFiles);
    actions.keysMenu().popup(QPoint(0, 0));
    ASSERT_TRUE(actions.keysMenu().isVisible());

    kit::test::SealedPair link;
    state->adopt(v.rig.session->successor(
        kit::ViewerSession{link.viewer, ViewerRig::kHostId, "R&D", "fp", false},
        kit::Quality::balanced));
    EXPECT_EQ(lock.text(), "Lock Studio (Win+L)");
    EXPECT_EQ(getFiles.text(), QString::fromUtf8("Get files from R&&D\u2026"));

    actions.keysMenu().hide();
    EXPECT_EQ(lock.text(), "Lock R&&D (Win+L)");
}

// Qt flips a toggle's check as it triggers it; with no controller to turn
// the command on (as where Send shortcuts cannot work), the action shows the
// command's state again, off.
TEST(ViewerActionsTest, AToggleThatRefusesStaysUnchecked)
{
    ViewerRig v;
    const auto state = ViewerState::create(v.rig.session, v.store);
    QWidget window;
    ViewerActions actions(state, *new ViewerDialogs(window, {}, nullptr));
    QAction& sendShortcuts = actions.action(ViewerAction::sendShortcuts);
    ASSERT_TRUE(sendShortcuts.isCheckable());
    sendShortcuts.trigger();
    EXPECT_FALSE(sendShortcuts.isChecked());
    EXPECT_FALSE(state->sendShortcuts().get());

    QAction& fit = actions.action(ViewerAction::fit);
    const bool fitted = fit.isChecked();
    fit.trigger();
    EXPECT_NE(fit.isChecked(), fitted);
    EXPECT_EQ(state->fit().get(), fit.isChecked());
}

}  // namespace
}  // namespace app
