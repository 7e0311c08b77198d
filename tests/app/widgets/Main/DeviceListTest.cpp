#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "app/Main/DeviceList.hpp"
#include "app/Theme/Appearance.hpp"
#include "app/Theme/HintSwitch.hpp"
#include "app/core/Theme/Theme.hpp"

#include "tests/app/core/Main/MainModelFixture.hpp"
#include "tests/app/widgets/PixelProbe.hpp"
#include "tests/support/Clipboard/FakePasteboard.hpp"

namespace app {
namespace {

using test::idOf;
using test::near;

TEST(DeviceListColumns, SharesTheWidthByWeight)
{
    struct Case
    {
        double width;
        std::array<double, 4> widths;
    };
    const Case cases[] = {
        {634, {170, 130, 80, 220}},
        {34, {0, 0, 0, 0}},
        {30, {0, 0, 0, 0}},
        {std::numeric_limits<double>::quiet_NaN(), {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const auto widths = DeviceList::columnWidths(c.width);
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_NEAR(widths[i], c.widths[i], 1e-9) << c.width << " column " << i;
        }
    }
}

struct DeviceListTest : ::testing::Test
{
    DeviceListTest()
    {
        Appearance::apply(false);
        model = f.make();
        model->start();
        list = std::make_unique<DeviceList>(model, pasteboard);
        list->resize(634, 300);
        list->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(list.get()));
    }

    void publish(int count)
    {
        std::vector<kit::Peer> peers;
        for (int i = 0; i < count; ++i) {
            peers.push_back(test::peer(static_cast<char>('a' + i), std::string(1, 'A' + i)));
        }
        f.discovery->publish(peers);
    }

    QPoint centreOf(int index) const { return list->rowRect(index).center(); }
    QWidget* viewport() const { return list->rowsArea()->viewport(); }

    test::ModelFixture f;
    std::shared_ptr<MainModel> model;
    std::shared_ptr<kit::test::FakePasteboard> pasteboard =
        std::make_shared<kit::test::FakePasteboard>();
    std::unique_ptr<DeviceList> list;
};

TEST_F(DeviceListTest, ShowsTheEmptyTextUntilRowsArrive)
{
    EXPECT_TRUE(list->emptyLabel()->isVisible());
    EXPECT_EQ(list->emptyLabel()->text().toStdString(), model->emptyText());
    EXPECT_EQ(list->emptyLabel()->textFormat(), Qt::PlainText);
    publish(2);
    EXPECT_FALSE(list->emptyLabel()->isVisible());
    ASSERT_EQ(list->rows().size(), 2U);
    EXPECT_EQ(list->rowRect(1), QRect(0, 43, viewport()->width(), 43));
}

TEST_F(DeviceListTest, TheEmptyTextWrapsInsideItsPadding)
{
    // The longest line of the empty text is wider than the list less its
    // padding: it wraps instead of running to the card's edges.
    QApplication::processEvents();
    const QImage picture = viewport()->grab().toImage();
    const QColor background = picture.pixelColor(1, 1);
    int left = picture.width();
    int right = -1;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            if (picture.pixelColor(x, y) != background) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    ASSERT_GE(right, 0) << "no text drawn";
    EXPECT_GE(left, DeviceList::kEmptyPadding);
    EXPECT_LT(right, picture.width() - DeviceList::kEmptyPadding);
}

TEST_F(DeviceListTest, ClicksAndKeysDriveTheModel)
{
    publish(3);
    model->selection().set(std::nullopt);
    // Keys with nothing selected: F2 does nothing.
    list->rowsArea()->setFocus();
    QTest::keyClick(list->rowsArea(), Qt::Key_F2);
    EXPECT_FALSE(model->renaming().get());

    QTest::mouseClick(viewport(), Qt::LeftButton, {}, centreOf(1));
    EXPECT_EQ(model->selection().get(), idOf('b'));
    EXPECT_TRUE(list->rowsArea()->hasFocus());
    QTest::keyClick(list->rowsArea(), Qt::Key_Down);
    EXPECT_EQ(model->selection().get(), idOf('c'));
    QTest::keyClick(list->rowsArea(), Qt::Key_Up);
    QTest::keyClick(list->rowsArea(), Qt::Key_Up);
    EXPECT_EQ(model->selection().get(), idOf('a'));
    QTest::keyClick(list->rowsArea(), Qt::Key_F2);
    ASSERT_TRUE(model->renaming().get());
    EXPECT_EQ(model->renaming().get()->id, idOf('a'));
    model->renaming().set(std::nullopt);

    QTest::keyClick(list->rowsArea(), Qt::Key_Return);
    EXPECT_EQ(model->connectingTo().get(), "A");
    model->cancelConnect();
    f.settle();

    QTest::mouseDClick(viewport(), Qt::LeftButton, {}, centreOf(2));
    EXPECT_EQ(model->selection().get(), idOf('c'));
    EXPECT_EQ(model->connectingTo().get(), "C");
    model->cancelConnect();
    f.settle();
}

TEST_F(DeviceListTest, SelectedAndHoveredRowsAreShaded)
{
    for (const bool dark : {false, true}) {
        Appearance::apply(dark);
        QApplication::processEvents();
        const Palette palette{dark};
        publish(3);
        model->selection().set(idOf('a'));
        QTest::mouseMove(viewport(), centreOf(1));
        EXPECT_EQ(list->hover(), idOf('b'));
        const QImage picture = viewport()->grab().toImage();
        const int x = viewport()->width() - 3;
        EXPECT_TRUE(
            near(picture.pixelColor(x, 2), palette.surface().mixedToward(theme::kAccent, 0.6)));
        EXPECT_TRUE(
            near(picture.pixelColor(x, 45), palette.surface().mixedToward(palette.text(), 0.1)));
        EXPECT_TRUE(near(picture.pixelColor(x, 88), palette.surface()));
        QTest::mouseMove(viewport(), QPoint(x, 250));
        EXPECT_FALSE(list->hover());
    }
}

TEST_F(DeviceListTest, MovingTheSelectionScrollsOnlyAsFarAsNeeded)
{
    publish(20);
    QApplication::processEvents();
    QScrollBar& bar = *list->rowsArea()->verticalScrollBar();
    // The scroll bar takes its room from the rows and the header alike.
    EXPECT_LT(viewport()->width(), list->width());
    model->selection().set(idOf('a' + 19));
    EXPECT_EQ(bar.value(), 20 * 43 - viewport()->height());
    const int bottom = bar.value();
    model->selection().set(idOf('a' + 18));
    EXPECT_EQ(bar.value(), bottom);
    model->selection().set(idOf('a'));
    EXPECT_EQ(bar.value(), 0);
    // A selection that names no row scrolls nowhere.
    model->selection().set(idOf('z'));
    EXPECT_EQ(bar.value(), 0);
}

TEST_F(DeviceListTest, CellsShowTheirWholeTextLiterallyEvenWithHintsOff)
{
    HintSwitch::install(false);
    kit::Peer odd = test::peer('a', "<img src=x> " + std::string(60, 'n'));
    f.discovery->publish({odd});
    QHelpEvent help(QEvent::ToolTip, QPoint(60, 20), viewport()->mapToGlobal(QPoint(60, 20)));
    QApplication::sendEvent(viewport(), &help);
    EXPECT_TRUE(QToolTip::isVisible());
    QTextDocument shown;
    shown.setHtml(QToolTip::text());
    EXPECT_EQ(shown.toPlainText().toStdString(), odd.name);
    QToolTip::hideText();
    HintSwitch::install(true);
}

TEST_F(DeviceListTest, TheMenuRunsItsEntryForTheRow)
{
    publish(1);
    std::unique_ptr<QMenu> menu(list->makeMenu(list->rows().front()));
    QStringList titles;
    QAction* copy = nullptr;
    for (QAction* action : menu->actions()) {
        titles << action->text();
        if (action->text() == "Copy address") {
            copy = action;
        }
    }
    EXPECT_EQ(titles, (QStringList{"Connect", "Rename…", "Pin to top", "Copy address"}));
    ASSERT_NE(copy, nullptr);
    copy->trigger();
    EXPECT_EQ(pasteboard->text(), "192.168.1.20");
}

TEST_F(DeviceListTest, TheMenuKeyOpensTheSelectedRowsMenu)
{
    publish(3);
    model->selection().set(idOf('c'));
    list->rowsArea()->setFocus();
    // The keyboard's context-menu event carries no point of the row's; the
    // selected row is the one meant.
    QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(0, 0),
                          list->rowsArea()->mapToGlobal(QPoint(0, 0)));
    QApplication::sendEvent(list->rowsArea(), &key);
    QMenu* menu = nullptr;
    for (QMenu* candidate : list->findChildren<QMenu*>()) {
        menu = candidate->isVisible() ? candidate : menu;
    }
    ASSERT_NE(menu, nullptr);
    EXPECT_LT(menu->geometry().top(), viewport()->mapToGlobal(list->rowRect(2).bottomLeft()).y());
    EXPECT_GT(menu->geometry().top(), viewport()->mapToGlobal(list->rowRect(2).topLeft()).y());
    for (QAction* action : menu->actions()) {
        if (action->text() == "Pin to top") {
            action->trigger();
        }
    }
    menu->close();
    EXPECT_EQ(f.store->settings().favourites, std::vector<std::string>{idOf('c')});

    // Nothing selected: no menu.
    model->selection().set(std::nullopt);
    QApplication::sendEvent(list->rowsArea(), &key);
    for (QMenu* candidate : list->findChildren<QMenu*>()) {
        EXPECT_FALSE(candidate->isVisible());
    }
}

TEST(DeviceListAccessibility, NamesARowByItsNonEmptyTexts)
{
    struct Case
    {
        DeviceRow row;
        std::string label;
    };
    const auto row = [](std::string name, std::string address, std::string user, std::string access,
                        bool favourite) {
        DeviceRow r;
        r.name = std::move(name);
        r.address = std::move(address);
        r.user = std::move(user);
        r.access = std::move(access);
        r.favourite = favourite;
        return r;
    };
    const Case cases[] = {
        {row("Den", "10.0.0.7", "ann", "Password", false), "Den, 10.0.0.7, ann, Password"},
        {row("Den", "10.0.0.7", "", "", false), "Den, 10.0.0.7"},
        {row("Den", "10.0.0.7", "", "", true), "Den, 10.0.0.7, pinned"},
        {row("Attic", "", "", "Off or asleep", true), "Attic, Off or asleep, pinned"},
        {row("<b>x</b>", "", "", "", false), "<b>x</b>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DeviceList::accessibleLabel(c.row), c.label);
    }
}

TEST_F(DeviceListTest, EachRowIsOneAccessibleButtonThatConnects)
{
    publish(2);
    f.store->setFavourite(true, idOf('b'), false);
    model->version().set(model->version().get() + 1);
    model->selection().set(idOf('a'));
    QAccessibleInterface* rows = QAccessible::queryAccessibleInterface(viewport());
    ASSERT_NE(rows, nullptr);
    ASSERT_EQ(rows->childCount(), 2);
    // The favourite comes first.
    QAccessibleInterface* pinned = rows->child(0);
    QAccessibleInterface* plain = rows->child(1);
    EXPECT_EQ(pinned->role(), QAccessible::Button);
    EXPECT_EQ(pinned->childCount(), 0);
    EXPECT_EQ(pinned->text(QAccessible::Name),
              "B, 192.168.1.20, ann, Password or approval, pinned");
    EXPECT_EQ(plain->text(QAccessible::Name), "A, 192.168.1.20, ann, Password or approval");
    EXPECT_FALSE(pinned->state().selected);
    EXPECT_TRUE(plain->state().selected);
    EXPECT_EQ(rows->indexOfChild(plain), 1);
    EXPECT_EQ(rows->child(1), plain);
    EXPECT_EQ(rows->childAt(viewport()->mapToGlobal(centreOf(1)).x(),
                            viewport()->mapToGlobal(centreOf(1)).y()),
              plain);
    EXPECT_EQ(pinned->rect(),
              QRect(viewport()->mapToGlobal(QPoint(0, 0)), QSize(viewport()->width(), 43)));

    // The default action is a double click: select, then connect.
    ASSERT_NE(pinned->actionInterface(), nullptr);
    pinned->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(model->selection().get(), idOf('b'));
    EXPECT_EQ(model->connectingTo().get(), "B");
    model->cancelConnect();
    f.settle();

    // A row that goes takes its element with it.
    f.discovery->publish({test::peer('b', "B")});
    EXPECT_EQ(rows->childCount(), 1);
    EXPECT_EQ(rows->child(0)->text(QAccessible::Name),
              "B, 192.168.1.20, ann, Password or approval, pinned");

    // An element keeps its row's place as the rows move; one that is not a
    // row of this list has none.
    f.store->setFavourite(false, idOf('b'), false);
    publish(2);
    ASSERT_EQ(list->rows().size(), 2U);
    ASSERT_EQ(list->rows()[1].id, idOf('b'));
    EXPECT_EQ(rows->indexOfChild(pinned), 1);
    EXPECT_EQ(rows->child(1), pinned);
    DeviceList other(model, pasteboard);
    QAccessibleInterface* otherRows =
        QAccessible::queryAccessibleInterface(other.rowsArea()->viewport());
    ASSERT_NE(otherRows, nullptr);
    const QAccessibleInterface* strangers[] = {
        otherRows->child(1), QAccessible::queryAccessibleInterface(list->emptyLabel()), rows,
        nullptr};
    for (const QAccessibleInterface* stranger : strangers) {
        EXPECT_EQ(rows->indexOfChild(stranger), -1) << stranger;
    }
}

}  // namespace
}  // namespace app
