// The viewer's toolbar from the keyboard alone, in a viewer window over a
// real session whose host end the test plays, on a screen too narrow for the
// whole row (so "»" shows). While keys go to the remote computer, Tab is
// theirs and the toolbar takes no focus. With View only on, Tab and
// Shift+Tab go from the picture round the toolbar's shown controls, each
// marking its focus; Space and Return press a button and open a picker or
// "»"'s menu; the viewer's own shortcuts still work there, and once keys go
// to the remote computer again, so does the focus. (The toolbar's controls
// took no focus at all: with View only on, Tab showed no mark anywhere and
// Return opened nothing, so Display, Quality, Files and "»" needed the
// pointer.)

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <qpa/qwindowsysteminterface.h>

#include "kit/Messages/SetQuality.hpp"

#include "app/Theme/Appearance.hpp"
#include "app/Theme/FluentButton.hpp"
#include "app/Viewer/Picture/RemoteView.hpp"
#include "app/Viewer/Toolbar/ToolbarPicker.hpp"
#include "app/Viewer/Toolbar/ViewerActions.hpp"
#include "app/Viewer/Toolbar/ViewerToolbar.hpp"
#include "app/Viewer/ViewerContent.hpp"
#include "app/Viewer/ViewerWindow.hpp"
#include "app/core/Viewer/Window/FullScreenFlow.hpp"

#include "tests/app/e2e/InputRecords.hpp"
#include "tests/app/widgets/PixelProbe.hpp"
#include "tests/app/widgets/Viewer/ViewerWindowRig.hpp"

namespace app {
namespace {

// X11 key codes of the keys pressed here.
constexpr quint32 kX11Tab = 15 + 8;
constexpr quint32 kX11LeftCtrl = 29 + 8;
constexpr quint32 kX11LeftSuper = 125 + 8;
constexpr quint32 kX11V = 47 + 8;

class ViewerToolbarKeysTest : public test::ViewerWindowRig
{
protected:
    ViewerToolbarKeysTest()
    {
        // As wide as the screen allows, which folds the row's last items.
        const int borders = window->frameGeometry().width() - window->width();
        window->resize(window->screen()->availableGeometry().width() - borders, window->height());
        QApplication::processEvents();
    }

    ViewerToolbar& toolbar() const { return window->content().toolbar(); }
    QWidget* view() const { return &window->remoteView(); }

    // A key as the keyboard gives it: to the widget with the focus.
    static void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
        QApplication::processEvents();
    }
    static void send(QEvent::Type type, int key, Qt::KeyboardModifiers modifiers, quint32 code,
                     const QString& text = {})
    {
        QKeyEvent event(type, key, modifiers, code, 0, 0, text);
        QApplication::sendEvent(QApplication::focusWidget(), &event);
        QApplication::processEvents();
    }

    // The widgets the focus visits with `key` from the picture until it
    // comes back to the first (at most a round and a half); in `shown`, each
    // as it shows with the focus.
    std::vector<QWidget*> round(Qt::Key key, std::vector<QImage>* shown = nullptr)
    {
        EXPECT_EQ(QApplication::focusWidget(), view());
        std::vector<QWidget*> visited;
        for (int i = 0; i < 20; ++i) {
            press(key);
            QWidget* at = QApplication::focusWidget();
            if (!visited.empty() && at == visited.front()) {
                break;
            }
            visited.push_back(at);
            if (shown != nullptr) {
                shown->push_back(at->grab().toImage());
            }
        }
        return visited;
    }

    // The controls Tab stops at now, in the row's order.
    std::vector<QWidget*> reachable() const
    {
        std::vector<QWidget*> stops;
        for (QWidget* stop : toolbar().tabStops()) {
            if (stop->isVisible() && stop->isEnabled()) {
                stops.push_back(stop);
            }
        }
        return stops;
    }

    // Whether `shown`, a picture of `control`, has the focus mark: a line in
    // the control's text colour 2 px inside its edge.
    static bool marked(const QImage& shown, const QWidget& control)
    {
        const auto* button = qobject_cast<const FluentButton*>(&control);
        const RGB ink =
            button != nullptr ? button->colors().text : Appearance::paletteOf(control).text();
        return test::near(shown.pixelColor(2, shown.height() / 2), ink);
    }

    static std::string nameOf(const QWidget* widget)
    {
        if (const auto* button = qobject_cast<const FluentButton*>(widget)) {
            return button->text().toStdString();
        }
        return widget != nullptr ? std::string(widget->metaObject()->className()) : "nothing";
    }

    // The chooser `opens` shows, once it has the keyboard.
    QFileDialog* openChooser(ViewerAction opens)
    {
        window->actions().action(opens).trigger();
        for (auto* chooser : window->findChildren<QFileDialog*>()) {
            if (chooser->isVisible()) {
                EXPECT_TRUE(QTest::qWaitForWindowActive(chooser));
                return chooser;
            }
        }
        return nullptr;
    }

    // What the host got since the last call, up to a keyframe request sent
    // as a marker.
    std::vector<kit::RawMessage> hostMessages()
    {
        v.rig.session->refresh();
        std::vector<kit::RawMessage> got;
        for (auto message = v.rig.fromViewer();
             message.type != kit::codeOf(kit::MessageType::requestKeyframe) && message.type != 0;
             message = v.rig.fromViewer()) {
            got.push_back(std::move(message));
        }
        return got;
    }
    // The records of the input among them.
    std::vector<std::string> hostGot()
    {
        std::vector<std::string> got;
        for (const kit::RawMessage& message : hostMessages()) {
            if (std::string record = test::describeInput(message); !record.empty()) {
                got.push_back(record);
            }
        }
        return got;
    }
    // The qualities the host was asked for among them.
    std::vector<int> qualitiesAsked()
    {
        std::vector<int> asked;
        for (const kit::RawMessage& message : hostMessages()) {
            if (message.kind() == kit::MessageType::setQuality) {
                asked.push_back(message.decode<kit::SetQuality>().preset);
            }
        }
        return asked;
    }

    void viewOnly()
    {
        activate();
        controller->toggleViewOnly();
        QApplication::processEvents();
        ASSERT_TRUE(controller->state()->viewOnly().get());
        hostGot();
    }
};

TEST_F(ViewerToolbarKeysTest, InViewOnlyTabGoesRoundTheToolbarWithAMarkAtEachStop)
{
    ASSERT_NO_FATAL_FAILURE(viewOnly());
    ASSERT_TRUE(toolbar().overflowButton().isVisible()) << "a row that folds";
    const std::vector<QWidget*> expected = reachable();
    ASSERT_GE(expected.size(), 3U);
    EXPECT_EQ(expected[0], &toolbar().displayPicker());
    EXPECT_EQ(expected[1], &toolbar().qualityPicker());
    EXPECT_EQ(expected.back(), &toolbar().overflowButton());

    // Each stop as it shows with the focus, then without it.
    std::vector<QImage> focused;
    std::vector<std::string> order;
    for (const QWidget* at : round(Qt::Key_Tab, &focused)) {
        order.push_back(nameOf(at));
    }
    std::vector<std::string> wanted;
    for (const QWidget* stop : expected) {
        wanted.push_back(nameOf(stop));
    }
    ASSERT_EQ(order, wanted);
    // A click on the picture gives it the focus back (Tab no longer stops
    // there).
    QTest::mouseClick(view(), Qt::LeftButton);
    ASSERT_EQ(QApplication::focusWidget(), view());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(wanted[i]);
        EXPECT_TRUE(marked(focused[i], *expected[i])) << "no focus mark";
        EXPECT_FALSE(marked(expected[i]->grab().toImage(), *expected[i]));
    }

    // Shift+Tab goes round the other way.
    const std::vector<QWidget*> back(expected.rbegin(), expected.rend());
    EXPECT_EQ(round(Qt::Key_Backtab), back);
    EXPECT_EQ(hostGot(), std::vector<std::string>{}) << "no key went to the remote computer";
}

TEST_F(ViewerToolbarKeysTest, SpaceAndReturnOpenAPickerAndTheOverflowMenu)
{
    ASSERT_NO_FATAL_FAILURE(viewOnly());
    press(Qt::Key_Tab);
    press(Qt::Key_Tab);
    ToolbarPicker& quality = toolbar().qualityPicker();
    ASSERT_EQ(QApplication::focusWidget(), &quality);
    for (const Qt::Key opens : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
        SCOPED_TRACE(QKeySequence(opens).toString().toStdString());
        press(opens);
        ASSERT_TRUE(quality.view()->isVisible()) << "the list opened";
        press(Qt::Key_Escape);
        EXPECT_FALSE(quality.view()->isVisible());
        EXPECT_EQ(QApplication::focusWidget(), &quality);
    }

    // Return on "»" opens its menu, where the arrows and Return choose: the
    // last entry is Refresh, the row's last item, which asks for the whole
    // screen again.
    FluentButton& more = toolbar().overflowButton();
    for (int i = 0; i < 12 && QApplication::focusWidget() != &more; ++i) {
        press(Qt::Key_Tab);
    }
    ASSERT_EQ(QApplication::focusWidget(), &more);
    press(Qt::Key_Return);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr) << "the menu opened";
    ASSERT_EQ(menu->actions().back()->text(), "Refresh");
    QTest::keyClick(menu, Qt::Key_Up);
    EXPECT_EQ(menu->activeAction(), menu->actions().back());
    QTest::keyClick(menu, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    auto message = v.rig.fromViewer();
    while (message.type != kit::codeOf(kit::MessageType::requestKeyframe) && message.type != 0) {
        message = v.rig.fromViewer();
    }
    EXPECT_EQ(message.type, kit::codeOf(kit::MessageType::requestKeyframe))
        << "Refresh asked for the whole screen";
}

// Return or Enter in a picker's open list chooses and leaves the list
// closed, whichever window the window system gives the press to: on X11 the
// list's own, on Wayland the one with the keyboard, which hands the press on
// to the picker once the list has gone. Return on the closed picker opens it
// again and sends nothing. (On Wayland the list opened again at once, the old
// choice marked, and the next Return sent that back.)
TEST_F(ViewerToolbarKeysTest, AReturnThatChoosesInTheListLeavesItClosed)
{
    ASSERT_NO_FATAL_FAILURE(viewOnly());
    press(Qt::Key_Tab);
    press(Qt::Key_Tab);
    ToolbarPicker& quality = toolbar().qualityPicker();
    ASSERT_EQ(QApplication::focusWidget(), &quality);
    qualitiesAsked();
    struct Press
    {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        bool toTheList;
    };
    const Press presses[] = {
        {"Return to the list (X11)", Qt::Key_Return, Qt::NoModifier, true},
        {"Return to the window (Wayland)", Qt::Key_Return, Qt::NoModifier, false},
        {"keypad Enter to the window (Wayland)", Qt::Key_Enter, Qt::KeypadModifier, false},
    };
    ulong time = 1000;
    for (const Press& chosen : presses) {
        SCOPED_TRACE(chosen.name);
        const QString before = quality.currentText();
        press(Qt::Key_Space);
        ASSERT_TRUE(quality.view()->isVisible()) << "the list opened";
        QTest::keyClick(quality.view(),
                        quality.currentIndex() + 1 < quality.count() ? Qt::Key_Down : Qt::Key_Up);
        QWindow* target =
            chosen.toTheList ? quality.view()->window()->windowHandle() : window->windowHandle();
        ASSERT_NE(target, nullptr);
        time += 100;
        QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::SynchronousDelivery>(
            target, time, QEvent::KeyPress, chosen.key, chosen.modifiers, QStringLiteral("\r"));
        QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::SynchronousDelivery>(
            window->windowHandle(), time + 50, QEvent::KeyRelease, chosen.key, chosen.modifiers,
            QStringLiteral("\r"));
        QApplication::processEvents();
        EXPECT_FALSE(quality.view()->isVisible()) << "the list opened again";
        EXPECT_EQ(QApplication::focusWidget(), &quality);
        EXPECT_NE(quality.currentText(), before) << "nothing chosen";
        EXPECT_EQ(qualitiesAsked().size(), 1U) << "one choice sent";

        // The closed picker opens on Return, which sends nothing.
        press(Qt::Key_Return);
        EXPECT_TRUE(quality.view()->isVisible()) << "Return did not open the list";
        press(Qt::Key_Escape);
        EXPECT_FALSE(quality.view()->isVisible());
        EXPECT_EQ(qualitiesAsked(), std::vector<int>{});
    }
}

// While keys go to the remote computer, Tab is a key for it: the picture
// keeps the focus and the toolbar takes none.
TEST_F(ViewerToolbarKeysTest, WithKeysSentTabGoesToTheRemoteComputer)
{
    activate();
    hostGot();
    send(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier, kX11Tab, QStringLiteral("\t"));
    send(QEvent::KeyRelease, Qt::Key_Tab, Qt::NoModifier, kX11Tab, QStringLiteral("\t"));
    EXPECT_EQ(QApplication::focusWidget(), view());
    EXPECT_EQ(hostGot(), (std::vector<std::string>{"key 9 15 down", "key 9 15 up"}));
    for (const QWidget* stop : toolbar().tabStops()) {
        EXPECT_EQ(stop->focusPolicy(), Qt::NoFocus) << nameOf(stop);
    }
}

// View only ends from the toolbar, by its own button or by the viewer's
// shortcut Ctrl+Super+V at any control: the picture has the keyboard again,
// its keys go to the remote computer, and Tab is theirs once more.
TEST_F(ViewerToolbarKeysTest, LeavingViewOnlyFromTheToolbarGivesThePictureTheKeyboard)
{
    // Wide enough for the whole row.
    window->resize(toolbar().minContentWidth() + 40, window->height());
    QApplication::processEvents();
    ASSERT_FALSE(toolbar().overflowButton().isVisible());
    ASSERT_NO_FATAL_FAILURE(viewOnly());
    for (int i = 0; i < 12 && nameOf(QApplication::focusWidget()) != "View only"; ++i) {
        press(Qt::Key_Tab);
    }
    ASSERT_EQ(nameOf(QApplication::focusWidget()), "View only");
    press(Qt::Key_Space);
    EXPECT_FALSE(controller->state()->viewOnly().get());
    EXPECT_EQ(QApplication::focusWidget(), view());

    ASSERT_NO_FATAL_FAILURE(viewOnly());
    press(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), &toolbar().displayPicker());
    const Qt::KeyboardModifiers both = Qt::ControlModifier | Qt::MetaModifier;
    send(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier, kX11LeftCtrl);
    send(QEvent::KeyPress, Qt::Key_Super_L, both, kX11LeftSuper);
    send(QEvent::KeyPress, Qt::Key_V, both, kX11V, QStringLiteral("\x16"));
    EXPECT_FALSE(controller->state()->viewOnly().get()) << "the shortcut left View only";
    EXPECT_EQ(QApplication::focusWidget(), view());
    send(QEvent::KeyRelease, Qt::Key_V, both, kX11V, QStringLiteral("\x16"));
    send(QEvent::KeyRelease, Qt::Key_Super_L, Qt::ControlModifier, kX11LeftSuper);
    send(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier, kX11LeftCtrl);
    hostGot();

    send(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier, kX11Tab, QStringLiteral("\t"));
    EXPECT_EQ(QApplication::focusWidget(), view());
    EXPECT_EQ(hostGot(), std::vector<std::string>{"key 9 15 down"});
}

// In full screen the toolbar hides until it is wanted: with View only on,
// Tab from the picture shows it, and it stays while one of its controls has
// the focus, whatever the pointer does, each stop marked; Tab from its last
// control, or Shift+Tab from its first, goes back to the picture, and the
// toolbar hides again, as it does for a click on the picture. (Tab went
// round the hidden controls, and Return opened "»"'s menu from nowhere;
// later Tab went round the shown controls only, and the toolbar covered the
// top of the remote screen until View only ended.)
TEST_F(ViewerToolbarKeysTest, InFullScreenTheToolbarShowsWhileOneOfItsControlsHasTheFocus)
{
    ASSERT_NO_FATAL_FAILURE(viewOnly());
    controller->toggleFullScreen();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return controller->fullScreen()->mode() == FullScreenFlow::Mode::fullScreen; }));
    QWindow* handle = window->windowHandle();
    const QPoint low(window->width() / 2, window->height() - 20);
    QTest::mouseMove(handle, low);
    QApplication::processEvents();
    ASSERT_FALSE(toolbar().isVisible());
    ASSERT_EQ(QApplication::focusWidget(), view());

    for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
        SCOPED_TRACE(key == Qt::Key_Tab ? "Tab" : "Shift+Tab");
        press(key);
        const std::vector<QWidget*> stops = reachable();
        ASSERT_GE(stops.size(), 3U) << "the toolbar shown for the key";
        std::vector<QWidget*> visited;
        for (std::size_t i = 0; i < stops.size(); ++i) {
            QWidget* at = QApplication::focusWidget();
            SCOPED_TRACE(nameOf(at));
            ASSERT_TRUE(toolbar().isAncestorOf(at)) << "the focus left the toolbar";
            EXPECT_TRUE(toolbar().isVisible()) << "a focus in a hidden toolbar";
            EXPECT_TRUE(at->isVisible());
            EXPECT_TRUE(marked(at->grab().toImage(), *at)) << "no focus mark";
            visited.push_back(at);
            // The pointer far below the top edge leaves it shown.
            QTest::mouseMove(handle, low + QPoint(0, i % 2 == 0 ? -1 : 1));
            EXPECT_TRUE(toolbar().isVisible()) << "the pointer hid the toolbar";
            press(key);
        }
        EXPECT_EQ(visited,
                  key == Qt::Key_Tab ? stops : std::vector<QWidget*>(stops.rbegin(), stops.rend()));
        EXPECT_EQ(QApplication::focusWidget(), view()) << "the round ends at the picture";
        EXPECT_FALSE(toolbar().isVisible()) << "the toolbar stayed with the focus gone";
    }

    press(Qt::Key_Tab);
    ASSERT_TRUE(toolbar().isAncestorOf(QApplication::focusWidget()));
    QTest::mouseClick(view(), Qt::LeftButton);
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), view());
    EXPECT_FALSE(toolbar().isVisible()) << "the toolbar stayed with the focus gone";

    // Full screen left and entered again from its button: the focus stays
    // at the button, and the toolbar with it.
    for (int i = 0; i < 12 && nameOf(QApplication::focusWidget()) != "Exit full screen"; ++i) {
        press(Qt::Key_Tab);
    }
    ASSERT_EQ(nameOf(QApplication::focusWidget()), "Exit full screen");
    press(Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return controller->fullScreen()->mode() == FullScreenFlow::Mode::windowed; }));
    ASSERT_EQ(nameOf(QApplication::focusWidget()), "Full screen");
    press(Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return controller->fullScreen()->mode() == FullScreenFlow::Mode::fullScreen; }));
    QTest::mouseMove(handle, low);
    QWidget* at = QApplication::focusWidget();
    EXPECT_EQ(nameOf(at), "Exit full screen");
    EXPECT_TRUE(toolbar().isVisible()) << "the focus at a hidden button";
    EXPECT_TRUE(marked(at->grab().toImage(), *at)) << "no focus mark";
    EXPECT_EQ(hostGot(), std::vector<std::string>{}) << "no key went to the remote computer";
}

// A chooser opened from the toolbar gives the focus back, marked, to the
// control it was opened from: "»", whose menu holds Files here. While keys go
// to the remote computer, the picture has it back. (The picture always took
// it: in View only Return then did nothing and Tab began again at the first
// control.)
TEST_F(ViewerToolbarKeysTest, AChooserGivesTheFocusBackToTheControlThatOpenedIt)
{
    ASSERT_NO_FATAL_FAILURE(viewOnly());
    FluentButton& more = toolbar().overflowButton();
    for (int i = 0; i < 12 && QApplication::focusWidget() != &more; ++i) {
        press(Qt::Key_Tab);
    }
    ASSERT_EQ(QApplication::focusWidget(), &more);
    for (const ViewerAction opens : {ViewerAction::sendFiles, ViewerAction::sendFolder}) {
        // As "»"'s menu does, which leaves the focus where it was.
        QFileDialog* chooser = openChooser(opens);
        ASSERT_NE(chooser, nullptr);
        chooser->reject();
        // The window manager makes the window active again.
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        QApplication::processEvents();
        EXPECT_EQ(QApplication::focusWidget(), &more) << nameOf(QApplication::focusWidget());
        EXPECT_TRUE(marked(more.grab().toImage(), more)) << "no focus mark";
    }

    // Keys to the remote computer again: the picture has the focus.
    controller->toggleViewOnly();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), view());
    QFileDialog* chooser = openChooser(ViewerAction::sendFiles);
    ASSERT_NE(chooser, nullptr);
    chooser->reject();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), view());
}

}  // namespace
}  // namespace app
