// The main window from the keyboard alone, as on a Linux desktop: the list
// has the focus when the window opens, with the mark on its current row, so
// Return connects at once; Tab reaches the buttons, and Return or Enter
// presses the one that has the focus. The focus a connection's buttons pass
// between them is where the person finds it, marked, when the window comes
// back.

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Util/TollivaneError.hpp"

#include "app/Main/DeviceList.hpp"
#include "app/Main/Dialogs.hpp"
#include "app/Main/MainPresenter.hpp"
#include "app/Main/MainView.hpp"
#include "app/Theme/Appearance.hpp"
#include "app/Theme/FluentButton.hpp"
#include "app/Theme/FluentTextField.hpp"
#include "app/core/Main/MainModel.hpp"
#include "app/core/Main/RowMenu.hpp"

#include "tests/app/widgets/Main/MainViewRig.hpp"
#include "tests/app/widgets/PixelProbe.hpp"
#include "tests/app/widgets/WaitBudgetMs.hpp"

namespace app {
namespace {

using test::near;

struct MainViewKeysTest : ::testing::Test, test::MainViewRig
{
    MainViewKeysTest() : MainViewRig([this] { ++abouts; })
    {
        fit(680, 580);
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    void publish(int count)
    {
        std::vector<kit::Peer> peers;
        for (int i = 0; i < count; ++i) {
            peers.push_back(test::peer(static_cast<char>('a' + i), std::string(1, 'A' + i)));
        }
        f.discovery->publish(peers);
        QApplication::processEvents();
    }

    // The key as the keyboard gives it: to the widget with the focus, or to
    // the window while none has it.
    void press(Qt::Key key)
    {
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus != nullptr ? focus : &window, key);
        QApplication::processEvents();
    }

    static std::string focusName()
    {
        QWidget* focus = QApplication::focusWidget();
        if (focus == nullptr) {
            return "nothing";
        }
        const auto* button = qobject_cast<const QAbstractButton*>(focus);
        return std::string(focus->metaObject()->className()) +
               (button != nullptr ? " " + button->text().toStdString() : std::string());
    }

    // Tabs on until `target` has the focus; false when a round does not
    // reach it.
    bool tabTo(QWidget* target)
    {
        for (int i = 0; i < 12 && QApplication::focusWidget() != target; ++i) {
            press(Qt::Key_Tab);
        }
        return QApplication::focusWidget() == target;
    }

    // Whether `button` draws its focus mark: a line in its text colour 2 px
    // inside its edge, where the fill shows otherwise.
    static bool marked(FluentButton& button)
    {
        const QImage picture = button.grab().toImage();
        return near(picture.pixelColor(2, picture.height() / 2), button.colors().text);
    }
    // Whether the list draws its mark around row `index`, on the row's left.
    bool rowMarked(int index) const
    {
        DeviceList& list = *view->list();
        const QRect row = list.rowRect(index);
        const QImage picture = list.rowsArea()->viewport()->grab().toImage();
        return near(picture.pixelColor(row.left() + 2, row.center().y()),
                    Appearance::paletteOf(list).text());
    }

    std::optional<std::string> connectingTo() { return model->connection().connectingTo().get(); }
    void endConnecting()
    {
        model->connection().cancelConnect();
        f.settle();
        QApplication::processEvents();
    }

    int abouts = 0;
};

// (The window opened with the focus on no widget: Return and the arrows
// did nothing until a Tab.)
TEST_F(MainViewKeysTest, TheListHasTheFocusWhenTheWindowOpensAndReturnConnects)
{
    QTreeView* rows = view->list()->rowsArea();
    EXPECT_EQ(QApplication::focusWidget(), rows) << "the focus is on " << focusName();
    publish(3);
    ASSERT_EQ(model->directory().selection().get(), test::idOf('a'));
    EXPECT_TRUE(rowMarked(0)) << "the keyboard's place shows from the start";
    EXPECT_FALSE(rowMarked(1));

    press(Qt::Key_Down);
    EXPECT_EQ(model->directory().selection().get(), test::idOf('b'));
    press(Qt::Key_Return);
    EXPECT_EQ(connectingTo(), "B");
    endConnecting();
}

// (Return on a focused button of the main window did nothing; only Space
// pressed it.)
TEST_F(MainViewKeysTest, ReturnAndEnterPressTheFocusedButton)
{
    publish(2);
    struct Case
    {
        const char* name;
        FluentButton* button;
        Qt::Key key;
        std::function<bool()> pressed;
        std::function<void()> undo;
    };
    const auto addressUp = [this] {
        return presenter->addressDialog() != nullptr && presenter->addressDialog()->isVisible();
    };
    const auto closeAddress = [this] {
        ASSERT_NE(presenter->addressDialog(), nullptr);
        presenter->addressDialog()->reject();
        QApplication::processEvents();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    };
    const Case cases[] = {
        {"Connect, Return", view->connectButton(), Qt::Key_Return,
         [this] { return connectingTo() == "A"; }, [this] { endConnecting(); }},
        {"Connect, Enter", view->connectButton(), Qt::Key_Enter,
         [this] { return connectingTo() == "A"; }, [this] { endConnecting(); }},
        {"Connect to address, Return", view->addressButton(), Qt::Key_Return, addressUp,
         closeAddress},
        {"Connect to address, Enter", view->addressButton(), Qt::Key_Enter, addressUp,
         closeAddress},
        {"About, Return", view->aboutButton(), Qt::Key_Return, [this] { return abouts == 1; },
         [this] { abouts = 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(tabTo(c.button));
        EXPECT_TRUE(marked(*c.button));
        press(c.key);
        EXPECT_TRUE(c.pressed());
        c.undo();
    }
}

// The refresh button is off while the look it started runs (it looks off,
// and no click or key looks again), and keeps the keyboard's focus and its
// mark all the while, so the person finds the focus where they left it;
// Return presses it again once the look is over. (The focus went on to the
// list, which had no row yet: no mark anywhere, and a second Return did
// nothing.)
TEST_F(MainViewKeysTest, TheRefreshButtonKeepsItsFocusWhileItsLookRuns)
{
    FluentButton& refresh = *view->refreshButton();
    ASSERT_TRUE(tabTo(&refresh));
    for (int look = 0; look < 2; ++look) {
        SCOPED_TRACE(look);
        press(Qt::Key_Return);
        ASSERT_TRUE(model->directory().looking().get()) << "Return looked again";
        const int looks = f.discovery->refreshes;
        EXPECT_FALSE(refresh.state().enabled) << "it looks on";
        EXPECT_EQ(QApplication::focusWidget(), &refresh) << "the focus is on " << focusName();
        EXPECT_TRUE(marked(refresh));
        // Keys while it is off go on around it.
        press(Qt::Key_Return);
        press(Qt::Key_Space);
        EXPECT_EQ(QApplication::focusWidget(), &refresh) << "the focus is on " << focusName();
        QTest::mouseClick(&refresh, Qt::LeftButton);
        EXPECT_EQ(f.discovery->refreshes, looks) << "a press while it was off looked again";
        EXPECT_EQ(QApplication::focusWidget(), &refresh) << "the focus is on " << focusName();
        EXPECT_TRUE(marked(refresh));
        f.executor->advance(3);
        f.settle();
        QApplication::processEvents();
        ASSERT_FALSE(model->directory().looking().get());
        EXPECT_TRUE(refresh.state().enabled);
        EXPECT_EQ(QApplication::focusWidget(), &refresh) << "the focus is on " << focusName();
        EXPECT_TRUE(marked(refresh));
    }
    // Tab goes on from it.
    press(Qt::Key_Return);
    press(Qt::Key_Tab);
    EXPECT_NE(QApplication::focusWidget(), &refresh);
    f.executor->advance(3);
    f.settle();
}

// Assistive tools read the refresh button as unavailable while its look
// runs, with no press to make, and as a button to press again after it; it
// keeps the focus all the while. (It read as available, and a screen
// reader's press went through Qt's click of a button that could do
// nothing.)
TEST_F(MainViewKeysTest, AssistiveToolsReadTheRefreshButtonAsUnavailableWhileItsLookRuns)
{
    FluentButton& refresh = *view->refreshButton();
    ASSERT_TRUE(tabTo(&refresh));
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&refresh);
    ASSERT_NE(accessible, nullptr);
    ASSERT_NE(accessible->actionInterface(), nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Button);
    EXPECT_EQ(accessible->text(QAccessible::Name), refresh.accessibleName());
    const QString pressing = QAccessibleActionInterface::pressAction();
    for (int look = 0; look < 2; ++look) {
        SCOPED_TRACE(look);
        EXPECT_FALSE(accessible->state().disabled);
        EXPECT_TRUE(accessible->actionInterface()->actionNames().contains(pressing));
        press(Qt::Key_Return);
        ASSERT_TRUE(model->directory().looking().get());
        const int looks = f.discovery->refreshes;

        const QAccessible::State during = accessible->state();
        EXPECT_TRUE(during.disabled) << "read as available during the look";
        EXPECT_TRUE(during.focusable);
        EXPECT_TRUE(during.focused);
        EXPECT_FALSE(accessible->actionInterface()->actionNames().contains(pressing));
        QSignalSpy clicked(&refresh, &QPushButton::clicked);
        accessible->actionInterface()->doAction(pressing);
        // Qt's press holds the button down until its click.
        EXPECT_FALSE(refresh.isDown()) << "an assistive tool's press went through";
        QApplication::processEvents();
        EXPECT_EQ(clicked.count(), 0);
        EXPECT_EQ(f.discovery->refreshes, looks);
        EXPECT_EQ(QApplication::focusWidget(), &refresh) << "the focus is on " << focusName();

        f.executor->advance(3);
        f.settle();
        QApplication::processEvents();
        ASSERT_FALSE(model->directory().looking().get());
    }
    // Once the look is over a press looks again.
    accessible->actionInterface()->doAction(pressing);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return model->directory().looking().get(); }, test::kWaitBudgetMs));
    f.executor->advance(3);
    f.settle();
}

// While its look runs the refresh button holds the focus as any control
// does: asked to pass it on, as Qt asks a control that hides, it passes it
// to the next control. (It answered that it had and kept it: the focus
// stayed on a hidden button, where no key reached anything.)
TEST_F(MainViewKeysTest, TheRefreshButtonPassesItsFocusOnWhenItHidesWhileItsLookRuns)
{
    FluentButton& refresh = *view->refreshButton();
    ASSERT_TRUE(tabTo(&refresh));
    press(Qt::Key_Return);
    ASSERT_TRUE(model->directory().looking().get());
    refresh.hide();
    QApplication::processEvents();
    QWidget* focus = QApplication::focusWidget();
    EXPECT_NE(focus, &refresh);
    EXPECT_TRUE(focus != nullptr && focus->isVisible()) << "the focus is on " << focusName();
    refresh.show();
    f.executor->advance(3);
    f.settle();
}

// (After a connection started from Connect, the focus went on to "Connect
// to address…" and showed no mark when the window came back.)
TEST_F(MainViewKeysTest, TheFocusStaysWithConnectAndCancelAndShowsWhenTheWindowComesBack)
{
    publish(2);
    QWidget other;
    other.resize(200, 100);
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) {
        SCOPED_TRACE(key == Qt::Key_Return ? "Return" : "Space");
        ASSERT_TRUE(tabTo(view->connectButton()));
        press(key);
        ASSERT_EQ(connectingTo(), "A");
        // Cancel takes Connect's place, and its focus.
        EXPECT_EQ(QApplication::focusWidget(), view->cancelButton())
            << "the focus is on " << focusName();
        EXPECT_TRUE(marked(*view->cancelButton()));

        // The viewer comes up, the connection ends, and the viewer goes.
        other.show();
        other.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
        endConnecting();
        other.hide();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        EXPECT_EQ(QApplication::focusWidget(), view->connectButton())
            << "the focus is on " << focusName();
        EXPECT_TRUE(marked(*view->connectButton()));
    }

    // A held Return presses Connect once: the repeats do not press the
    // Cancel that takes its place.
    ASSERT_TRUE(tabTo(view->connectButton()));
    press(Qt::Key_Return);
    ASSERT_EQ(connectingTo(), "A");
    ASSERT_EQ(QApplication::focusWidget(), view->cancelButton());
    QSignalSpy cancelled(view->cancelButton(), &QPushButton::clicked);
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString("\r"), true);
    QApplication::sendEvent(view->cancelButton(), &repeat);
    QApplication::processEvents();
    EXPECT_EQ(cancelled.count(), 0);
    endConnecting();
}

// (After Ctrl+Shift+K, an address and Return, the focus went back to the
// list, where Return only said "Already connecting to 10.77.0.9… (finish or
// cancel that first)", and the attempt ran on to its alert.) Cancel shows
// its mark however it got the focus, as the list's row and a dialog's
// button do. (It showed none after the address dialog, the list's Return or
// the row's menu: the program, not Tab, had moved the focus there.)
TEST_F(MainViewKeysTest, CancelTakesTheFocusHoweverTheAttemptBeganSoReturnCancelsIt)
{
    publish(2);
    // An attempt left to end by itself fails with an alert.
    f.signInResult = []() -> kit::ViewerSession { throw kit::TollivaneError::timeout(); };
    const auto backInTheWindow = [this] {
        // As a window manager does once the dialog has gone.
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitFor([this] { return QApplication::activeWindow() == &window; },
                                    test::kWaitBudgetMs));
    };
    struct Case
    {
        const char* name;
        std::function<void()> begin;
        // Where the focus goes back to: the list, or Connect.
        bool toList = true;
    };
    const Case cases[] = {
        {"Connect to address, Return in its field",
         [&] {
             presenter->beginAddress();
             auto* dialog = static_cast<AddressDialog*>(presenter->addressDialog());
             ASSERT_NE(dialog, nullptr);
             ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
             dialog->field()->setText(QStringLiteral("10.77.0.9"));
             QTest::keyClick(dialog->field(), Qt::Key_Return);
             QApplication::processEvents();
             backInTheWindow();
         }},
        {"the list's Return", [&] { press(Qt::Key_Return); }},
        {"a row's menu",
         [&] {
             QMenu* menu = view->list()->makeMenu(view->list()->rows().front());
             const QString connect = QString::fromUtf8(RowMenu::label(RowMenu::Entry::connect));
             for (QAction* action : menu->actions()) {
                 if (action->text() == connect) {
                     action->trigger();
                 }
             }
             delete menu;
             QApplication::processEvents();
         }},
        {"a click on Connect",
         [&] {
             QTest::mouseClick(view->connectButton(), Qt::LeftButton);
             QApplication::processEvents();
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view->list()->takeKeyboardFocus();
        ASSERT_EQ(QApplication::focusWidget(), view->list()->rowsArea());
        c.begin();
        ASSERT_TRUE(connectingTo().has_value());
        EXPECT_EQ(QApplication::focusWidget(), view->cancelButton())
            << "the focus is on " << focusName();
        EXPECT_TRUE(marked(*view->cancelButton()));

        press(Qt::Key_Return);
        EXPECT_EQ(connectingTo(), std::nullopt);
        EXPECT_EQ(model->connection().busyNote().get(), std::nullopt);
        // The attempt's end comes, and nothing is said of it.
        f.settle();
        QApplication::processEvents();
        EXPECT_EQ(model->connection().alert().get(), std::nullopt);
        // The focus is back where the person was, with its mark.
        if (c.toList) {
            EXPECT_EQ(QApplication::focusWidget(), view->list()->rowsArea())
                << "the focus is on " << focusName();
            EXPECT_TRUE(rowMarked(0));
        } else {
            EXPECT_EQ(QApplication::focusWidget(), view->connectButton())
                << "the focus is on " << focusName();
            EXPECT_TRUE(marked(*view->connectButton()));
        }
    }
}

}  // namespace
}  // namespace app
