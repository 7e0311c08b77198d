// The main window's view in any tile a tiling window manager may give it:
// at the size it opens at, its row of buttons stands as it always did; in a
// narrow tile the row goes on in more lines and every control stays inside,
// a text it has no room for cut with an ellipsis and shown whole as a tool
// tip, hover hints on or off; in a tile too short for it all, it scrolls.

#include <QAbstractButton>
#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolTip>
#include <QTreeView>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/Main/DeviceList.hpp"
#include "app/Main/HeaderBand.hpp"
#include "app/Main/MainView.hpp"
#include "app/Theme/ElidingLabel.hpp"
#include "app/Theme/FluentButton.hpp"
#include "app/Theme/HintSwitch.hpp"
#include "app/core/Main/MainTexts.hpp"

#include "tests/app/core/Main/MainModelFixture.hpp"
#include "tests/app/widgets/Main/MainViewRig.hpp"
#include "tests/app/widgets/ScaledChild.hpp"

namespace app {
namespace {

struct MainViewFitTest : ::testing::Test, test::MainViewRig
{
    MainViewFitTest()
    {
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    ~MainViewFitTest() override { HintSwitch::install(true); }

    void fitAndSettle(int width, int height)
    {
        fit(width, height);
        QApplication::processEvents();
    }

    // The buttons of the row along the bottom, as a person sees them.
    std::vector<FluentButton*> rowButtons() const
    {
        std::vector<FluentButton*> shown;
        for (FluentButton* b : {view->connectButton(), view->cancelButton(), view->addressButton(),
                                view->settingsButton(), view->aboutButton()}) {
            if (b->isVisible()) {
                shown.push_back(b);
            }
        }
        return shown;
    }

    // The whole title of a button of the row.
    std::string titleOf(const FluentButton* b) const
    {
        if (b == view->connectButton()) {
            return std::string(mainTexts::kConnect);
        }
        if (b == view->cancelButton()) {
            return std::string(mainTexts::kCancel);
        }
        if (b == view->addressButton()) {
            return std::string(mainTexts::kConnectToAddress);
        }
        return std::string(b == view->settingsButton() ? mainTexts::kSettings : mainTexts::kAbout);
    }

    // Where `widget` lies in the view.
    QRect inView(const QWidget& widget) const
    {
        return QRect(widget.mapTo(view, QPoint()), widget.size());
    }

    // The tool tip a person gets resting the pointer at `at` of `widget`.
    static QString tipAt(QWidget& widget, QPoint at)
    {
        QToolTip::hideText();
        QHelpEvent help(QEvent::ToolTip, at, widget.mapToGlobal(at));
        QApplication::sendEvent(&widget, &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    }

    QLabel* heading() const
    {
        for (auto* label : view->findChildren<QLabel*>()) {
            if (label->text().toStdString() == mainTexts::kComputersHeading) {
                return label;
            }
        }
        return nullptr;
    }
};

TEST_F(MainViewFitTest, AtItsOpeningSizeTheButtonsStandInOneLineAtTheirOwnWidths)
{
    fitAndSettle(680, 580);
    const std::vector<FluentButton*> buttons = rowButtons();
    ASSERT_EQ(buttons.size(), 4U);
    int x = 18;
    for (FluentButton* b : buttons) {
        SCOPED_TRACE(titleOf(b));
        const QRect at = inView(*b);
        EXPECT_EQ(at.x(), x);
        EXPECT_EQ(at.bottom(), 580 - 18 - 1);
        EXPECT_EQ(at.size(), b->sizeHint());
        EXPECT_EQ(b->text().toStdString(), titleOf(b));
        x = at.right() + 1 + 8;
    }
    QLabel* title = heading();
    ASSERT_NE(title, nullptr);
    EXPECT_GE(title->width(), title->sizeHint().width());
}

// (The window kept a 520-pixel minimum that a tiling window manager does not
// honour: in a narrower tile the buttons' captions were cut inside them, "ect
// to addr", or the buttons ran off the tile with Settings and About, the
// heading read "Computers on your networ" and the refresh button was a
// sliver, with nothing to say so.)
TEST_F(MainViewFitTest, InANarrowTileEveryControlStaysInsideWithAToolTipForWhatIsCut)
{
    // Hover hints off: the whole texts show all the same.
    HintSwitch::install(false);
    for (const int width : {480, 300, 240, 144}) {
        SCOPED_TRACE(width);
        fitAndSettle(width, 900);
        for (FluentButton* b : rowButtons()) {
            const std::string title = titleOf(b);
            SCOPED_TRACE(title);
            const QRect at = inView(*b);
            EXPECT_GE(at.left(), 0);
            EXPECT_LE(at.right(), width - 1);
            EXPECT_LE(at.bottom(), 900 - 1);
            // The caption shown fits inside the button's padding.
            const int room = b->width() - 2 * FluentButton::kPadding;
            EXPECT_LE(b->fontMetrics().horizontalAdvance(b->text()), room)
                << b->text().toStdString();
            if (b->text().toStdString() != title) {
                EXPECT_TRUE(b->text().endsWith(QChar(u'\u2026'))) << b->text().toStdString();
                EXPECT_EQ(tipAt(*b, b->rect().center()).toStdString(), title);
            }
        }
        ASSERT_TRUE(view->refreshButton()->isVisible());
        EXPECT_LE(inView(*view->refreshButton()).right(), width - 1);
        QLabel* title = heading();
        ASSERT_NE(title, nullptr);
        EXPECT_LE(inView(*title).right(), inView(*view->refreshButton()).left());
        if (title->width() < title->sizeHint().width()) {
            EXPECT_TRUE(tipAt(*title, title->rect().center()).contains(title->text()));
        }
    }
    // In the narrowest, the computer's name in the band gives up its end,
    // and the list's column titles theirs.
    EXPECT_TRUE(tipAt(*view->header(), view->header()->rect().center())
                    .contains(QStringLiteral("This computer")));
    QHeaderView* header = view->list()->rowsArea()->header();
    int cut = 0;
    for (int section = 0; section < header->count(); ++section) {
        const QString name = header->model()->headerData(section, Qt::Horizontal).toString();
        const QPoint middle(
            header->sectionViewportPosition(section) + header->sectionSize(section) - 2,
            header->height() / 2);
        const QString tip = tipAt(*header->viewport(), middle);
        if (!tip.isEmpty()) {
            EXPECT_TRUE(tip.contains(name)) << tip.toStdString();
            ++cut;
        }
    }
    EXPECT_GE(cut, 3);
}

TEST_F(MainViewFitTest, InATileTooShortForItAllTheViewScrollsToEveryControl)
{
    fitAndSettle(300, 300);
    auto* page = view->findChild<QScrollArea*>();
    ASSERT_NE(page, nullptr) << "nothing scrolls";
    EXPECT_GT(page->verticalScrollBar()->maximum(), 0);
    page->ensureWidgetVisible(view->aboutButton());
    QApplication::processEvents();
    EXPECT_TRUE(page->viewport()->rect().contains(QRect(
        view->aboutButton()->mapTo(page->viewport(), QPoint()), view->aboutButton()->size())));

    // Tall enough, nothing scrolls.
    fitAndSettle(300, 700);
    EXPECT_EQ(page->verticalScrollBar()->maximum(), 0);
}

// Made as small as it goes and grown back to a size where everything had
// fitted, the view looks as it did before: no scroll bar, the header at the
// top, the buttons in one line. The size is one where a scroll bar beside
// the page would leave the row too narrow for "About…", and the page too
// short for the row's second line. (A scroll bar stayed, the header
// scrolled up and "About…" wrapped onto a second line: the page was
// measured at the width the scroll bar left it.)
TEST_F(MainViewFitTest, GrownBackToASizeWhereItFittedItLooksAsItDidBefore)
{
    QScrollArea& page = *view->page();
    const int bar = page.verticalScrollBar()->sizeHint().width();
    fitAndSettle(680, 580);
    // A view a little wider than its row of buttons in one line, and as
    // short as the page is then.
    ASSERT_EQ(inView(*view->aboutButton()).y(), inView(*view->connectButton()).y());
    const int width = inView(*view->aboutButton()).right() + 1 + 18 + bar / 2;
    const int height = page.widget()->heightForWidth(width) + 1;
    ASSERT_LT(height, page.widget()->heightForWidth(width - bar)) << "the row wraps beside a bar";
    fitAndSettle(width, height);
    ASSERT_FALSE(page.verticalScrollBar()->isVisible());
    const QImage before = view->grab().toImage();

    fitAndSettle(144, 144);
    ASSERT_TRUE(page.verticalScrollBar()->isVisible()) << "the smallest size scrolls";
    fitAndSettle(width, height);
    EXPECT_FALSE(page.verticalScrollBar()->isVisible()) << "a scroll bar stayed";
    EXPECT_EQ(page.verticalScrollBar()->value(), 0);
    EXPECT_EQ(inView(*view->aboutButton()).y(), inView(*view->connectButton()).y())
        << "About\u2026 on a line of its own";
    EXPECT_TRUE(view->grab().toImage() == before) << "the view looks other than it did";
}

// The ink of `picture` (what differs from its top-left pixel, the
// background), as the smallest rectangle around it; empty when there is none.
QRect inkOf(const QImage& picture)
{
    const QColor background = picture.pixelColor(0, 0);
    QRect ink;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            if (picture.pixelColor(x, y) != background) {
                ink |= QRect(x, y, 1, 1);
            }
        }
    }
    return ink;
}

// The main window in tiles narrower than its smallest size, which a tiling
// window manager gives it all the same: 227 and 124 pixels, at this
// program's scale, with either text of the empty list. The list's text stays
// on its card, wrapped, a word broken where it alone is wider than the card;
// the heading is whole or cut with "…"; and down to the 227-pixel tile at
// scale 2 nothing scrolls sideways. (The text ran past the card's sides in
// the 227-pixel tile at scale 2, "navailable", and in the 124-pixel one at
// either scale, past its bottom at scale 1; and at 227 pixels and scale 2
// the page scrolled sideways.)
void expectTextsInsideTheirBoxes(bool discoveryFails)
{
    SCOPED_TRACE(discoveryFails ? "discovery unavailable" : "looking for computers");
    test::MainViewRig rig;
    rig.f.discovery->failStart = discoveryFails;
    rig.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&rig.window));
    for (const int tile : {227, 124}) {
        const int width = rig.fitTile(tile, 384);
        SCOPED_TRACE(std::to_string(tile) + " pixels, " + std::to_string(width) + " points");
        // In device pixels, where a cut shows.
        const QImage card = rig.view->list()->rowsArea()->viewport()->grab().toImage();
        const QRect ink = inkOf(card);
        ASSERT_FALSE(ink.isEmpty()) << "no text on the card";
        EXPECT_GE(ink.left(), 1) << "cut at the card's left";
        EXPECT_LE(ink.right(), card.width() - 2) << "cut at the card's right";
        EXPECT_GE(ink.top(), 1) << "cut at the card's top";
        EXPECT_LE(ink.bottom(), card.height() - 2) << "cut at the card's bottom";

        ElidingLabel* heading = rig.view->heading();
        if (heading->width() < heading->sizeHint().width()) {
            EXPECT_TRUE(heading->elided());
        }
        const QScrollArea& page = *rig.view->page();
        if (tile == 227) {
            EXPECT_EQ(page.horizontalScrollBar()->maximum(), 0) << "the page scrolls sideways";
            const QRect shown(heading->mapTo(page.viewport(), QPoint()), heading->size());
            EXPECT_TRUE(page.viewport()->rect().contains(shown));
        }
    }
}

TEST(MainViewNarrow, TextsStayInsideTheirBoxesInTilesNarrowerThanItsSmallest)
{
    expectTextsInsideTheirBoxes(true);
    expectTextsInsideTheirBoxes(false);
    test::runScaled("MainViewNarrow.DISABLED_AtScale2", "2");
}

TEST(MainViewNarrow, DISABLED_AtScale2)
{
    if (!test::beginChild()) {
        return;
    }
    expectTextsInsideTheirBoxes(true);
    expectTextsInsideTheirBoxes(false);
}

// A computer heard over Tailscale goes silent while Tailscale says it is
// online, until the view shows the tip.
void silenceATailscaleComputer(test::MainViewRig& rig)
{
    test::ModelFixture& f = rig.f;
    f.tailscaleComputerFallsSilent();
    for (int i = 0; i < 8 && !rig.view->tailscaleTip()->isVisibleTo(rig.view); ++i) {
        f.executor->advance(5);
        f.settle();
    }
    QApplication::processEvents();
}

// Where `widget` lies in what `page` shows now.
QRect inPage(const QScrollArea& page, const QWidget& widget)
{
    return {widget.mapTo(page.viewport(), QPoint()), widget.size()};
}

// The main window with the Tailscale tip under its list: at the size it
// opens at (680 x 580 at scale 1; 1020 x 707 pixels on a 1366 x 768 screen
// at scale 1.5, which leaves its view about 450 points) the tip and the row
// of buttons are in sight and nothing scrolls, the tip as tall as its lines
// at its width; in the narrow tiles, where the page scrolls, the list takes
// no more than its least height. (The tip asked for a line per letter: the
// page grew to about 1650 pixels, all of it the list's, and the buttons and
// the tip were out of sight until the person scrolled.)
void expectTheTipAndTheButtonsInSight()
{
    test::MainViewRig rig;
    rig.f.onTailscale();
    rig.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&rig.window));
    silenceATailscaleComputer(rig);
    const QLabel& tip = *rig.view->tailscaleTip();
    ASSERT_TRUE(tip.isVisibleTo(rig.view)) << "the tip shows";
    const QScrollArea& page = *rig.view->page();
    for (const QSize size : {QSize(680, 580), QSize(680, 450)}) {
        SCOPED_TRACE(std::to_string(size.width()) + " x " + std::to_string(size.height()));
        rig.fit(size.width(), size.height());
        QApplication::processEvents();
        EXPECT_EQ(page.verticalScrollBar()->maximum(), 0) << "the page scrolls";
        const QRect shown = page.viewport()->rect();
        EXPECT_TRUE(shown.contains(inPage(page, tip))) << "the tip out of sight";
        EXPECT_TRUE(shown.contains(inPage(page, *rig.view->aboutButton())))
            << "the buttons out of sight";
        EXPECT_GE(tip.height(), tip.heightForWidth(tip.width())) << "the tip's lines cut";
        EXPECT_LE(tip.height(), 3 * tip.fontMetrics().lineSpacing());
    }
    for (const int tile : {227, 124}) {
        const int width = rig.fitTile(tile, 384);
        SCOPED_TRACE(std::to_string(tile) + " pixels, " + std::to_string(width) + " points");
        EXPECT_GE(tip.height(), tip.heightForWidth(tip.width())) << "the tip's lines cut";
        if (page.verticalScrollBar()->maximum() > 0) {
            EXPECT_EQ(rig.view->list()->height(), rig.view->list()->minimumSizeHint().height())
                << "the page is taller than its controls need";
        }
    }
}

TEST(MainViewTip, TheTipAndTheButtonsStayInSight)
{
    expectTheTipAndTheButtonsInSight();
    test::runScaled("MainViewTip.DISABLED_AtScale1_5", "1.5");
}

TEST(MainViewTip, DISABLED_AtScale1_5)
{
    if (!test::beginChild()) {
        return;
    }
    expectTheTipAndTheButtonsInSight();
}

}  // namespace
}  // namespace app
