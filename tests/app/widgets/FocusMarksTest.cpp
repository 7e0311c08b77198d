// Every control that marks the keyboard's focus follows one rule, whatever
// the control: the focus Tab or the program gives it is marked, a click's is
// not, and a focus that only comes back (from the menu bar, a pop-up menu,
// or with its window) keeps the mark, or its lack of one, it had.

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <QVBoxLayout>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/Main/DeviceList.hpp"
#include "app/Main/TextLink.hpp"
#include "app/Theme/Appearance.hpp"
#include "app/Theme/FluentButton.hpp"
#include "app/Theme/FluentCheckbox.hpp"
#include "app/Theme/FocusScrollArea.hpp"
#include "app/core/Main/MainModel.hpp"

#include "tests/app/core/Main/MainModelFixture.hpp"
#include "tests/app/widgets/PixelProbe.hpp"
#include "tests/support/Clipboard/FakePasteboard.hpp"

namespace app {
namespace {

using test::idOf;

// A window as the program's main window has it: a menu bar with a File
// menu, the control under test and another control the focus can go to;
// and a second window to go to and come back from.
struct FocusMarksTest : ::testing::Test
{
    FocusMarksTest()
    {
        Appearance::apply(false);
        model = f.make();
        model->start();
        auto* layout = new QVBoxLayout(&window);
        bar = new QMenuBar(&window);
        layout->setMenuBar(bar);
        QMenu* file = bar->addMenu(QStringLiteral("&File"));
        file->addAction(QStringLiteral("Settings"));
        other = new QPushButton(QStringLiteral("Other"), &window);
        layout->addWidget(other);
        window.resize(640, 400);
        window.show();
        elsewhere.resize(200, 100);
    }
    ~FocusMarksTest() override { Appearance::apply(std::nullopt); }

    void activate(QWidget& w)
    {
        w.show();
        w.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
        QApplication::processEvents();
    }

    // The person opens the File menu with Alt+F and leaves it with Escape,
    // Escape: the first closes the menu, the second leaves the menu bar.
    void throughTheMenuBar()
    {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::AltModifier);
        QWidget* menu = QApplication::activePopupWidget();
        ASSERT_NE(menu, nullptr) << "Alt+F opened no menu";
        // The window system's news of the menu (its activation, which Qt
        // ignores while a menu is open) comes while it is open.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
        QTest::keyClick(menu, Qt::Key_Escape);
        QApplication::processEvents();
        if (QApplication::focusWidget() == bar) {
            QTest::keyClick(bar, Qt::Key_Escape);
        }
        QApplication::processEvents();
    }

    // A pop-up menu (a row's menu, a picker's list) opens and Escape closes
    // it.
    void throughAPopUp()
    {
        QMenu menu(&window);
        menu.addAction(QStringLiteral("Copy"));
        menu.popup(window.mapToGlobal(QPoint(20, 20)));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
        QTest::keyClick(&menu, Qt::Key_Escape);
        QApplication::processEvents();
    }

    // The person goes to another window and comes back.
    void awayAndBack()
    {
        activate(elsewhere);
        elsewhere.hide();
        activate(window);
    }

    // The focus goes to the other control, then comes to `control` for
    // `reason`.
    void focusFrom(QWidget& control, Qt::FocusReason reason)
    {
        other->setFocus(Qt::TabFocusReason);
        control.setFocus(reason);
        QApplication::processEvents();
    }

    test::ModelFixture f;
    std::shared_ptr<MainModel> model;
    QWidget window;
    QWidget elsewhere;
    QMenuBar* bar = nullptr;
    QPushButton* other = nullptr;
};

// A control, made in the window's layout: what the layout holds, what takes
// the focus in it, and what draws its mark. It shows its mark when its
// picture differs from the one it had before it first took the focus (only
// the mark follows the focus in these controls), or, with `marked`, when
// that says so.
struct Control
{
    QWidget* made = nullptr;
    QWidget* focus = nullptr;
    QWidget* drawn = nullptr;
    std::function<bool()> marked;
};

TEST_F(FocusMarksTest, EveryControlKeepsItsMarkWhenTheFocusComesBack)
{
    const struct
    {
        const char* name;
        std::function<Control(FocusMarksTest&)> make;
    } controls[] = {
        {"button",
         [](FocusMarksTest& t) {
             auto* button = new FluentButton(QStringLiteral("Look again"), &t.window);
             t.window.layout()->addWidget(button);
             return Control{button, button, button, {}};
         }},
        {"checkbox",
         [](FocusMarksTest& t) {
             auto* box = new FluentCheckbox(QStringLiteral("Send shortcuts"), &t.window);
             t.window.layout()->addWidget(box);
             return Control{box, box, box, {}};
         }},
        {"scrolled page",
         [](FocusMarksTest& t) {
             auto* area = new FocusScrollArea(&t.window);
             area->setWidget(new QLabel(QStringLiteral("A note to read")));
             t.window.layout()->addWidget(area);
             return Control{area, area, nullptr, [area] { return area->marked(); }};
         }},
        {"link",
         [](FocusMarksTest& t) {
             auto* link = new TextLink(QStringLiteral("tollivane.example"),
                                       QStringLiteral("https://tollivane.example"), &t.window);
             t.window.layout()->addWidget(link);
             return Control{link, link, link, {}};
         }},
        {"computer list",
         [](FocusMarksTest& t) {
             t.f.discovery->publish({test::peer('a', "A"), test::peer('b', "B")});
             auto* list = new DeviceList(
                 t.model, [](const DeviceRow&) {}, std::make_shared<kit::test::FakePasteboard>(),
                 &t.window);
             t.window.layout()->addWidget(list);
             list->select(idOf('a'));
             return Control{list, list->rowsArea(), list->rowsArea()->viewport(), {}};
         }},
    };
    const struct
    {
        const char* what;
        std::function<void(FocusMarksTest&, QWidget&)> step;
        bool marked;
    } steps[] = {
        {"Tab", [](FocusMarksTest& t, QWidget& c) { t.focusFrom(c, Qt::TabFocusReason); }, true},
        {"back from the menu bar", [](FocusMarksTest& t, QWidget&) { t.throughTheMenuBar(); },
         true},
        {"back from a pop-up menu", [](FocusMarksTest& t, QWidget&) { t.throughAPopUp(); }, true},
        {"back with its window", [](FocusMarksTest& t, QWidget&) { t.awayAndBack(); }, true},
        {"a click", [](FocusMarksTest& t, QWidget& c) { t.focusFrom(c, Qt::MouseFocusReason); },
         false},
        {"back from the menu bar after a click",
         [](FocusMarksTest& t, QWidget&) { t.throughTheMenuBar(); }, false},
        {"back from a pop-up menu after a click",
         [](FocusMarksTest& t, QWidget&) { t.throughAPopUp(); }, false},
        {"back with its window after a click", [](FocusMarksTest& t, QWidget&) { t.awayAndBack(); },
         false},
        {"the program's move",
         [](FocusMarksTest& t, QWidget& c) { t.focusFrom(c, Qt::OtherFocusReason); }, true},
    };
    for (const auto& c : controls) {
        SCOPED_TRACE(c.name);
        activate(window);
        Control control = c.make(*this);
        control.made->show();
        QApplication::processEvents();
        if (!control.marked) {
            control.marked = [focus = control.focus, drawn = control.drawn,
                              unmarked = control.drawn->grab().toImage()] {
                return focus->hasFocus() && drawn->grab().toImage() != unmarked;
            };
        }
        ASSERT_FALSE(control.marked());
        for (const auto& s : steps) {
            SCOPED_TRACE(s.what);
            s.step(*this, *control.focus);
            ASSERT_EQ(QApplication::focusWidget(), control.focus);
            EXPECT_EQ(control.marked(), s.marked);
        }
        other->setFocus(Qt::TabFocusReason);
        delete control.made;
    }
}

// A scrolled page that goes while it has the focus (a dialog's page closed
// from the keyboard) hands the focus on without looking at itself: the
// focus moves out of it as Qt takes it apart, when it is no longer whole.
TEST_F(FocusMarksTest, AScrolledPageThatGoesWithTheFocusInItLeavesCleanly)
{
    activate(window);
    for (const bool inside : {false, true}) {
        SCOPED_TRACE(inside ? "a control inside has it" : "the page has it");
        auto* area = new FocusScrollArea(&window);
        auto* button = new QPushButton(QStringLiteral("Inside"));
        area->setWidget(button);
        window.layout()->addWidget(area);
        area->show();
        QApplication::processEvents();
        QWidget* focused = inside ? static_cast<QWidget*>(button) : area;
        focused->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        ASSERT_EQ(QApplication::focusWidget(), focused);
        delete area;
        QApplication::processEvents();
        EXPECT_NE(QApplication::focusWidget(), focused);
        other->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        EXPECT_EQ(QApplication::focusWidget(), other);
    }
}

}  // namespace
}  // namespace app
