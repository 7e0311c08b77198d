#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QScreen>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Store/FileSecretStore.hpp"
#include "kit/Store/SettingsStore.hpp"

#include "app/Settings/SettingsTabs.hpp"
#include "app/Settings/SettingsView.hpp"
#include "app/Theme/Appearance.hpp"
#include "app/Theme/FluentButton.hpp"
#include "app/Theme/FluentCheckbox.hpp"
#include "app/Theme/FluentTextField.hpp"
#include "app/Theme/FocusScrollArea.hpp"
#include "app/Theme/HintSwitch.hpp"
#include "app/Theme/SectionTitle.hpp"
#include "app/core/Theme/Palette.hpp"
#include "app/core/Theme/Theme.hpp"

#include "tests/app/widgets/PixelProbe.hpp"
#include "tests/app/widgets/ScaledChild.hpp"
#include "tests/support/Util/TempDir.hpp"
#include "tests/support/Util/WaitBudget.hpp"

namespace app {
namespace {

TEST(SettingsTabs, StepsWrapIntoRange)
{
    struct Case
    {
        int selected, delta, count, result;
    };
    const Case cases[] = {
        {2, 1, 3, 0}, {0, -1, 3, 2}, {7, 1, 3, 2}, {-1, 1, 3, 0}, {1, 1, 0, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SettingsTabs::stepped(c.selected, c.delta, c.count), c.result)
            << c.selected << " " << c.delta << " " << c.count;
    }
}

struct SettingsViewTest : ::testing::Test
{
    SettingsViewTest()
        : store(kit::SettingsStore::create(
              dir.path(), std::make_shared<kit::FileSecretStore>(dir / "secrets.json"),
              kit::SystemClock::shared()))
    {
        Appearance::apply(false);
        store->update([](kit::Settings& s) { s.displayName = "Studio"; });
    }
    ~SettingsViewTest() override
    {
        EXPECT_TRUE(store->waitForBackgroundSaves(kit::test::kWaitBudget));
    }

    kit::test::TempDir dir;
    std::shared_ptr<kit::SettingsStore> store;
    std::vector<std::optional<SettingsChange>> results;
};

TEST_F(SettingsViewTest, OnlyThePageOnShowCanBeReachedAndItsSizeStays)
{
    auto draft = std::make_shared<SettingsDraft>(store->settings());
    SettingsView view(store, draft, [this](auto change) { results.push_back(change); });
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    const QSize size = view.size();
    EXPECT_EQ(view.pages()->currentIndex(), 0);
    EXPECT_FALSE(view.nameField()->hasFocus());
    EXPECT_FALSE(view.checkboxes()[0]->isVisible());
    QTest::keyClick(&view, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(draft->tab().get(), 1);
    EXPECT_TRUE(view.checkboxes()[0]->isVisible());
    EXPECT_FALSE(view.nameField()->isVisible());
    QTest::keyClick(&view, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(&view, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(draft->tab().get(), 2);
    EXPECT_EQ(view.size(), size);
    // A click on a tab selects it.
    QTest::mouseClick(view.tabs()->tab(0), Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(draft->tab().get(), 0);
}

// A page switch from a check box with the keyboard's focus places the focus
// on the new page's first check box, and shows it there, as Tab would:
// Ctrl+Tab to General, Ctrl+Shift+Tab back to Viewing. Space then changes
// the setting the person sees marked. (The focus came to the check box
// unmarked, and Space changed a setting unseen.)
TEST_F(SettingsViewTest, APageSwitchFromACheckBoxMarksWhereTheFocusGoes)
{
    auto draft = std::make_shared<SettingsDraft>(store->settings());
    SettingsView view(store, draft, [this](auto change) { results.push_back(change); });
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    // The focus ring lies around a check box's label, in the accent colour
    // (the box itself, checked, is of that colour too).
    const auto marked = [](QWidget* box) {
        const QImage shown = box->grab().toImage();
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = FluentCheckbox::kBox + 2; x < shown.width(); ++x) {
                if (test::near(shown.pixelColor(x, y), theme::kAccent)) {
                    return true;
                }
            }
        }
        return false;
    };
    const std::vector<FluentCheckbox*> boxes = view.checkboxes();
    ASSERT_EQ(boxes.size(), 7U) << "five on Viewing, two on General";
    QTest::keyClick(&view, Qt::Key_Tab, Qt::ControlModifier);
    ASSERT_EQ(draft->tab().get(), 1);
    boxes[2]->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(marked(boxes[2]));

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
    ASSERT_EQ(draft->tab().get(), 2);
    EXPECT_EQ(QApplication::focusWidget(), boxes[5]);
    EXPECT_TRUE(marked(boxes[5])) << "the focus unmarked on General";
    const bool hints = draft->showTooltips().get();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_NE(draft->showTooltips().get(), hints) << "Space changes the marked option";

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab,
                    Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(draft->tab().get(), 1);
    QWidget* at = QApplication::focusWidget();
    ASSERT_NE(at, nullptr);
    EXPECT_TRUE(at->isVisible()) << "the focus on a hidden page";
    EXPECT_NE(std::find(boxes.begin(), boxes.begin() + 5, at), boxes.begin() + 5);
    EXPECT_TRUE(marked(at)) << "the focus unmarked on Viewing";
}

// The notes under the options are drawn in the card's secondary text colour,
// in both looks.
TEST_F(SettingsViewTest, NotesTakeTheCardsSecondaryTextColour)
{
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        Appearance::apply(dark);
        auto draft = std::make_shared<SettingsDraft>(store->settings());
        SettingsView view(store, draft, [this](auto change) { results.push_back(change); });
        draft->tab().set(2);
        view.show();
        QApplication::processEvents();
        QLabel* note = nullptr;
        for (QLabel* label : view.findChildren<QLabel*>()) {
            if (label->text().startsWith(QStringLiteral("Tailscale carries no broadcasts"))) {
                note = label;
            }
        }
        ASSERT_NE(note, nullptr);
        const QImage shot = note->grab().toImage();
        const QColor expected = Appearance::color(Palette{dark}.surfaceSecondaryText());
        // The most inked pixel of the text is its colour.
        QColor inked = shot.pixelColor(0, 0);
        for (int y = 0; y < shot.height(); ++y) {
            for (int x = 0; x < shot.width(); ++x) {
                const QColor pixel = shot.pixelColor(x, y);
                if (dark ? pixel.lightness() > inked.lightness()
                         : pixel.lightness() < inked.lightness()) {
                    inked = pixel;
                }
            }
        }
        EXPECT_LE(std::abs(inked.lightness() - expected.lightness()), 6)
            << inked.name().toStdString() << " drawn, " << expected.name().toStdString()
            << " wanted";
        EXPECT_EQ(note->palette().color(QPalette::WindowText), expected);
    }
    Appearance::apply(false);
}

TEST_F(SettingsViewTest, SaveWritesOnlyWhatChangedAndReportsTheViewerOptions)
{
    store->update([](kit::Settings& s) { s.typeCharacters = false; });
    auto draft = std::make_shared<SettingsDraft>(store->settings());
    SettingsView view(store, draft, [this](auto change) { results.push_back(change); });
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    // Changed elsewhere while the dialog is open, and left alone here.
    store->update([](kit::Settings& s) { s.smoothScaling = !s.smoothScaling; });
    const bool smooth = store->settings().smoothScaling;

    draft->tab().set(1);
    view.checkboxes()[3]->click();  // send characters as typed
    view.checkboxes()[1]->click();  // share copied text, on and off again
    view.checkboxes()[1]->click();
    draft->tab().set(0);
    view.nameField()->selectAll();
    QTest::keyClicks(view.nameField(), "  Den  ");
    view.defaultButton()->click();

    ASSERT_EQ(results.size(), 1U);
    ASSERT_TRUE(results[0]);
    EXPECT_EQ(results[0]->bits, SettingsChange::kTypeCharacters);
    const kit::Settings saved = store->settings();
    EXPECT_TRUE(saved.typeCharacters);
    EXPECT_EQ(saved.displayName, "Den");
    EXPECT_EQ(saved.smoothScaling, smooth);

    // Escape reports nothing.
    QTest::keyClick(&view, Qt::Key_Escape);
    ASSERT_EQ(results.size(), 2U);
    EXPECT_FALSE(results[1]);
}

TEST_F(SettingsViewTest, TheDialogsHintsFollowItsCheckboxAtOnce)
{
    HintSwitch::install(true);
    auto draft = std::make_shared<SettingsDraft>(store->settings());
    SettingsView view(store, draft, [this](auto change) { results.push_back(change); });
    EXPECT_TRUE(HintSwitch::showsHint(*view.defaultButton()));
    draft->showTooltips().set(false);
    EXPECT_FALSE(HintSwitch::showsHint(*view.defaultButton()));
    view.cancelButton()->click();
    EXPECT_TRUE(HintSwitch::shared().enabled());
}

// On a 1024 x 768 screen at scale 2 the pages scroll (the dialog needs more
// than the screen's 384 rows). Every place Tab stops at on each page shows
// that it has the focus, in sight; the pages' own area is one of them, where
// the arrows scroll the page to its note. A page shown by Ctrl+Tab or a click
// on its tab opens at its top, its heading in sight, however far the last
// one was scrolled. (The area stopped Tab with nothing marked, and Ctrl+Tab
// showed the next page scrolled as far down as the last, its heading out of
// sight.)
TEST(SettingsViewSmallScreen, EveryTabStopIsMarkedAndEachPageOpensAtItsTop)
{
    test::runOnSmallScreen(
        "SettingsViewTest.DISABLED_EveryTabStopIsMarkedAndEachPageOpensAtItsTop");
}

TEST_F(SettingsViewTest, DISABLED_EveryTabStopIsMarkedAndEachPageOpensAtItsTop)
{
    if (!test::beginChild()) {
        return;
    }
    ASSERT_EQ(QGuiApplication::primaryScreen()->availableGeometry().size(), QSize(512, 384));
    auto draft = std::make_shared<SettingsDraft>(store->settings());
    SettingsView view(store, draft, [this](auto change) { results.push_back(change); });
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    auto* pages = view.pagesScroller();
    ASSERT_NE(pages, nullptr) << "the pages scroll on this screen";
    QScrollBar& bar = *pages->verticalScrollBar();
    const auto press = [](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
        QApplication::processEvents();
    };
    // The focus's widget shows it: the dialog's picture around the widget
    // (where a mark may lie just outside it) differs from the one it shows
    // without it, at the same place.
    const auto showsFocus = [&view](QWidget& at) {
        const QRect around = QRect(at.mapTo(&view, QPoint()), at.size()).adjusted(-4, -4, 4, 4);
        const QImage focused = view.grab(around).toImage();
        at.clearFocus();
        const QImage plain = view.grab(around).toImage();
        at.setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        return focused != plain;
    };
    const auto inSight = [&](const QWidget& at) {
        if (!pages->widget()->isAncestorOf(&at)) {
            return true;
        }
        const QRect shown(at.mapTo(pages->viewport(), QPoint()), at.size());
        return pages->viewport()->rect().contains(shown);
    };
    const auto headingInSight = [&](int page) {
        const auto* heading = view.pages()->widget(page)->findChild<SectionTitle*>();
        return heading != nullptr && heading->isVisible() && inSight(*heading);
    };

    for (int page = 0; page < 3; ++page) {
        SCOPED_TRACE(page);
        ASSERT_EQ(draft->tab().get(), page);
        EXPECT_EQ(bar.value(), 0) << "the page opened at its top";
        EXPECT_TRUE(headingInSight(page));
        // Round the dialog from its default button.
        QWidget* start = QApplication::focusWidget();
        ASSERT_NE(start, nullptr);
        int stops = 0;
        bool pagesStop = false;
        do {
            press(Qt::Key_Tab);
            QWidget* at = QApplication::focusWidget();
            ASSERT_NE(at, nullptr);
            SCOPED_TRACE(at->metaObject()->className());
            EXPECT_TRUE(showsFocus(*at)) << "a Tab stop with nothing marked";
            EXPECT_TRUE(inSight(*at)) << "a Tab stop out of sight";
            pagesStop = pagesStop || at == pages;
            ++stops;
        } while (QApplication::focusWidget() != start && stops < 20);
        EXPECT_TRUE(pagesStop);
        EXPECT_LT(stops, 20);
        // At the pages' area, the keys scroll them: End to their end, where
        // the notes are, Up a little way back.
        pages->setFocus(Qt::TabFocusReason);
        EXPECT_GT(bar.maximum(), 0);
        press(Qt::Key_End);
        EXPECT_EQ(bar.value(), bar.maximum());
        press(Qt::Key_Up);
        EXPECT_LT(bar.value(), bar.maximum());
        press(Qt::Key_End);
        if (page < 2) {
            press(Qt::Key_Tab, Qt::ControlModifier);
        }
    }
    // A click on a tab: the same.
    QTest::mouseClick(view.tabs()->tab(1), Qt::LeftButton, {}, QPoint(2, 2));
    ASSERT_EQ(draft->tab().get(), 1);
    EXPECT_EQ(bar.value(), 0);
    EXPECT_TRUE(headingInSight(1));
}

}  // namespace
}  // namespace app
