#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "app/Main/DeviceList.hpp"
#include "app/Main/DeviceTableModel.hpp"
#include "app/Theme/Appearance.hpp"
#include "app/Theme/HintSwitch.hpp"
#include "app/core/Theme/ControlColors.hpp"
#include "app/core/Theme/Theme.hpp"

#include "tests/app/core/Main/MainModelFixture.hpp"
#include "tests/app/widgets/PixelProbe.hpp"
#include "tests/app/widgets/ScaledChild.hpp"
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
        list = std::make_unique<DeviceList>(
            model, [this](const DeviceRow& row) { renamed.push_back(row.id); }, pasteboard);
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

    // Asks for the row menu as the Menu key does: with no point of a row.
    void pressMenuKey() const
    {
        QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(0, 0),
                              list->rowsArea()->mapToGlobal(QPoint(0, 0)));
        QApplication::sendEvent(list->rowsArea(), &key);
    }
    // The row menu on show; null when none is.
    QMenu* openMenu() const
    {
        QMenu* menu = nullptr;
        for (QMenu* candidate : list->findChildren<QMenu*>()) {
            menu = candidate->isVisible() ? candidate : menu;
        }
        return menu;
    }
    // The menu opens on the view's row `index`.
    void expectOnRow(const QMenu& menu, int index) const
    {
        const QRect row = list->rowRect(index);
        EXPECT_GT(menu.geometry().top(), viewport()->mapToGlobal(row.topLeft()).y());
        EXPECT_LT(menu.geometry().top(), viewport()->mapToGlobal(row.bottomLeft()).y());
    }

    // F2 and Return act on the selected computer `selected` (named by its
    // letter in capitals), and a double click on the view's row `doubled`
    // selects and connects to computer `doubledId`.
    void expectSelectedRowActs(char selected, int doubled, char doubledId)
    {
        QTest::keyClick(list->rowsArea(), Qt::Key_F2);
        EXPECT_EQ(renamed, std::vector<std::string>{idOf(selected)});
        renamed.clear();
        QTest::keyClick(list->rowsArea(), Qt::Key_Return);
        EXPECT_EQ(model->connection().connectingTo().get(),
                  std::string(1, static_cast<char>(selected - 32)));
        model->connection().cancelConnect();
        f.settle();

        QTest::mouseDClick(viewport(), Qt::LeftButton, {}, centreOf(doubled));
        EXPECT_EQ(model->directory().selection().get(), idOf(doubledId));
        EXPECT_EQ(model->connection().connectingTo().get(),
                  std::string(1, static_cast<char>(doubledId - 32)));
        model->connection().cancelConnect();
        f.settle();
    }
    QWidget* viewport() const { return list->rowsArea()->viewport(); }

    test::ModelFixture f;
    std::shared_ptr<MainModel> model;
    // The computers whose rename dialog the list asked for.
    std::vector<std::string> renamed;
    std::shared_ptr<kit::test::FakePasteboard> pasteboard =
        std::make_shared<kit::test::FakePasteboard>();
    std::unique_ptr<DeviceList> list;
};

TEST_F(DeviceListTest, ShowsTheEmptyTextUntilRowsArrive)
{
    EXPECT_TRUE(list->emptyLabel()->isVisible());
    EXPECT_EQ(list->emptyLabel()->text().toStdString(), model->directory().emptyText());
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
    list->select(std::nullopt);
    // Keys with nothing selected: F2 does nothing.
    list->rowsArea()->setFocus();
    QTest::keyClick(list->rowsArea(), Qt::Key_F2);
    EXPECT_TRUE(renamed.empty());

    QTest::mouseClick(viewport(), Qt::LeftButton, {}, centreOf(1));
    EXPECT_EQ(model->directory().selection().get(), idOf('b'));
    EXPECT_TRUE(list->rowsArea()->hasFocus());
    QTest::keyClick(list->rowsArea(), Qt::Key_Down);
    EXPECT_EQ(model->directory().selection().get(), idOf('c'));
    QTest::keyClick(list->rowsArea(), Qt::Key_Up);
    QTest::keyClick(list->rowsArea(), Qt::Key_Up);
    EXPECT_EQ(model->directory().selection().get(), idOf('a'));
    expectSelectedRowActs('a', 2, 'c');
}

TEST_F(DeviceListTest, SelectedAndHoveredRowsAreShaded)
{
    // QTest's double click on a widget leaves its button down for the next
    // test: let it go below the rows, so that the moves here hover instead
    // of dragging a selection.
    QTest::mouseRelease(viewport(), Qt::LeftButton, {}, QPoint(5, 250));
    for (const bool dark : {false, true}) {
        Appearance::apply(dark);
        QApplication::processEvents();
        const Palette palette{dark};
        publish(3);
        list->select(idOf('a'));
        QTest::mouseMove(viewport(), centreOf(1));
        const QImage picture = viewport()->grab().toImage();
        const int x = viewport()->width() - 3;
        EXPECT_TRUE(
            near(picture.pixelColor(x, 2), palette.surface().mixedToward(theme::kAccent, 0.6)));
        EXPECT_TRUE(
            near(picture.pixelColor(x, 45), palette.surface().mixedToward(palette.text(), 0.1)));
        EXPECT_TRUE(near(picture.pixelColor(x, 88), palette.surface()));
        QTest::mouseMove(viewport(), QPoint(x, 250));
        EXPECT_TRUE(near(viewport()->grab().toImage().pixelColor(x, 45), palette.surface()));
    }
}

// A keyboard user sees where they are: while the list has the keyboard
// focus a mark in the text colour runs around the current row, selected or
// not, and goes with the focus. (There was none.)
TEST_F(DeviceListTest, TheCurrentRowShowsTheKeyboardFocus)
{
    QTest::mouseRelease(viewport(), Qt::LeftButton, {}, QPoint(5, 250));
    list->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(list.get()));
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        Appearance::apply(dark);
        QApplication::processEvents();
        const Palette palette{dark};
        publish(3);
        list->select(idOf('a'));
        list->rowsArea()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(list->rowsArea(), Qt::Key_Down);
        ASSERT_EQ(model->directory().selection().get(), idOf('b'));
        // The ring lies 2 px inside the row, on its left, right, top and
        // bottom; the row's own shade shows elsewhere.
        const QRect row = list->rowRect(1);
        const QRect other = list->rowRect(2);
        QImage picture = viewport()->grab().toImage();
        const RGB selected = palette.surface().mixedToward(theme::kAccent, 0.6);
        EXPECT_TRUE(near(picture.pixelColor(row.left() + 2, row.center().y()), palette.text()));
        EXPECT_TRUE(near(picture.pixelColor(row.right() - 2, row.center().y()), palette.text()));
        EXPECT_TRUE(near(picture.pixelColor(row.center().x(), row.top() + 2), palette.text()));
        EXPECT_TRUE(near(picture.pixelColor(row.center().x(), row.bottom() - 2), palette.text()));
        EXPECT_TRUE(near(picture.pixelColor(row.left() + 5, row.top() + 5), selected));
        EXPECT_TRUE(
            near(picture.pixelColor(other.left() + 2, other.center().y()), palette.surface()));

        // Without the focus, no mark.
        list->rowsArea()->clearFocus();
        QApplication::processEvents();
        picture = viewport()->grab().toImage();
        EXPECT_TRUE(near(picture.pixelColor(row.left() + 2, row.center().y()), selected));
    }
}

// With the keyboard in the list and no current row (the selected computer
// went away), the mark runs around the list itself, and Down or Up chooses
// the first or the last row. (The list kept the focus with no mark at all.)
TEST_F(DeviceListTest, WithNoCurrentRowTheListItselfShowsTheKeyboardFocus)
{
    list->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(list.get()));
    const Palette palette{false};
    publish(3);
    list->select(idOf('b'));
    list->takeKeyboardFocus();
    QApplication::processEvents();
    // The sides of the list, clear of the rows' own marks, and below the rows.
    const auto listMarked = [&] {
        const QImage picture = viewport()->grab().toImage();
        const QRect all(QPoint(), viewport()->size());
        const int y = all.height() - 20;
        return near(picture.pixelColor(2, y), palette.text()) &&
               near(picture.pixelColor(all.width() - 3, y), palette.text()) &&
               near(picture.pixelColor(all.center().x(), all.height() - 3), palette.text());
    };
    ASSERT_FALSE(listMarked()) << "a current row: the mark is on it";

    for (const Qt::Key key : {Qt::Key_Down, Qt::Key_Up}) {
        SCOPED_TRACE(key == Qt::Key_Down ? "Down" : "Up");
        publish(3);
        list->select(idOf('b'));
        f.discovery->publish({test::peer('a', "A"), test::peer('c', "C")});
        QApplication::processEvents();
        ASSERT_FALSE(model->directory().selection().get()) << "the selected computer went";
        ASSERT_EQ(QApplication::focusWidget(), list->rowsArea());
        ASSERT_FALSE(list->rowsArea()->currentIndex().isValid());
        EXPECT_TRUE(listMarked()) << "no mark with the focus in the list";

        QTest::keyClick(list->rowsArea(), key);
        EXPECT_EQ(model->directory().selection().get(), idOf(key == Qt::Key_Down ? 'a' : 'c'));
        EXPECT_FALSE(listMarked());
    }

    // Every computer gone, then one back: Down chooses it.
    publish(0);
    QApplication::processEvents();
    EXPECT_TRUE(listMarked()) << "no mark around the empty list";
    publish(1);
    QApplication::processEvents();
    EXPECT_TRUE(listMarked()) << "no mark with the focus in the list";
    QTest::keyClick(list->rowsArea(), Qt::Key_Down);
    EXPECT_EQ(model->directory().selection().get(), idOf('a'));
}

// At a fractional scale the selected row's shade runs unbroken from one cell
// into the next, whatever device pixel their edge falls in. (At scale 1.5
// lighter seams showed where the cells met: each fill was smoothed at its
// edges.)
TEST(DeviceListScaled, TheSelectedRowIsFilledEdgeToEdge)
{
    test::runScaled("DeviceListTest.DISABLED_TheSelectedRowIsFilledEdgeToEdgeAtScale1_5", "1.5");
}

TEST_F(DeviceListTest, DISABLED_TheSelectedRowIsFilledEdgeToEdgeAtScale1_5)
{
    if (!test::beginChild()) {
        return;
    }
    publish(3);
    list->select(idOf('a'));
    QTest::mouseMove(viewport(), QPoint(5, 250));
    const RGB selected = Palette{false}.surface().mixedToward(theme::kAccent, 0.6);
    // Widths whose columns meet inside a device pixel and on one's edge.
    for (const int width : {634, 635, 641, 653}) {
        SCOPED_TRACE(width);
        list->resize(width, 300);
        QApplication::processEvents();
        const QImage picture = viewport()->grab().toImage();
        const double scale = picture.devicePixelRatio();
        ASSERT_EQ(scale, 1.5);
        // A line of the row above its glyph and texts, across every cell.
        const QRect row = list->rowRect(0);
        const int y = static_cast<int>(std::lround((row.top() + 6) * scale));
        std::vector<int> seams;
        for (int x = 0; x < static_cast<int>((row.right() + 1) * scale); ++x) {
            if (!near(picture.pixelColor(x, y), selected)) {
                seams.push_back(x);
            }
        }
        EXPECT_EQ(seams, std::vector<int>{}) << "seams at these device columns";
    }
}

// The active glyph's blue vanished into the blue of a selected row (dark:
// #2676E6 on #115990): there it takes the row's text colour, faded while
// the computer is not active; unselected rows keep their glyph colours.
TEST_F(DeviceListTest, ASelectedRowsGlyphStandsOutFromTheSelection)
{
    QTest::mouseRelease(viewport(), Qt::LeftButton, {}, QPoint(5, 250));
    // Counts the pixels of the glyph column of view row `row` within two
    // steps of `colour`.
    const auto glyphPixels = [&](const QImage& picture, int row, const RGB& colour) {
        const QRect cell = list->rowRect(row);
        const QColor want = Appearance::color(colour);
        int count = 0;
        for (int y = cell.top(); y <= cell.bottom(); ++y) {
            for (int x = cell.left(); x < cell.left() + 34; ++x) {
                const QColor pixel = picture.pixelColor(x, y);
                count += std::abs(pixel.red() - want.red()) <= 2 &&
                         std::abs(pixel.green() - want.green()) <= 2 &&
                         std::abs(pixel.blue() - want.blue()) <= 2;
            }
        }
        return count;
    };
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        Appearance::apply(dark);
        QApplication::processEvents();
        const Palette palette{dark};
        publish(2);
        list->select(idOf('a'));
        QTest::mouseMove(viewport(), QPoint(5, 250));
        const QImage picture = viewport()->grab().toImage();
        const auto activeAt = [&](int row) {
            return list->rowsArea()
                ->model()
                ->index(row, 0)
                .data(DeviceTableModel::ActiveRole)
                .toBool();
        };
        const bool active = activeAt(0);
        const RGB selection = palette.surface().mixedToward(theme::kAccent, 0.6);
        const RGB ink =
            active ? palette.text() : selection.mixedToward(palette.text(), Palette::kFade);
        EXPECT_GT(glyphPixels(picture, 0, ink), 3) << "the selected row's glyph";
        EXPECT_EQ(glyphPixels(picture, 0, ControlColors::computerGlyph(active)), 0);
        EXPECT_GT(glyphPixels(picture, 1, ControlColors::computerGlyph(activeAt(1))), 3)
            << "the other row's glyph as it was";
    }
    Appearance::apply(false);
}

TEST_F(DeviceListTest, RowsPaintAndActAlikeThroughAProxyModel)
{
    // B is pinned, so first in the table; C takes no viewer.
    f.store->setFavourite(true, idOf('b'), false);
    kit::Peer closed = test::peer('c', "C");
    closed.acceptsIncoming = false;
    f.discovery->publish({test::peer('a', "A"), test::peer('b', "B"), closed});
    ASSERT_EQ(list->rows().size(), 3U);
    ASSERT_EQ(list->rows()[0].id, idOf('b'));
    ASSERT_EQ(list->rows()[2].id, idOf('c'));
    QApplication::processEvents();
    const auto rowPicture = [this](int index) {
        return viewport()->grab().toImage().copy(list->rowRect(index));
    };
    const QImage plainB = rowPicture(0);
    const QImage plainC = rowPicture(2);

    // Sorted by name the other way round, without A: C above B.
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(list->tableModel());
    proxy.setFilterRegularExpression(QStringLiteral("^[^A]"));
    proxy.sort(DeviceTableModel::computer, Qt::DescendingOrder);
    list->rowsArea()->setModel(&proxy);
    // A new model brings a new selection model, which holds nothing yet.
    EXPECT_FALSE(model->directory().selection().get());
    list->select(idOf('b'));
    QApplication::processEvents();
    ASSERT_EQ(proxy.rowCount(), 2);
    EXPECT_EQ(rowPicture(0), plainC);
    EXPECT_EQ(rowPicture(1), plainB);

    QTest::mouseClick(viewport(), Qt::LeftButton, {}, centreOf(0));
    EXPECT_EQ(model->directory().selection().get(), idOf('c'));
    QTest::keyClick(list->rowsArea(), Qt::Key_Down);
    EXPECT_EQ(model->directory().selection().get(), idOf('b'));
    QTest::keyClick(list->rowsArea(), Qt::Key_Up);
    EXPECT_EQ(model->directory().selection().get(), idOf('c'));
    expectSelectedRowActs('c', 1, 'b');
    QTest::mouseRelease(viewport(), Qt::LeftButton, {}, QPoint(5, 250));

    // The menu key opens the pinned B's menu, on its row.
    pressMenuKey();
    QMenu* menu = openMenu();
    ASSERT_NE(menu, nullptr);
    expectOnRow(*menu, 1);
    QStringList titles;
    for (QAction* action : menu->actions()) {
        titles << action->text();
    }
    EXPECT_TRUE(titles.contains("Unpin")) << titles.join(", ").toStdString();
    menu->close();

    // The row under the pointer is shaded, the selected one stays selected.
    const Palette palette{false};
    QTest::mouseMove(viewport(), centreOf(0));
    const QImage picture = viewport()->grab().toImage();
    const int x = viewport()->width() - 3;
    EXPECT_TRUE(near(picture.pixelColor(x, 2), palette.surface().mixedToward(palette.text(), 0.1)));
    EXPECT_TRUE(
        near(picture.pixelColor(x, 45), palette.surface().mixedToward(theme::kAccent, 0.6)));
    QTest::mouseMove(viewport(), QPoint(x, 250));
    list->rowsArea()->setModel(list->tableModel());
}

TEST_F(DeviceListTest, TheSelectionFollowsItsComputerAcrossListUpdates)
{
    f.store->update([](kit::Settings& s) { s.knownHosts = {test::knownHost('k', "Kept")}; });
    model->directory().rowsMayHaveChanged();
    const auto selectedRows = [this] {
        QList<int> rows;
        for (const QModelIndex& index : list->rowsArea()->selectionModel()->selectedRows()) {
            rows << index.row();
        }
        return rows;
    };
    // The first peer list selects its first row, in the view and the model.
    f.discovery->publish({test::peer('b', "Beta"), test::peer('a', "alpha")});
    ASSERT_EQ(list->rows().size(), 3U);
    EXPECT_EQ(model->directory().selection().get(), idOf('a'));
    EXPECT_EQ(selectedRows(), QList<int>{0});

    // A computer that arrives above it moves the selected row down with it.
    f.discovery->publish(
        {test::peer('b', "Beta"), test::peer('a', "alpha"), test::peer('0', "Aaron")});
    EXPECT_EQ(model->directory().selection().get(), idOf('a'));
    EXPECT_EQ(selectedRows(), QList<int>{1});

    // The selected computer goes away: nothing is selected, and nothing is
    // chosen again by itself.
    f.discovery->publish({test::peer('b', "Beta")});
    EXPECT_FALSE(model->directory().selection().get());
    EXPECT_TRUE(selectedRows().isEmpty());
    f.discovery->publish({test::peer('c', "Gamma")});
    EXPECT_FALSE(model->directory().selection().get());

    // A remembered computer that is no longer heard stays selected.
    list->select(idOf('k'));
    f.discovery->publish({});
    EXPECT_EQ(model->directory().selection().get(), idOf('k'));
    EXPECT_EQ(selectedRows(), QList<int>{0});
}

TEST_F(DeviceListTest, UpAndDownMoveTheSelectionWithoutWrapping)
{
    publish(3);
    list->rowsArea()->setFocus();
    struct Case
    {
        std::optional<char> from;
        Qt::Key key;
        char to;
    };
    const Case cases[] = {
        {std::nullopt, Qt::Key_Down, 'a'}, {std::nullopt, Qt::Key_Up, 'c'}, {'a', Qt::Key_Up, 'a'},
        {'c', Qt::Key_Down, 'c'},          {'a', Qt::Key_Down, 'b'},        {'b', Qt::Key_Up, 'a'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.from.value_or('-')) +
                     (c.key == Qt::Key_Down ? " down" : " up"));
        list->select(c.from ? std::optional(idOf(*c.from)) : std::nullopt);
        QTest::keyClick(list->rowsArea(), c.key);
        EXPECT_EQ(model->directory().selection().get(), idOf(c.to));
    }
    // A selection whose computer went leaves nothing selected: a step down
    // starts from the top.
    list->select(idOf('b'));
    publish(1);
    publish(3);
    QTest::keyClick(list->rowsArea(), Qt::Key_Down);
    EXPECT_EQ(model->directory().selection().get(), idOf('a'));
}

TEST_F(DeviceListTest, ShiftF10OpensTheSelectedRowsMenu)
{
    publish(3);
    list->select(idOf('c'));
    list->rowsArea()->setFocus();
    QTest::keyClick(list->rowsArea(), Qt::Key_F10);
    EXPECT_EQ(openMenu(), nullptr);
    QTest::keyClick(list->rowsArea(), Qt::Key_F10, Qt::ShiftModifier);
    QMenu* menu = openMenu();
    ASSERT_NE(menu, nullptr);
    expectOnRow(*menu, 2);
    ASSERT_FALSE(menu->actions().isEmpty());
    EXPECT_EQ(menu->actions().front()->text(), "Connect");
    menu->close();

    list->select(std::nullopt);
    QTest::keyClick(list->rowsArea(), Qt::Key_F10, Qt::ShiftModifier);
    EXPECT_EQ(openMenu(), nullptr);
}

TEST_F(DeviceListTest, MovingTheSelectionScrollsOnlyAsFarAsNeeded)
{
    publish(20);
    QApplication::processEvents();
    QScrollBar& bar = *list->rowsArea()->verticalScrollBar();
    // The scroll bar takes its room from the rows and the header alike.
    EXPECT_LT(viewport()->width(), list->width());
    list->select(idOf('a' + 19));
    EXPECT_EQ(bar.value(), 20 * 43 - viewport()->height());
    const int bottom = bar.value();
    list->select(idOf('a' + 18));
    EXPECT_EQ(bar.value(), bottom);
    list->select(idOf('a'));
    EXPECT_EQ(bar.value(), 0);
    // A selection that names no row scrolls nowhere.
    list->select(idOf('z'));
    EXPECT_EQ(bar.value(), 0);
    // A list update leaves the rows where the person scrolled them, with the
    // selected row out of sight.
    list->select(idOf('a'));
    bar.setValue(bar.maximum());
    const int scrolled = bar.value();
    ASSERT_GT(scrolled, 0);
    publish(21);
    EXPECT_EQ(model->directory().selection().get(), idOf('a'));
    EXPECT_EQ(bar.value(), scrolled);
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
    list->select(idOf('c'));
    list->rowsArea()->setFocus();
    // The keyboard's context-menu event carries no point of the row's; the
    // selected row is the one meant.
    pressMenuKey();
    QMenu* menu = openMenu();
    ASSERT_NE(menu, nullptr);
    expectOnRow(*menu, 2);
    for (QAction* action : menu->actions()) {
        if (action->text() == "Pin to top") {
            action->trigger();
        }
    }
    menu->close();
    EXPECT_EQ(f.store->settings().favourites, std::vector<std::string>{idOf('c')});

    // Nothing selected: no menu.
    list->select(std::nullopt);
    pressMenuKey();
    EXPECT_EQ(openMenu(), nullptr);
}

TEST(DeviceTableModel, GivesEachCellItsTextTipAndDescription)
{
    DeviceRow den;
    den.id = test::idOf('d');
    den.name = "<b>Den</b>";
    den.address = "10.0.0.7";
    den.access = "Password";
    den.favourite = true;
    DeviceRow attic = den;
    attic.id = test::idOf('a');
    attic.name = "Attic";
    attic.favourite = false;
    DeviceTableModel model;
    model.setRows({den, attic});
    ASSERT_EQ(model.rowCount(), 2);
    ASSERT_EQ(model.columnCount(), 4);
    struct Case
    {
        int row;
        int column;
        QString text;
        QString description;
    };
    const Case cases[] = {
        {0, 0, "<b>Den</b>", "pinned"}, {0, 1, "10.0.0.7", ""}, {0, 2, "", ""},
        {0, 3, "Password", ""},         {1, 0, "Attic", ""},
    };
    for (const Case& c : cases) {
        const QModelIndex index = model.index(c.row, c.column);
        EXPECT_EQ(index.data(Qt::DisplayRole).toString(), c.text) << c.row << "," << c.column;
        EXPECT_EQ(index.data(Qt::AccessibleDescriptionRole).toString(), c.description);
        // The tip shows the text as it stands, markup included; none for none.
        QTextDocument tip;
        tip.setHtml(index.data(Qt::ToolTipRole).toString());
        EXPECT_EQ(tip.toPlainText(), c.text);
        EXPECT_EQ(index.data(Qt::ToolTipRole).isValid(), !c.text.isEmpty());
    }
    const QStringList titles = {"Computer", "Address", "User", "Access"};
    for (int column = 0; column < 4; ++column) {
        EXPECT_EQ(model.headerData(column, Qt::Horizontal).toString(), titles[column]);
    }
    EXPECT_FALSE(model.headerData(0, Qt::Vertical).isValid());
}

TEST_F(DeviceListTest, EachRowIsARowOfCellsThatAssistiveToolsRead)
{
    publish(2);
    model->directory().setFavourite(model->directory().rows()[1], true);
    list->select(idOf('a'));
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(list->rowsArea());
    ASSERT_NE(table, nullptr);
    QAccessibleTableInterface* cells = table->tableInterface();
    ASSERT_NE(cells, nullptr);
    ASSERT_EQ(cells->rowCount(), 2);
    ASSERT_EQ(cells->columnCount(), 4);
    // The favourite comes first; its first cell says it is pinned.
    const QStringList pinned = {"B", "192.168.1.20", "ann", "Password or approval"};
    const QStringList plain = {"A", "192.168.1.20", "ann", "Password or approval"};
    for (int column = 0; column < 4; ++column) {
        EXPECT_EQ(cells->cellAt(0, column)->text(QAccessible::Name), pinned[column]);
        EXPECT_EQ(cells->cellAt(1, column)->text(QAccessible::Name), plain[column]);
        EXPECT_EQ(cells->columnDescription(column),
                  QStringList({"Computer", "Address", "User", "Access"})[column]);
    }
    EXPECT_EQ(cells->cellAt(0, 0)->text(QAccessible::Description), "pinned");
    EXPECT_EQ(cells->cellAt(1, 0)->text(QAccessible::Description), "");
    EXPECT_EQ(cells->selectedRows(), QList<int>{1});
    EXPECT_TRUE(cells->cellAt(1, 3)->state().selected);
    EXPECT_FALSE(cells->cellAt(0, 3)->state().selected);

    // A row chosen by an assistive tool is the model's selection.
    ASSERT_TRUE(cells->selectRow(0));
    EXPECT_EQ(model->directory().selection().get(), idOf('b'));
    EXPECT_EQ(cells->selectedRows(), QList<int>{0});

    // A row that goes takes its cells with it.
    f.discovery->publish({test::peer('b', "B")});
    // The view lays its rows out again once the event loop runs, as it does
    // before a tool's next question reaches it.
    QApplication::processEvents();
    EXPECT_EQ(cells->rowCount(), 1);
    EXPECT_EQ(cells->cellAt(0, 0)->text(QAccessible::Name), "B");
}

}  // namespace
}  // namespace app
