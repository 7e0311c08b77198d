/*
 * Drives the About window through its Services hooks. startCheck stores each update check's
 * completion callback with a fresh stop_source, and openUrl only records the address. The tests
 * check a fixed 500 px width and a 280 px change-log card for any log length, how Escape, Return
 * and Enter close the window, where keyboard focus lands on each opening, the links' look and
 * accessibility, each state of the update line, and that colours follow Appearance while the
 * window is open. The fixture's destructor resets the look so a forced light or dark look does not
 * carry into the next test.
 */
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/Main/AboutWindow.hpp"
#include "app/Main/TextLink.hpp"
#include "app/Main/UpdateCheckLineView.hpp"
#include "app/Theme/Appearance.hpp"
#include "app/Theme/CoffeeButton.hpp"
#include "app/Theme/FluentButton.hpp"
#include "app/Theme/HintSwitch.hpp"
#include "app/core/AboutContent.hpp"
#include "app/core/UpdateCheck/UpdateCheck.hpp"

#include "tests/app/widgets/PixelProbe.hpp"

namespace app {
namespace {

using test::near;
using Kind = ChangeLog::LineKind;

const std::string kPage = "https://tollivane.example/software/";

// An About window over checks the test finishes by hand and pages it only
// records.
class AboutWindowTest : public ::testing::Test
{
protected:
    // Passing std::nullopt drops any look a test forced with Appearance::apply.
    ~AboutWindowTest() override { Appearance::apply(std::nullopt); }

    // finished is the callback the window passed to startCheck, and calling it delivers that
    // check's answer. stop is the source whose token went back to the window, so stop_requested()
    // shows whether the window cancelled the check.
    struct Check
    {
        UpdateCheckLine::Finished finished;
        std::stop_source stop;
    };

    std::vector<Check> checks;
    std::vector<std::string> opened;

    std::unique_ptr<AboutWindow> make(std::vector<ChangeLog::Line> changeLog)
    {
        return std::make_unique<AboutWindow>(AboutWindow::Services{
            .startCheck =
                [this](UpdateCheckLine::Finished finished) {
                    // The returned stop_source is a copy that shares its stop state with the
                    // stored one, so a stop the window requests can still be read from checks
                    // after later pushes.
                    checks.push_back({std::move(finished), std::stop_source()});
                    return checks.back().stop;
                },
            .openUrl = [this](const std::string& address) { opened.push_back(address); },
            .productPage = kPage,
            .changeLog = std::move(changeLog),
        });
    }

    // Builds a version line, a heading and `items` copies of one long item; the first test uses 40
    // to make the card scroll.
    static std::vector<ChangeLog::Line> longLog(int items)
    {
        std::vector<ChangeLog::Line> lines{{Kind::version, "Version 2.0"}, {Kind::heading, "New"}};
        for (int i = 0; i < items; ++i) {
            lines.push_back({Kind::item,
                             "A change that takes a good few words to tell, so that "
                             "it wraps onto a second line in the card"});
        }
        return lines;
    }

    // findChildren searches recursively, so this picks up labels nested at any depth under root.
    static QStringList labelTexts(const QWidget& root)
    {
        QStringList texts;
        for (const QLabel* label : root.findChildren<QLabel*>()) {
            texts << label->text();
        }
        return texts;
    }
};

TEST_F(AboutWindowTest, KeepsItsSizeWhateverTheChangeLog)
{
    Appearance::apply(false);
    auto shortLog = make({{Kind::version, "Version 1.0"}});
    auto longer = make(longLog(40));
    auto none = make({});
    // Each window must also match the short-log window's height, so no change log, however long or
    // absent, resizes the dialog.
    for (AboutWindow* window : {shortLog.get(), longer.get(), none.get()}) {
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        EXPECT_EQ(window->width(), 500);
        // The change log's parent is the card, and its height is fixed.
        EXPECT_EQ(window->changeLog()->parentWidget()->height(), 280);
        EXPECT_EQ(window->height(), shortLog->height());
    }
    // The long log scrolls inside its card.
    EXPECT_GT(longer->changeLog()->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(shortLog->changeLog()->verticalScrollBar()->maximum(), 0);
    // A build without a change log says so, and nothing else is in the card.
    const QStringList inCard = labelTexts(*none->changeLog());
    EXPECT_EQ(inCard, QStringList{QStringLiteral("No changelog in this build.")});
    EXPECT_TRUE(labelTexts(*longer->changeLog()).contains(QStringLiteral("Version 2.0")));
    EXPECT_TRUE(labelTexts(*longer).contains(
        QStringLiteral("Remote desktop for the computers on your network. "
                       "No cloud, no accounts, nothing to install.")));
}

TEST_F(AboutWindowTest, EscapeClosesAndReturnPressesClose)
{
    auto window = make({});
    QSignalSpy closes(window->closeButton(), &QPushButton::clicked);
    // The same window is reopened for each key. Escape hides it without clicking, while Return and
    // Enter press Close, which is why two clicks are counted below.
    for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
        SCOPED_TRACE(key);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        QTest::keyClick(window.get(), key);
        EXPECT_FALSE(window->isVisible());
    }
    EXPECT_EQ(closes.count(), 2);
}

// Each time it opens, the window has the keyboard's focus at Close, marked as
// a dialog's default button is, since Return presses it. (Close had no mark.)
// Brought back from its minimised state it keeps the focus where the person
// put it. (Close took it at every show.)
TEST_F(AboutWindowTest, ItOpensWithCloseMarkedAsTheDefault)
{
    Appearance::apply(false);
    auto window = make({});
    FluentButton& close = *window->closeButton();
    for (int opening = 0; opening < 2; ++opening) {
        SCOPED_TRACE(opening);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        // Runs pending events so the focus widget and the button's painted mark reflect the
        // activation before they are read.
        QApplication::processEvents();
        EXPECT_EQ(QApplication::focusWidget(), &close);
        // The mark: a line in the button's text colour 2 px inside its edge.
        const QImage shown = close.grab().toImage();
        EXPECT_TRUE(near(shown.pixelColor(2, shown.height() / 2), close.colors().text))
            << "Close unmarked";

        // Backtab moves focus from Close to another widget in the window, and restoring from
        // minimised must leave it there.
        QTest::keyClick(window.get(), Qt::Key_Backtab);
        QWidget* moved = QApplication::focusWidget();
        ASSERT_NE(moved, &close);
        ASSERT_TRUE(window->isAncestorOf(moved));
        window->showMinimized();
        QApplication::processEvents();
        window->showNormal();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        QApplication::processEvents();
        EXPECT_EQ(QApplication::focusWidget(), moved) << "the focus moved back to Close";
        // Closing makes the second pass a fresh opening, where focus must again start at Close.
        window->close();
    }
}

TEST_F(AboutWindowTest, LinksAndSupportButton)
{
    // Switched off so that only help that is not a hint shows; it is switched on again at the end
    // of the test.
    HintSwitch::install(false);
    auto window = make({});
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));

    TextLink* link = window->productLink();
    // The link's text drops the scheme, while its tooltip keeps the full address.
    EXPECT_EQ(link->text(), QStringLiteral("tollivane.example/software/"));
    EXPECT_EQ(link->toolTip().toStdString(), kPage);
    EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_TRUE(link->font().underline());
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(link);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Link);
    EXPECT_EQ(accessible->text(QAccessible::Name), link->text());
    // Their help is no hint: it shows with hints switched off.
    EXPECT_TRUE(HintSwitch::showsHint(*link));
    EXPECT_TRUE(HintSwitch::showsHint(*window->supportButton()));
    EXPECT_FALSE(HintSwitch::showsHint(*window->closeButton()));

    QTest::mouseClick(link, Qt::LeftButton);
    QTest::mouseClick(window->supportButton(), Qt::LeftButton);
    // Each click records its address through openUrl, in click order.
    ASSERT_EQ(opened.size(), 2U);
    EXPECT_EQ(opened[0], kPage);
    EXPECT_EQ(opened[1], AboutContent::donationPage());
    EXPECT_EQ(window->supportButton()->toolTip().toStdString(),
              "Support Tollivane: " + std::string(AboutContent::donationPage()));
    EXPECT_TRUE(window->supportButton()->text().startsWith(QStringLiteral("\u2615  ")));
    EXPECT_TRUE(window->closeButton()->accent());
    HintSwitch::install(true);
}

TEST_F(AboutWindowTest, UpdateLineShowsEachStateAndStopsWhenTheWindowCloses)
{
    Appearance::apply(false);
    auto window = make({});
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    UpdateCheckLineView& line = *window->updateLine();
    QLabel& status = *line.statusLabel();
    TextLink& link = *line.link();
    EXPECT_FALSE(status.isVisible());
    EXPECT_EQ(link.text(), QStringLiteral("Check for updates"));
    EXPECT_EQ(link.toolTip().toStdString(), kPage);

    // The click starts a check, and the status line stands in for the link until that check's
    // callback runs.
    QTest::mouseClick(&link, Qt::LeftButton);
    EXPECT_EQ(status.text(), QStringLiteral("Checking\u2026"));
    EXPECT_TRUE(status.isVisible());
    EXPECT_FALSE(link.isVisible());

    // A long sentence wraps instead of widening the window.
    const std::string sentence =
        "Couldn't check: the secure connection to the web page failed, which is a long sentence "
        "for such a short line.";
    ASSERT_EQ(checks.size(), 1U);
    // Delivering a failure shows its sentence as the status and turns the link into a new try.
    checks[0].finished(UpdateCheck::Result{UpdateCheck::Outcome::failed, sentence, {}});
    QCoreApplication::processEvents();
    EXPECT_EQ(status.text().toStdString(), sentence);
    EXPECT_EQ(link.text(), QStringLiteral("Check again"));
    EXPECT_TRUE(link.isVisible());
    EXPECT_EQ(window->width(), 500);
    // A status taller than one line of its font shows that the sentence wrapped.
    EXPECT_GT(status.height(), QFontMetrics(status.font()).height());
    EXPECT_EQ(status.foregroundRole(), QPalette::PlaceholderText);
    EXPECT_TRUE(
        near(status.palette().color(QPalette::PlaceholderText), Palette{false}.secondaryText()));

    // Closing during a check stops it; its answer, when it comes, changes nothing.
    QTest::mouseClick(&link, Qt::LeftButton);
    ASSERT_EQ(checks.size(), 2U);
    window->close();
    // Closing must request a stop on the running check's source. The answer delivered next arrives
    // after the close, so reopening must show the line as it was before any check.
    EXPECT_TRUE(checks[1].stop.stop_requested());
    checks[1].finished(
        UpdateCheck::Result{UpdateCheck::Outcome::newer, "Version 9 is available.", "9"});
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_FALSE(status.isVisible());
    EXPECT_EQ(link.text(), QStringLiteral("Check for updates"));

    // A newer version: the link opens the page and the line stays so.
    QTest::mouseClick(&link, Qt::LeftButton);
    ASSERT_EQ(checks.size(), 3U);
    checks[2].finished(
        UpdateCheck::Result{UpdateCheck::Outcome::newer, "Version 9 is available.", "9"});
    QCoreApplication::processEvents();  // the link's new size
    EXPECT_EQ(link.text(), QStringLiteral("Open the download page"));
    QTest::mouseClick(&link, Qt::LeftButton);
    // Opening the page records the address once and starts no fourth check.
    EXPECT_EQ(opened, std::vector<std::string>{kPage});
    EXPECT_EQ(checks.size(), 3U);
    // Unlike the stopped check above, a finished newer-version answer stays after closing and
    // reopening.
    window->close();
    window->show();
    EXPECT_EQ(status.text(), QStringLiteral("Version 9 is available."));
    EXPECT_EQ(link.text(), QStringLiteral("Open the download page"));
}

TEST_F(AboutWindowTest, FollowsTheAppearanceWhileOpen)
{
    Appearance::apply(false);
    auto window = make({{Kind::version, "Version 1.0"}});
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    for (const bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        // The look is switched while the window is already shown, so this checks that it recolours
        // in place.
        Appearance::apply(dark);
        QCoreApplication::processEvents();
        const Palette palette{dark};
        const QImage picture = window->grab().toImage();
        // Points 3 px in from the top-left and bottom-left corners show only the window's
        // background.
        EXPECT_TRUE(near(picture.pixelColor(3, 3), palette.background()));
        EXPECT_TRUE(near(picture.pixelColor(3, picture.height() - 3), palette.background()));
        EXPECT_TRUE(
            near(window->palette().color(QPalette::PlaceholderText), palette.secondaryText()));
        EXPECT_TRUE(near(window->palette().color(QPalette::WindowText), palette.text()));
    }
}

}  // namespace
}  // namespace app
