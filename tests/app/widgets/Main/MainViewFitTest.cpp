// The main window's view in any tile a tiling window manager may give it:
// at the size it opens at, its row of buttons stands as it always did; in a
// narrow tile the row goes on in more lines and every control stays inside,
// a text it has no room for cut with an ellipsis and shown whole as a tool
// tip, hover hints on or off; in a tile too short for it all, it scrolls.

#include <QAbstractButton>
#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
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
#include "app/Theme/FluentButton.hpp"
#include "app/Theme/HintSwitch.hpp"
#include "app/core/Main/MainTexts.hpp"

#include "tests/app/widgets/Main/MainViewRig.hpp"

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

}  // namespace
}  // namespace app
