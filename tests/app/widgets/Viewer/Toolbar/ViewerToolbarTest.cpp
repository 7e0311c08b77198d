// The viewer toolbar on Qt's offscreen platform over a real session whose host
// end the test plays: its read-outs and pickers, what its controls send and
// save, the menus, and how the row gives up width.

#include <QAbstractItemView>
#include <QAccessible>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QMenu>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Input/KeyCombo.hpp"
#include "kit/Messages/Notice.hpp"
#include "kit/Messages/SelectMonitor.hpp"
#include "kit/Messages/SetQuality.hpp"
#include "kit/Viewer/RemoteSession.hpp"

#include "app/Theme/FluentButton.hpp"
#include "app/Theme/HintSwitch.hpp"
#include "app/Viewer/Dialogs/ViewerDialogs.hpp"
#include "app/Viewer/Toolbar/ActionButton.hpp"
#include "app/Viewer/Toolbar/ToolbarPicker.hpp"
#include "app/Viewer/Toolbar/ViewerActions.hpp"
#include "app/Viewer/Toolbar/ViewerToolbar.hpp"
#include "app/core/Viewer/State/ToolbarRow.hpp"
#include "app/core/Viewer/State/ViewerState.hpp"
#include "app/core/Viewer/ViewerTexts.hpp"

#include "tests/app/core/Viewer/ViewerTestRig.hpp"

namespace app {
namespace {

using test::ViewerRig;

// Off every window of these tests.
constexpr QPoint kAway{5000, 5000};

class ViewerToolbarTest : public ::testing::Test
{
protected:
    ViewerToolbarTest()
    {
        // The pointer away from the toolbar, which holds its row still
        // under it.
        QCursor::setPos(kAway);
        QApplication::processEvents();
        v.showScreen(ViewerRig::screen({{"Display", 0, 0, 640, 360, true}}, 640, 360));
        v.showPicture(640, 360);
        v.rig.executor->advance(1.0);  // a statistics tick
        state = ViewerState::create(v.rig.session, v.store);
        actions = std::make_unique<ViewerActions>(state, *new ViewerDialogs(window, {}, nullptr));
        bar = std::make_unique<ViewerToolbar>(state, *actions);
        bar->resize(1600, ViewerToolbar::kBand);
        bar->show();
    }

    ViewerToolbar& toolbar() { return *bar; }
    // The row's button of `action`; null when it has none.
    ActionButton* buttonOf(const QAction& action)
    {
        for (auto* button : toolbar().buttons()) {
            if (button->action() == &action) {
                return button;
            }
        }
        return nullptr;
    }
    // The toolbar's toggles with the state each shows.
    struct Toggle
    {
        const char* name;
        ViewerAction command;
        kit::Observable<bool>& flag;
    };
    std::vector<Toggle> toggles()
    {
        return {{"fit", ViewerAction::fit, state->fit()},
                {"send shortcuts", ViewerAction::sendShortcuts, state->sendShortcuts()},
                {"view only", ViewerAction::viewOnly, state->viewOnly()}};
    }
    // The next message of `type` the viewer sent, passing over the others.
    kit::RawMessage next(kit::MessageType type)
    {
        while (true) {
            auto message = v.rig.fromViewer();
            if (message.type == kit::codeOf(type) || message.type == 0) {
                return message;
            }
        }
    }

    ViewerRig v;
    std::shared_ptr<ViewerState> state;
    QWidget window;
    std::unique_ptr<ViewerActions> actions;
    std::unique_ptr<ViewerToolbar> bar;
};

TEST_F(ViewerToolbarTest, TheToolbarReadsTheSessionAndTheState)
{
    EXPECT_EQ(toolbar().displayPicker().currentText(),
              QString::fromUtf8("Display 1: 640\u00d7360 (main)"));
    EXPECT_EQ(toolbar().displayPicker().width(), 210);
    EXPECT_EQ(toolbar().qualityPicker().currentText(), "Balanced");
    EXPECT_EQ(toolbar().qualityPicker().width(), 150);
    QStringList qualities;
    for (int i = 0; i < toolbar().qualityPicker().count(); ++i) {
        qualities << toolbar().qualityPicker().itemText(i);
    }
    EXPECT_EQ(qualities, (QStringList{"Slow connection", "Speed", "Balanced", "Best quality"}));
    const QRegularExpression shape(QString::fromUtf8(
        "^\\d+ fps \u00b7 \\d+\\.\\d Mbit/s \u00b7 (\u2013|<1|\\d+) ms \u00b7 640\u00d7360 Test$"));
    EXPECT_TRUE(shape.match(toolbar().stats().text()).hasMatch())
        << toolbar().stats().text().toStdString();
    EXPECT_GT(ViewerToolbar::statsRoom(), 6);
}

TEST_F(ViewerToolbarTest, TheQualityPickerShowsWhatTheSessionAskedFor)
{
    v.rig.session->setQuality(kit::Quality::slowConnection);
    EXPECT_EQ(toolbar().qualityPicker().currentText(), "Slow connection");
}

TEST_F(ViewerToolbarTest, ChoosingBestQualitySendsItAndRemembersTheView)
{
    auto& picker = toolbar().qualityPicker();
    const int best = picker.findText("Best quality");
    picker.setCurrentIndex(best);
    emit picker.activated(best);
    EXPECT_EQ(next(kit::MessageType::setQuality), kit::RawMessage::of(kit::SetQuality{2}));
    // Written to the settings file by the store's background save.
    ASSERT_TRUE(v.store->waitForBackgroundSaves(kit::test::kWaitBudget));
    std::ifstream file(v.folder.path() / "settings.json");
    const std::string text((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    const auto saved = kit::Settings::decode(text);
    EXPECT_EQ(saved.quality, 2);
    EXPECT_EQ(saved.views.at(ViewerRig::kHostId), kit::HostView(0, kit::Quality::best, true));
}

TEST_F(ViewerToolbarTest, KeysSendsTheCombinationFromItsMenu)
{
    FluentButton* keys = nullptr;
    for (auto* button : toolbar().findChildren<FluentButton*>()) {
        if (button->text().startsWith("Keys")) {
            keys = button;
        }
    }
    ASSERT_NE(keys, nullptr);
    QMenu* menu = &actions->keysMenu();
    // The button's menu runs its own event loop until it closes.
    bool shown = false;
    QTimer::singleShot(0, menu, [menu, &shown] {
        shown = menu->isVisible();
        menu->close();
    });
    QTest::mouseClick(keys, Qt::LeftButton);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(menu->toolTipsVisible());
    QAction* chosen = nullptr;
    for (auto* action : menu->actions()) {
        if (action->text() == "Ctrl+Alt+Del") {
            chosen = action;
        }
    }
    ASSERT_NE(chosen, nullptr);
    EXPECT_FALSE(chosen->toolTip().isEmpty());
    chosen->trigger();
    const auto sent = kit::messages(kit::KeyCombo::ctrlAltDel);
    // Anything sent before the combination's first key-down is not its.
    auto message = next(kit::MessageType::key);
    while (message != kit::RawMessage::of(sent.front()) && message.type != 0) {
        message = next(kit::MessageType::key);
    }
    for (std::size_t i = 1; i < sent.size(); ++i) {
        EXPECT_EQ(v.rig.fromViewer(), kit::RawMessage::of(sent[i]));
    }
}

// The toggles (Fit to window, Send shortcuts, View only) are checkable
// buttons checked exactly while their action is, so assistive tools read a
// toggle and its state, once: no description repeats it. A click changes only the action, whose
// refusal leaves the button as it was. Keys and Files hold their menus and so report a pop-up.
TEST_F(ViewerToolbarTest, TogglesAreCheckableButtonsAndMenusReportAPopUp)
{
    const auto accessibleState = [](ActionButton& button) {
        QAccessibleInterface* shown = QAccessible::queryAccessibleInterface(&button);
        return shown != nullptr ? shown->state() : QAccessible::State();
    };
    const auto rows = toggles();
    for (const Toggle& row : rows) {
        SCOPED_TRACE(row.name);
        QAction& action = actions->action(row.command);
        ActionButton* button = buttonOf(action);
        ASSERT_NE(button, nullptr);
        EXPECT_TRUE(button->isCheckable());
        EXPECT_EQ(button->menu(), nullptr);
        for (const bool on : {true, false, true, false}) {
            row.flag.set(on);
            EXPECT_EQ(action.isChecked(), on);
            EXPECT_EQ(button->isChecked(), on);
            const QAccessible::State read = accessibleState(*button);
            EXPECT_TRUE(read.checkable);
            EXPECT_EQ(bool(read.checked), on);
            EXPECT_FALSE(read.hasPopup);
            EXPECT_EQ(button->accessibleDescription(), QString());
        }
    }

    // Full screen is a command whose title says what it does next.
    ActionButton& fullScreen = *buttonOf(actions->action(ViewerAction::fullScreen));
    for (const bool on : {true, false}) {
        state->fullScreen().set(on);
        EXPECT_FALSE(fullScreen.isCheckable());
        EXPECT_EQ(fullScreen.text(), on ? "Exit full screen" : "Full screen");
    }

    // A click goes through the action: Fit to window turns off and on.
    QAction& fit = actions->action(ViewerAction::fit);
    ActionButton& fitButton = *buttonOf(fit);
    for (const bool on : {true, false}) {
        QTest::mouseClick(&fitButton, Qt::LeftButton);
        EXPECT_EQ(state->fit().get(), on);
        EXPECT_EQ(fitButton.isChecked(), on);
    }
    // An action that refuses the click (no window here to turn View only
    // on) leaves the button unchecked.
    ActionButton& viewOnly = *buttonOf(actions->action(ViewerAction::viewOnly));
    QTest::mouseClick(&viewOnly, Qt::LeftButton);
    EXPECT_FALSE(state->viewOnly().get());
    EXPECT_FALSE(viewOnly.isChecked());
    EXPECT_FALSE(accessibleState(viewOnly).checked);

    for (QMenu* menu : {&actions->keysMenu(), &actions->filesMenu()}) {
        ActionButton* button = buttonOf(*menu->menuAction());
        ASSERT_NE(button, nullptr);
        SCOPED_TRACE(button->text().toStdString());
        EXPECT_EQ(button->menu(), menu);
        EXPECT_FALSE(button->isCheckable());
        const QAccessible::State read = accessibleState(*button);
        EXPECT_TRUE(read.hasPopup);
        EXPECT_FALSE(read.checkable);
    }
}

// The transfer line and the notice are there to be read: where the row
// would cut them, fixed items go into "»" until they fit whole (a notice
// longer than any row can show is cut at its end, its tip whole). The
// statistics text gives up its width first and never sends an item there.
// Whatever the width, what the row shows is whole, inside it and side by
// side.
TEST_F(ViewerToolbarTest, TheNoticeAndTransferLineAreShownWholeBeforeTheFixedItems)
{
    auto& row = toolbar();
    auto& session = *v.rig.session;
    // Nearly as long as a host's notice may be (300 characters).
    const std::string longNotice =
        "The host will restart for maintenance at noon. Save your work and sign out "
        "before then, or your open documents may be lost. The restart takes about twenty "
        "minutes; after it, sign in again as usual. Questions go to the help desk on extension "
        "4242, which is staffed until six this evening. Thank you.";
    const kit::TransferDisplay saved{"Saved a picture of the screen \u00b7 open folder", false,
                                     true, v.folder.path(), std::nullopt};
    struct Case
    {
        const char* what;
        std::optional<std::string> notice;
        std::optional<kit::TransferDisplay> transfer;
        int width;  // 0: the fixed items' minimum; -1: that and the notice
        bool overflow;
        bool statsWhole;
        std::optional<int> statsWidth;  // where it is known exactly
    };
    const Case cases[] = {
        {"the minimum without a notice", {}, {}, 0, false, false, 0},
        {"room for the notice alone", "Demo blocked the input.", {}, -1, false, false, {}},
        {"a 1024-pixel screen", "Maintenance at noon", {}, 1024, true, false, {}},
        {"a transfer line at 1366", {}, saved, 1366, true, false, {}},
        {"both at 1366", "Maintenance at noon", saved, 1366, true, false, {}},
        {"a wide row", "Maintenance at noon", saved, 2400, false, true, {}},
        {"a tile narrower than the minimum", "Maintenance at noon", {}, 480, true, false, {}},
        {"a notice too long for the row", longNotice, {}, 1024, true, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        session.notice().set(c.notice);
        session.transfer().set(c.transfer);
        const int width = c.width > 0    ? c.width
                          : c.width == 0 ? row.minContentWidth()
                                         : row.minContentWidth() + row.notice().wantedWidth() + 20;
        row.resize(width, ViewerToolbar::kBand);
        QApplication::processEvents();

        EXPECT_EQ(row.overflowButton().isVisibleTo(&row), c.overflow);
        const ReadOut* shownReadOuts[] = {&row.transferLabel(), &row.notice()};
        const bool cut = c.notice == longNotice;
        for (const ReadOut* readOut : shownReadOuts) {
            if (readOut->isVisibleTo(&row)) {
                SCOPED_TRACE(readOut->text().toStdString());
                EXPECT_EQ(readOut->shownText() == readOut->text(), !cut);
            }
        }
        if (cut) {
            EXPECT_TRUE(row.notice().shownText().endsWith(QChar(0x2026)));
            QTextDocument tip;
            tip.setHtml(row.notice().toolTip());
            EXPECT_EQ(tip.toPlainText().replace('\n', ' ').toStdString(), longNotice);
            for (const QWidget* item : row.fixedItems()) {
                EXPECT_FALSE(item->isVisibleTo(&row)) << "every item in the menu";
            }
        }
        EXPECT_EQ(row.stats().width() >= row.stats().wantedWidth(), c.statsWhole);
        if (c.statsWidth) {
            EXPECT_EQ(row.stats().width(), *c.statsWidth);
        }

        // Left to right: each shown widget whole and clear of the one before.
        std::vector<const QWidget*> shown;
        for (const QWidget* item : row.fixedItems()) {
            if (item->isVisibleTo(&row)) {
                EXPECT_GE(item->width(), item->sizeHint().width()) << "a fixed item whole";
                shown.push_back(item);
            }
        }
        for (const QWidget* item : {static_cast<const QWidget*>(&row.overflowButton()),
                                    static_cast<const QWidget*>(&row.transferLabel()),
                                    static_cast<const QWidget*>(&row.notice())}) {
            if (item->isVisibleTo(&row)) {
                shown.push_back(item);
            }
        }
        int right = 0;
        for (const QWidget* item : shown) {
            EXPECT_GE(item->x(), right) << item->metaObject()->className();
            right = item->geometry().right() + 1;
        }
        EXPECT_LE(right, row.width() - toolbarRow::kPadding);
    }
}

// A click aimed at "»" must land on it: while the pointer is over the
// toolbar, or while the "»" menu is open, the host's notice ending (10 s
// after it came) leaves "»" and every item where they were, the room it
// leaves empty. Once the pointer has left (the menu closed with the pointer
// over the picture), the row folds again and every item comes back.
TEST_F(ViewerToolbarTest, ThePointerOrTheOverflowMenuKeepsTheItemsWhereTheyAre)
{
    auto& row = toolbar();
    auto& session = *v.rig.session;
    // Every item fits beside the gap, but not beside the notice as well.
    row.resize(row.minContentWidth() + 10, ViewerToolbar::kBand);
    QApplication::processEvents();
    // Where each fixed item and "»" are, from left to right edge, or "-"
    // for one not shown.
    const auto places = [&] {
        std::vector<std::string> placed;
        const auto place = [&](const QWidget& item) {
            placed.push_back(item.isVisibleTo(&row) ? std::to_string(item.x()) + ".." +
                                                          std::to_string(item.geometry().right())
                                                    : "-");
        };
        for (const QWidget* item : row.fixedItems()) {
            place(*item);
        }
        place(row.overflowButton());
        return placed;
    };
    const auto allShown = [&] {
        for (const QWidget* item : row.fixedItems()) {
            if (!item->isVisibleTo(&row)) {
                return false;
            }
        }
        return !row.overflowButton().isVisibleTo(&row);
    };
    ASSERT_TRUE(allShown());

    for (const bool menu : {false, true}) {
        SCOPED_TRACE(menu ? "the menu open" : "the pointer over the toolbar");
        v.rig.link.host->send(kit::Notice{"Maintenance at noon"});
        v.rig.pumpUntil([&] { return session.notice().get().has_value(); });
        QApplication::processEvents();
        ASSERT_TRUE(row.overflowButton().isVisibleTo(&row)) << "the notice folded items";
        ASSERT_EQ(row.notice().shownText(), row.notice().text());

        // The pointer comes to "»" (the platform says it entered).
        QCursor::setPos(row.overflowButton().mapToGlobal(QPoint(5, 5)));
        QApplication::processEvents();
        ASSERT_TRUE(row.underMouse());
        const auto before = places();
        QMenu* opened = nullptr;
        if (menu) {
            QTest::mouseClick(&row.overflowButton(), Qt::LeftButton);
            opened = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_NE(opened, nullptr);
            // The pointer goes down into the menu, off the toolbar.
            QCursor::setPos(opened->geometry().center());
            QApplication::processEvents();
            ASSERT_FALSE(row.underMouse());
        }

        v.rig.executor->advance(10.0);
        ASSERT_FALSE(session.notice().get().has_value()) << "the notice ended";
        QApplication::processEvents();
        EXPECT_FALSE(row.notice().isVisibleTo(&row));
        EXPECT_EQ(places(), before) << "nothing moved under the pointer";

        // A notice coming meanwhile is shown in the room there is.
        session.notice().set("Maintenance at noon: this computer restarts, please save your work");
        QApplication::processEvents();
        EXPECT_EQ(places(), before);
        EXPECT_TRUE(row.notice().isVisibleTo(&row));
        EXPECT_LE(row.notice().geometry().right(), row.width() - toolbarRow::kPadding);
        session.notice().set(std::nullopt);
        QApplication::processEvents();
        EXPECT_EQ(places(), before);

        // The pointer leaves for the picture; or the menu closes there.
        QCursor::setPos(kAway);
        if (menu) {
            opened->close();
        }
        QApplication::processEvents();
        EXPECT_TRUE(allShown()) << "the row folded again";
    }
}

// The notice and the transfer line are plain tool tips, not hover hints:
// switching hints off leaves them showing, while the pickers' hints go.
TEST_F(ViewerToolbarTest, TheNoticeTipShowsWhetherHintsAreOnOrOff)
{
    v.rig.link.host->send(kit::Notice{"Demo blocked the input."});
    v.rig.pumpUntil([&] { return v.rig.session->notice().get().has_value(); });
    HintSwitch::install(false);
    QTextDocument tip;
    tip.setHtml(toolbar().notice().toolTip());
    EXPECT_EQ(tip.toPlainText(), "Demo blocked the input.");
    EXPECT_TRUE(HintSwitch::showsHint(toolbar().notice()));
    EXPECT_TRUE(HintSwitch::showsHint(toolbar().transferLabel()));
    EXPECT_FALSE(HintSwitch::showsHint(toolbar().qualityPicker()));
    HintSwitch::install(true);
}

// Two displays, the first wider than the picker can show.
kit::ScreenInfo twoDisplays()
{
    return ViewerRig::screen({{"A", 0, 0, 10240, 4320, true}, {"B", 10240, 0, 1920, 1080, false}},
                             12160, 4320);
}

// The statistics change every second while the Display list is open: the
// list keeps its entries, its selection and the row the person moved to, so
// Down twice and Return choose "All displays".
TEST_F(ViewerToolbarTest, AStatisticsTickLeavesTheOpenDisplayListAlone)
{
    v.showScreen(twoDisplays());
    auto& picker = toolbar().displayPicker();
    ASSERT_EQ(picker.count(), 3);
    QSignalSpy removed(picker.model(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(picker.model(), &QAbstractItemModel::modelReset);
    QSignalSpy selected(&picker, &QComboBox::currentIndexChanged);
    // A second with one more frame than the one before.
    const auto tick = [&](int frames) {
        const QString before = toolbar().stats().text();
        for (int i = 0; i < frames; ++i) {
            v.showFrame();
        }
        v.rig.executor->advance(1.0);
        ASSERT_NE(toolbar().stats().text(), before) << "the statistics changed";
    };
    picker.showPopup();
    QAbstractItemView* list = picker.view();
    ASSERT_TRUE(list->isVisible());
    for (int step = 0; step < 2; ++step) {
        QTest::keyClick(list, Qt::Key_Down);
        tick(2 + step);
    }
    EXPECT_EQ(list->currentIndex().row(), 2);
    EXPECT_EQ(removed.count() + reset.count(), 0) << "the entries stayed";
    EXPECT_EQ(selected.count(), 0) << "the selection stayed";
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(next(kit::MessageType::selectMonitor),
              kit::RawMessage::of(kit::SelectMonitor{kit::SelectMonitor::kAllMonitors}));
}

// An entry wider than the picker is cut with an ellipsis, not mid-letter,
// and the whole title is its tip, shown with hover hints off too; an entry
// that fits keeps the picker's hint.
TEST_F(ViewerToolbarTest, AWideDisplayEntryIsCutWithAnEllipsisAndShownWholeInItsTip)
{
    auto& picker = toolbar().displayPicker();
    EXPECT_EQ(picker.shownText(), picker.currentText());
    EXPECT_EQ(picker.toolTip().toStdString(), hints::viewer::kDisplay);

    v.showScreen(twoDisplays());
    const QString title = QString::fromUtf8("Display 1: 10240\u00d74320 (main)");
    ASSERT_EQ(picker.currentText(), title);
    const QString shown = picker.shownText();
    ASSERT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(title.startsWith(shown.chopped(1)));
    EXPECT_LE(picker.fontMetrics().horizontalAdvance(shown), picker.width());
    EXPECT_EQ(picker.toolTip(), title);
    HintSwitch::install(false);
    EXPECT_TRUE(HintSwitch::showsHint(picker));
    HintSwitch::install(true);
}

// Every toggle shows its action's check: in the row as the accent colour,
// and in the "»" menu, which lists the same actions, as a check mark;
// the Keys and Files menus are submenus there.
TEST_F(ViewerToolbarTest, EveryTogglesCheckComesFromItsActionInTheRowAndTheOverflowMenu)
{
    const auto rows = toggles();
    // So narrow that every fixed item is in the "»" menu.
    toolbar().resize(60, ViewerToolbar::kBand);
    for (const Toggle& row : rows) {
        SCOPED_TRACE(row.name);
        QAction& action = actions->action(row.command);
        ActionButton* button = buttonOf(action);
        ASSERT_NE(button, nullptr);
        for (const bool on : {true, false, true}) {
            row.flag.set(on);
            EXPECT_EQ(action.isChecked(), on);
            EXPECT_EQ(button->accent(), on);
            std::unique_ptr<QMenu> menu(toolbar().overflowMenu());
            const auto listed = menu->actions();
            ASSERT_TRUE(listed.contains(&action)) << "the action itself";
            EXPECT_TRUE(action.isCheckable());
        }
    }
    std::unique_ptr<QMenu> menu(toolbar().overflowMenu());
    EXPECT_TRUE(menu->actions().contains(actions->keysMenu().menuAction()));
    EXPECT_TRUE(menu->actions().contains(actions->filesMenu().menuAction()));
}

// In the "»" menu a picker is a submenu of the picker's own actions: one
// exclusive group, checked where the picker shows its current entry, which
// follows the host; choosing an entry there is choosing it in the picker.
TEST_F(ViewerToolbarTest, TheOverflowMenusPickerEntriesAreThePickersOwnActions)
{
    v.showScreen(twoDisplays());
    toolbar().resize(60, ViewerToolbar::kBand);
    struct Row
    {
        const char* title;
        ToolbarPicker& picker;
        ViewerPicker which;
    };
    const Row rows[] = {
        {"Display", toolbar().displayPicker(), ViewerPicker::display},
        {"Quality", toolbar().qualityPicker(), ViewerPicker::quality},
    };
    const auto submenu = [](const QMenu& menu, const QString& title) -> QMenu* {
        for (QAction* entry : menu.actions()) {
            if (entry->text() == title) {
                return entry->menu();
            }
        }
        return nullptr;
    };
    const auto expectShownAlike = [&] {
        std::unique_ptr<QMenu> menu(toolbar().overflowMenu());
        for (const Row& row : rows) {
            SCOPED_TRACE(row.title);
            QMenu* sub = submenu(*menu, QString::fromUtf8(row.title));
            ASSERT_NE(sub, nullptr);
            const QActionGroup& group = actions->picker(row.which);
            EXPECT_TRUE(group.isExclusive());
            EXPECT_EQ(sub->actions(), group.actions()) << "the picker's own actions";
            ASSERT_EQ(sub->actions().size(), row.picker.count());
            for (int i = 0; i < row.picker.count(); ++i) {
                QAction* entry = sub->actions()[i];
                EXPECT_EQ(entry->actionGroup(), &group);
                EXPECT_TRUE(entry->isCheckable());
                EXPECT_EQ(entry->isChecked(), i == row.picker.currentIndex()) << i;
                EXPECT_EQ(entry->iconText(), row.picker.itemText(i));
            }
        }
    };
    expectShownAlike();
    EXPECT_EQ(toolbar().displayPicker().currentIndex(), 0);

    // The host shows all displays: the picker and the menu follow it alike.
    v.showScreen(ViewerRig::screen(twoDisplays().monitors, 12160, 4320, -1));
    EXPECT_EQ(toolbar().displayPicker().currentIndex(), 2);
    expectShownAlike();

    // "Best quality" chosen in the menu is chosen in the picker.
    {
        std::unique_ptr<QMenu> menu(toolbar().overflowMenu());
        QMenu* sub = submenu(*menu, QStringLiteral("Quality"));
        ASSERT_NE(sub, nullptr);
        for (QAction* entry : sub->actions()) {
            if (entry->text() == "Best quality") {
                entry->trigger();
            }
        }
    }
    EXPECT_EQ(next(kit::MessageType::setQuality), kit::RawMessage::of(kit::SetQuality{2}));
    EXPECT_EQ(toolbar().qualityPicker().currentText(), "Best quality");
    expectShownAlike();
}

}  // namespace
}  // namespace app
