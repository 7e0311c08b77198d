// The viewer window on Qt's offscreen platform over a real session whose host
// end the test plays: its title and size, how its toolbar gives up width as
// the window narrows, keys kept from the program's shortcuts, keys at other
// widgets sent on, menus tracked, announcements, the explanation of Send
// shortcuts (the offscreen platform cannot capture them), and closing, with
// the keys held let go. The toolbar's own controls and menus are checked on a
// bare toolbar.

#include <sys/socket.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Link/Connection.hpp"
#include "kit/Messages/FileAccept.hpp"
#include "kit/Messages/FileStart.hpp"
#include "kit/Messages/Goodbye.hpp"
#include "kit/Messages/Notice.hpp"
#include "kit/Messages/ReleaseAll.hpp"
#include "kit/Util/TollivaneError.hpp"
#include "kit/Viewer/Reconnect.hpp"
#include "kit/Viewer/RemoteSession.hpp"
#include "kit/Viewer/TransferMeter.hpp"

#include "app/Theme/FluentButton.hpp"
#include "app/Viewer/Picture/RemoteView.hpp"
#include "app/Viewer/Toolbar/ActionButton.hpp"
#include "app/Viewer/Toolbar/ReadOut.hpp"
#include "app/Viewer/Toolbar/ToolbarPicker.hpp"
#include "app/Viewer/Toolbar/ViewerActions.hpp"
#include "app/Viewer/Toolbar/ViewerToolbar.hpp"
#include "app/Viewer/ViewerContent.hpp"
#include "app/Viewer/ViewerWindow.hpp"
#include "app/core/Viewer/State/ToolbarRow.hpp"
#include "app/core/Viewer/ViewerLog.hpp"
#include "app/core/Viewer/Window/ViewerGeometry.hpp"

#include "tests/app/core/Viewer/ViewerTestRig.hpp"
#include "tests/app/e2e/InputRecords.hpp"
#include "tests/app/widgets/ScaledChild.hpp"
#include "tests/app/widgets/Viewer/ViewerWindowRig.hpp"
#include "tests/app/widgets/WaitBudgetMs.hpp"
#include "tests/support/Link/SealedPair.hpp"
#include "tests/support/Net/StalledWriter.hpp"
#include "tests/support/Util/TempDir.hpp"

namespace app {
namespace {

using test::ViewerRig;

// Text a host could send to make itself look official and lure a click.
const std::string kMarkup = "<b>Urgent</b><a href=\"https://example.invalid/\">update now</a>";

// What a person reads in rich text `html`, and whether it holds a link.
struct Read
{
    QString text;
    bool link = false;
};
Read readRich(const QString& html)
{
    QTextDocument document;
    document.setHtml(html);
    Read read{document.toPlainText(), false};
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            read.link = read.link || fragment.fragment().charFormat().isAnchor();
        }
    }
    return read;
}
// What a label shows, as Qt decides between plain and rich text.
Read shownBy(const QLabel& label)
{
    const bool rich = label.textFormat() == Qt::RichText ||
                      (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(label.text()));
    return rich ? readRich(label.text()) : Read{label.text(), false};
}
// What a tool tip shows: Qt takes a tip that looks like rich text for some.
Read shownTip(const QString& tip)
{
    return Qt::mightBeRichText(tip) ? readRich(tip) : Read{tip, false};
}

class ViewerWindowTest : public test::ViewerWindowRig
{
protected:
    ViewerWindowTest()
    {
        v.rig.executor->advance(1.0);  // a statistics tick
    }

    ViewerToolbar& toolbar() { return window->content().toolbar(); }
    FluentButton& button(const QString& prefix)
    {
        for (auto* candidate : toolbar().findChildren<FluentButton*>()) {
            if (candidate->text().startsWith(prefix)) {
                return *candidate;
            }
        }
        throw std::runtime_error("no button " + prefix.toStdString());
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
    // The input records the host receives up to the session's end.
    std::vector<std::string> inputUntilTheEnd()
    {
        std::vector<std::string> records;
        try {
            while (const auto message = v.rig.link.host->receive()) {
                if (std::string record = test::describeInput(*message); !record.empty()) {
                    records.push_back(std::move(record));
                }
            }
        } catch (const kit::TollivaneError&) {
            // A reset ends the stream as its end does.
        }
        return records;
    }
    // Alt pressed in the active window, which sends it to the remote
    // computer at once.
    void holdAlt()
    {
        activate();
        constexpr quint32 kX11LeftAlt = 56 + 8;
        QKeyEvent alt(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier, kX11LeftAlt, 0, 0);
        QApplication::sendEvent(&window->remoteView(), &alt);
        ASSERT_EQ(test::describeInput(next(kit::MessageType::key)), "key 164 56 down");
    }
    // What the window lets go of as it closes with Alt held: a Ctrl tap, as
    // for a lost focus, and every key.
    static std::vector<std::string> altLetGo()
    {
        return {"key 162 29 down", "key 162 29 up", "release all"};
    }
};

TEST_F(ViewerWindowTest, TheWindowIsTitledAndSizedToThePictureBelowItsToolbar)
{
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), QString::fromUtf8("Studio \u2014 Tollivane"));
    EXPECT_EQ(toolbar().displayPicker().currentText(),
              QString::fromUtf8("Display 1: 640\u00d7360 (main)"));
    EXPECT_EQ(window->minimumHeight(), viewerGeometry::kMinHeight);

    // Sized once to the picture: 640 x 360 below the toolbar band, as wide as
    // the toolbar with the demo's room where the screen allows.
    EXPECT_EQ(window->height(), 360 + ViewerToolbar::kBand);
    EXPECT_GE(window->width(), 640);
}

TEST_F(ViewerWindowTest, ANarrowRowCutsTheStatisticsFirstAndKeepsTheFixedItemsWhole)
{
    v.rig.link.host->send(kit::Notice{"Demo blocked the input."});
    v.rig.pumpUntil([&] { return v.rig.session->notice().get().has_value(); });
    auto& bar = toolbar();

    // Wider than the offscreen screen, which only a window manager would
    // refuse: the row as a wide screen shows it.
    window->resize(bar.minContentWidth() + bar.notice().wantedWidth() + 20, window->height());
    QApplication::processEvents();
    EXPECT_EQ(bar.notice().width(), bar.notice().wantedWidth()) << "the notice whole";
    EXPECT_LT(bar.stats().width(), bar.stats().wantedWidth()) << "the statistics cut";

    // Without the notice, which would send items into "»" at this width.
    v.rig.session->notice().set(std::nullopt);
    window->resize(bar.minContentWidth(), window->height());
    QApplication::processEvents();
    EXPECT_EQ(bar.stats().width(), 0);
    int right = 0;
    for (const auto* item : bar.fixedItems()) {
        EXPECT_GT(item->width(), 0);
        right = std::max(right, item->geometry().right());
    }
    EXPECT_LT(right, bar.width()) << "every fixed item inside the row";
}

TEST_F(ViewerWindowTest, ClosingTheWindowEndsTheSessionAndLeavesNoController)
{
    std::weak_ptr<ViewerWindowController> weak = controller;
    controller.reset();
    window->closeByProgram();
    EXPECT_TRUE(weak.expired());
    EXPECT_TRUE(list.all().empty());
    EXPECT_FALSE(v.rig.session->state().get().connected);
    v.rig.drainUntilViewerEnds();
}

// An application-wide shortcut (as the menu bar's Quit is) does not take a
// key the viewer sends to the remote computer; with the viewer view-only the
// key is the program's again.
TEST_F(ViewerWindowTest, TheProgramsShortcutsLeaveKeysMeantForTheRemoteComputer)
{
    QWidget other;
    QAction quit(QStringLiteral("Quit"));
    quit.setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    quit.setShortcutContext(Qt::ApplicationShortcut);
    other.addAction(&quit);
    other.show();
    int quits = 0;
    QObject::connect(&quit, &QAction::triggered, [&] { ++quits; });
    activate();

    QTest::keyClick(&window->remoteView(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quits, 0);

    controller->toggleViewOnly();
    QTest::keyClick(&window->remoteView(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quits, 1);
}

// A key that arrives at another widget of the window, the one with the
// focus, goes to the remote computer; the parents it then passes through do
// not send it again, and a view-only window sends nothing.
TEST_F(ViewerWindowTest, AKeyAtTheFocusedWidgetGoesToTheRemoteComputerOnce)
{
    activate();
    // The first button, which even this narrow screen's row shows.
    FluentButton& focused = button(QStringLiteral("Fit to window"));
    focused.setFocus(Qt::OtherFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), &focused);
    // Sends A's press and release to `to`; the key records the viewer sent,
    // read up to a keyframe request sent as a marker.
    const auto keysSentFrom = [&](QWidget& to) {
        constexpr quint32 kX11A = 30 + 8;
        for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent event(type, Qt::Key_A, Qt::NoModifier, kX11A, 0, 0, QStringLiteral("a"));
            QApplication::sendEvent(&to, &event);
        }
        v.rig.session->refresh();
        int keys = 0;
        for (auto message = v.rig.fromViewer();
             message.type != kit::codeOf(kit::MessageType::requestKeyframe) && message.type != 0;
             message = v.rig.fromViewer()) {
            keys += message.type == kit::codeOf(kit::MessageType::key) ? 1 : 0;
        }
        return keys;
    };

    EXPECT_EQ(keysSentFrom(focused), 2);
    EXPECT_EQ(keysSentFrom(toolbar()), 0) << "a parent of the focused widget";
    controller->toggleViewOnly();
    EXPECT_EQ(keysSentFrom(focused), 0) << "view-only";
}

// After the link broke and a reconnect got in, the window shows the new
// session's pictures and sends it the keys typed from then on: a colour the
// lost session never sent, and a key press that reaches the new host.
TEST_F(ViewerWindowTest, AReconnectedWindowShowsAndDrivesTheNewSession)
{
    kit::Reconnect::OnOutcome deliver;
    controller->setReconnectSource(ReconnectSource{v.store, {}, {}}, test::heldRun(deliver));
    activate();
    v.rig.link.host->close();
    v.rig.pumpUntilClosed();
    v.rig.executor->runPending();
    ASSERT_TRUE(controller->state()->reconnecting().get());
    ASSERT_TRUE(deliver);
    // The panel's card is as wide as its first line needs.
    QApplication::processEvents();
    const QLabel* lost = nullptr;
    for (const QLabel* label : window->findChildren<QLabel*>()) {
        if (label->text() == QStringLiteral("The connection to Studio was lost.")) {
            lost = label;
        }
    }
    ASSERT_NE(lost, nullptr);
    EXPECT_TRUE(lost->isVisible());
    EXPECT_LT(lost->height(), 2 * lost->fontMetrics().lineSpacing()) << "on one line";

    kit::test::SealedPair second;
    deliver(kit::Reconnect::Outcome::connected(
        kit::ViewerSession{second.viewer, ViewerRig::kHostId, "Studio", "fp", false}));
    ASSERT_FALSE(controller->state()->reconnecting().get());
    second.host->send(ViewerRig::screen({{"Display", 0, 0, 640, 360, true}}, 640, 360));
    second.host->send(kit::test::solidFrame(1, 640, 360, 200, 100, 50));
    ASSERT_TRUE(
        v.rig.pumpUntil([&] { return controller->session()->currentSurface() != nullptr; }));
    QApplication::processEvents();
    RemoteView& view = window->remoteView();
    const QImage shot = view.grab().toImage();
    EXPECT_EQ(shot.pixelColor(view.width() / 2, view.height() / 2), QColor(50, 100, 200))
        << "the new session's picture";

    activate();
    constexpr quint32 kX11A = 30 + 8;
    for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        QKeyEvent event(type, Qt::Key_A, Qt::NoModifier, kX11A, 0, 0, QStringLiteral("a"));
        QApplication::sendEvent(&view, &event);
    }
    // A keyframe request marks the end of what the keys sent.
    controller->session()->refresh();
    int keys = 0;
    for (auto message = kit::test::SessionRig::nextFrom(*second.host);
         message.type != kit::codeOf(kit::MessageType::requestKeyframe) && message.type != 0;
         message = kit::test::SessionRig::nextFrom(*second.host)) {
        keys += message.type == kit::codeOf(kit::MessageType::key) ? 1 : 0;
    }
    EXPECT_EQ(keys, 2) << "the key's press and release at the new host";
}

// A host's words arrive as markup and a link: every place the window shows
// them (the disconnected message, the notice's and the transfer line's tips,
// a cut statistics text, which names the host's capture method) shows the
// characters as they are, and no link.
TEST_F(ViewerWindowTest, HostTextIsShownAsTextEverywhere)
{
    const QString literal = QString::fromStdString(kMarkup);
    // A capture method's name is kept to 16 characters.
    const std::string method = "<a href=x>y</a>";
    v.showScreen(kit::ScreenInfo{0, 640, 360, method, {{"Display", 0, 0, 640, 360, true}}});
    v.rig.executor->advance(1.0);
    v.rig.link.host->send(kit::Notice{kMarkup});
    v.rig.pumpUntil([&] { return v.rig.session->notice().get().has_value(); });
    v.rig.session->transfer().set(
        kit::TransferDisplay{"Received " + kMarkup, false, false, {}, {}});
    window->resize(window->minimumWidth(), window->height());
    QApplication::processEvents();

    auto& bar = toolbar();
    ASSERT_TRUE(bar.stats().text().contains(QString::fromStdString(method)));
    ASSERT_LT(bar.stats().width(), bar.stats().wantedWidth()) << "the statistics cut";
    struct Tip
    {
        const char* name;
        QString tip;
        QString shown;
    };
    const Tip tips[] = {
        {"notice", bar.notice().toolTip(), literal},
        {"transfer line", bar.transferLabel().toolTip(), QStringLiteral("Received ") + literal},
        {"statistics", bar.stats().toolTip(), bar.stats().text()},
    };
    for (const Tip& tip : tips) {
        SCOPED_TRACE(tip.name);
        // Every character as sent; a long tip is broken into lines.
        const Read read = shownTip(tip.tip);
        EXPECT_EQ(read.text.simplified(), tip.shown.simplified());
        EXPECT_FALSE(read.link);
    }
    EXPECT_EQ(bar.stats().accessibleName(), bar.stats().text());

    v.rig.link.host->send(kit::Goodbye{kMarkup});
    v.rig.pumpUntilClosed();
    v.rig.executor->runPending();
    QMessageBox* box = window->disconnectedMessage();
    ASSERT_NE(box, nullptr);
    const QLabel* informative = nullptr;
    for (const QLabel* label : box->findChildren<QLabel*>()) {
        if (label->text() == literal) {
            informative = label;
        }
    }
    ASSERT_NE(informative, nullptr) << "the reason in the message";
    const Read read = shownBy(*informative);
    EXPECT_EQ(read.text, literal);
    EXPECT_FALSE(read.link);
    EXPECT_FALSE(informative->openExternalLinks());
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_FALSE(box->windowFlags() &
                 (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    box->accept();
}

// Ctrl+W closes the window while its keys are not sent to the remote
// computer (here: view-only); while they are, it goes there as a key.
TEST_F(ViewerWindowTest, CtrlWClosesTheWindowOnlyWhenItsKeysAreNotSent)
{
    std::vector<std::string> log;
    ViewerLog::setSink([&](const std::string& line) { log.push_back(line); });
    activate();
    ASSERT_TRUE(window->takesKeys());
    QTest::keyClick(&window->remoteView(), Qt::Key_W, Qt::ControlModifier);
    QApplication::processEvents();
    EXPECT_FALSE(controller->isFinished()) << "the key went to the remote computer";

    controller->toggleViewOnly();
    ASSERT_FALSE(window->takesKeys());
    QTest::keyClick(&window->remoteView(), Qt::Key_W, Qt::ControlModifier);
    QApplication::processEvents();
    EXPECT_TRUE(controller->isFinished());
    EXPECT_EQ(log, std::vector<std::string>{
                       "Viewer of Studio closed by the user (close button or Ctrl+W)"});
    ViewerLog::setSink({});
}

// The ways a viewer closes with keys held on the remote computer.
struct CloseWay
{
    const char* name;
    void (*close)(ViewerWindow& window, ViewerWindowController& controller);
};

class ViewerWindowCloseTest : public ViewerWindowTest,
                              public ::testing::WithParamInterface<CloseWay>
{
};

// Alt goes to the remote computer at its press; with Alt+F4 the window
// manager then takes F4 and closes the window, which is never deactivated
// before its session ends. However the window closes, what it pressed is let
// go (with a Ctrl tap, as for a lost focus) before the host sees the end.
TEST_P(ViewerWindowCloseTest, KeysHeldOnTheRemoteComputerAreLetGoBeforeTheSessionEnds)
{
    ASSERT_NO_FATAL_FAILURE(holdAlt());
    GetParam().close(*window, *controller);
    QApplication::processEvents();
    EXPECT_TRUE(controller->isFinished());
    EXPECT_EQ(inputUntilTheEnd(), altLetGo());
}

INSTANTIATE_TEST_SUITE_P(
    EveryWay, ViewerWindowCloseTest,
    ::testing::Values(
        // The window manager's close button or shortcut.
        CloseWay{"WindowManager", [](ViewerWindow& w, ViewerWindowController&) { w.close(); }},
        // Ctrl+W, and Close in the menus.
        CloseWay{"CloseCommand",
                 [](ViewerWindow& w, ViewerWindowController&) { w.actions().close().trigger(); }},
        // The program quitting tears every viewer down.
        CloseWay{"Quit", [](ViewerWindow&, ViewerWindowController& c) { c.tearDown(); }},
        // The program's own close (Cancel on the reconnecting panel).
        CloseWay{"ByProgram",
                 [](ViewerWindow& w, ViewerWindowController&) { w.closeByProgram(); }}),
    [](const ::testing::TestParamInfo<CloseWay>& way) { return std::string(way.param.name); });

// A file is on its way to a host that has stopped reading, and the window
// closes with Alt held: the session's writer is stuck inside the file's data
// all through the close. The close returns at once rather than holding the
// main thread while the queue does not drain. Once the host reads again, it
// gets the rest of the record being written, then the releases, then the
// end: the file data queued is dropped, not the keys.
TEST_F(ViewerWindowTest, AStalledFileTransferNeitherHoldsTheCloseNorKeepsTheKeysDown)
{
    ASSERT_NO_FATAL_FAILURE(holdAlt());
    // Far more than the sockets hold.
    const auto file = v.folder.path() / "large.bin";
    std::ofstream(file).close();
    std::filesystem::resize_file(file, std::uintmax_t{32} << 20);
    // Small buffers, which the system no longer tunes: the kernel holds
    // little of the file once the host stops reading.
    constexpr int kBuffer = 16 * 1024;
    for (const auto& [fd, option] :
         {std::pair{v.rig.link.viewerFd(), SO_SNDBUF}, std::pair{v.rig.link.hostFd(), SO_RCVBUF}}) {
        ASSERT_EQ(::setsockopt(fd, SOL_SOCKET, option, &kBuffer, sizeof kBuffer), 0);
    }
    ASSERT_TRUE(v.rig.session->sendFiles({file}));
    const auto start = next(kit::MessageType::fileStart).decode<kit::FileStart>();
    // Messages the host does not take fill its inbox before the file's data
    // comes: its reader reads no more, and the writer is soon stuck for good.
    for (std::size_t i = 0; i <= kit::Connection::kMaxInboxMessages; ++i) {
        v.rig.session->refresh();
    }
    v.rig.link.host->send(kit::FileAccept{start.id});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return kit::test::writerStuck(v.rig.link.viewerFd(), v.rig.link.hostFd()); },
        test::kWaitBudgetMs));

    const auto closing = std::chrono::steady_clock::now();
    window->close();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - closing;
    ASSERT_TRUE(controller->isFinished());
    // The main thread used to wait here for the queue to drain, which a
    // transfer never lets it do: 0.1 s at the least, and the close then
    // dropped what was still queued.
    EXPECT_LT(took.count(), 0.1) << "the close waited";
    EXPECT_EQ(inputUntilTheEnd(), altLetGo());
}

// On a screen narrower than the toolbar's fixed items (the offscreen screen
// is 800 wide), the window is no wider than the screen: the items that do not
// fit go into the "»" menu with their state, so every control is reachable.
TEST_F(ViewerWindowTest, ANarrowScreenPutsTheItemsThatDoNotFitIntoTheOverflowMenu)
{
    const int screenWidth = window->screen()->availableGeometry().width();
    ASSERT_GT(toolbar().minContentWidth(), screenWidth);
    const int borders = window->frameGeometry().width() - window->width();
    EXPECT_LE(window->minimumWidth(), viewerGeometry::kMinWidth);
    EXPECT_LE(window->frameGeometry().width(), screenWidth);
    window->resize(screenWidth - borders, window->height());
    QApplication::processEvents();

    auto& bar = toolbar();
    ASSERT_TRUE(bar.overflowButton().isVisibleTo(&bar));
    EXPECT_LE(bar.overflowButton().geometry().right(), bar.width());
    controller->toggleViewOnly();  // a state the menu shows
    std::unique_ptr<QMenu> menu(bar.overflowMenu());
    QStringList entries;
    for (const QAction* action : menu->actions()) {
        if (!action->isSeparator()) {
            entries << action->text();
        }
    }
    QStringList hidden;
    for (const QWidget* item : bar.fixedItems()) {
        if (!item->isVisibleTo(&bar)) {
            if (const auto* button = qobject_cast<const FluentButton*>(item)) {
                hidden << button->text().remove(QStringLiteral(" \u25be"));
            }
        } else {
            EXPECT_LT(item->geometry().right(), bar.overflowButton().geometry().left());
        }
    }
    ASSERT_TRUE(hidden.contains(QStringLiteral("Refresh"))) << "the last item goes first";
    EXPECT_EQ(entries.mid(entries.size() - hidden.size()), hidden);
    const auto entry = [&](const QString& text) -> QAction* {
        for (QAction* action : menu->actions()) {
            if (action->text() == text) {
                return action;
            }
        }
        return nullptr;
    };
    if (QAction* keys = entry(QStringLiteral("Keys"))) {
        EXPECT_FALSE(keys->isEnabled()) << "no keys while view-only";
    }
    // Choosing an entry acts as the control does.
    if (QAction* viewOnly = entry(QStringLiteral("View only"))) {
        EXPECT_TRUE(viewOnly->isCheckable() && viewOnly->isChecked());
        viewOnly->trigger();
        EXPECT_FALSE(controller->state()->viewOnly().get());
    }
}

// A toolbar menu opening releases the keys held on the remote computer and
// keeps keys from it until the menu has closed.
TEST_F(ViewerWindowTest, AMenuIsTrackedFromItsOpeningUntilItCloses)
{
    activate();
    QMenu* menu = &window->actions().keysMenu();
    // The button's menu runs its own event loop until it closes.
    bool shown = false;
    QTimer::singleShot(0, menu, [&] {
        shown = menu->isVisible();
        EXPECT_TRUE(controller->state()->menuOpen().get());
        EXPECT_FALSE(window->takesKeys());
        EXPECT_EQ(next(kit::MessageType::releaseAll), kit::RawMessage::of(kit::ReleaseAll{}));
        menu->close();
    });
    QTest::mouseClick(&button(QStringLiteral("Keys")), Qt::LeftButton);
    ASSERT_TRUE(shown);
    QApplication::processEvents();
    EXPECT_FALSE(controller->state()->menuOpen().get());
    activate();  // the offscreen platform activates a menu when it shows
    EXPECT_TRUE(window->takesKeys());
}

// Announced on a label no one sees: its text and accessible name are what
// assistive technology reads out.
TEST_F(ViewerWindowTest, AnnouncementsGoToAnUnseenLabel)
{
    const std::string text = "The connection to Studio was lost. Reconnecting\u2026";
    window->announce(text);
    EXPECT_EQ(window->announcement().toStdString(), text);
    const QLabel* said = nullptr;
    for (const auto* label : window->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
        if (label->text() == window->announcement()) {
            said = label;
        }
    }
    ASSERT_NE(said, nullptr);
    EXPECT_EQ(said->accessibleName(), said->text());
    EXPECT_TRUE(said->size().isEmpty());
}

// Offscreen, as on any desktop without X11, Send shortcuts cannot capture:
// the window explains why in a window-modal box and the toggle stays off;
// while the box is up the window takes no keys.
TEST_F(ViewerWindowTest, SendShortcutsExplainsWhereItCannotWork)
{
    activate();
    QTest::mouseClick(&button(QStringLiteral("Send shortcuts")), Qt::LeftButton);
    QMessageBox* box = window->captureExplanation();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(box->text().toStdString(), ShortcutCapture::kExplainTitle);
    EXPECT_EQ(box->informativeText().toStdString(), ShortcutCapture::kExplainText);
    EXPECT_FALSE(controller->state()->sendShortcuts().get());
    EXPECT_FALSE(window->capturing());
    EXPECT_TRUE(window->dialogShown());
    EXPECT_FALSE(window->takesKeys());
    box->accept();
    QApplication::processEvents();
    EXPECT_FALSE(window->dialogShown());
}

// Every dialog the window opened ends with its session: the Send shortcuts
// explanation too, so the disconnected message never opens beside it.
TEST_F(ViewerWindowTest, TheSessionsEndEndsEveryDialogOfTheWindow)
{
    activate();
    QTest::mouseClick(&button(QStringLiteral("Send shortcuts")), Qt::LeftButton);
    const QPointer<QMessageBox> explanation = window->captureExplanation();
    ASSERT_FALSE(explanation.isNull());
    ASSERT_TRUE(explanation->isVisible());

    v.rig.link.host->send(kit::Goodbye{"The host was shut down."});
    v.rig.pumpUntilClosed();
    v.rig.executor->runPending();
    QApplication::processEvents();
    EXPECT_TRUE(explanation.isNull() || !explanation->isVisible());
    QMessageBox* message = window->disconnectedMessage();
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(message->isVisible());
    std::vector<QMessageBox*> shown;
    for (auto* box : window->findChildren<QMessageBox*>()) {
        if (box->isVisible()) {
            shown.push_back(box);
        }
    }
    EXPECT_EQ(shown, std::vector<QMessageBox*>{message});
    message->accept();
}

// In full screen the reconnecting panel covers the whole picture and takes
// the pointer's moves: the top edge reveals the toolbar all the same, the
// toolbar lies above the panel, and its controls work there (Fit to window,
// the first, which this narrow screen's row shows).
TEST_F(ViewerWindowTest, InFullScreenTheTopEdgeRevealsTheToolbarAboveTheReconnectingPanel)
{
    kit::Reconnect::OnOutcome deliver;
    controller->setReconnectSource(ReconnectSource{v.store, {}, {}}, test::heldRun(deliver));
    activate();
    auto& state = *controller->state();
    controller->toggleFullScreen();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return controller->fullScreen()->mode() == FullScreenFlow::Mode::fullScreen; }));
    v.rig.link.host->close();
    v.rig.pumpUntilClosed();
    v.rig.executor->runPending();
    QApplication::processEvents();
    QWidget& panel = window->content().reconnectingPanel();
    ASSERT_TRUE(panel.isVisible());
    ASSERT_EQ(panel.geometry(), window->rect()) << "the panel covers the whole window";
    QWindow* handle = window->windowHandle();
    QTest::mouseMove(handle, QPoint(window->width() / 2, 300));
    ASSERT_FALSE(state.toolbarShown().get());

    QTest::mouseMove(handle, QPoint(window->width() / 2, 0));
    EXPECT_TRUE(state.toolbarShown().get());
    ASSERT_TRUE(toolbar().isVisible());
    FluentButton& fit = button(QStringLiteral("Fit to window"));
    const QPoint spot = fit.mapTo(window, fit.rect().center());
    ASSERT_EQ(window->childAt(spot), &fit) << "the toolbar lies above the panel";
    const bool fitted = state.fit().get();
    QTest::mouseMove(handle, spot);
    EXPECT_TRUE(state.toolbarShown().get());
    QTest::mouseClick(handle, Qt::LeftButton, Qt::NoModifier, spot);
    EXPECT_NE(state.fit().get(), fitted);
}

// On a 1024 x 768 screen at scale 2 (512 points wide) the full-screen hint,
// the one place that says how to leave full screen, lies inside the window
// with its text inside its capsule: in two lines where one has no room,
// the shortcut whole. (It kept its one line, wider than the screen, and
// was cut at both ends: "…ove the pointer … leaves full scree…".)
TEST(ViewerWindowSmallScreen, TheFullScreenHintFitsTheScreen)
{
    test::runOnSmallScreen("ViewerWindowTest.DISABLED_TheFullScreenHintFitsTheScreen");
}

TEST_F(ViewerWindowTest, DISABLED_TheFullScreenHintFitsTheScreen)
{
    if (!test::beginChild()) {
        return;
    }
    activate();
    controller->toggleFullScreen();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return controller->fullScreen()->mode() == FullScreenFlow::Mode::fullScreen; }));
    QApplication::processEvents();
    const QWidget& content = window->content();
    ASSERT_EQ(content.width(), 512);
    QWidget& hint = window->content().hint();
    ASSERT_TRUE(hint.isVisible());
    EXPECT_TRUE(content.rect().contains(hint.geometry()))
        << "the hint at " << hint.x() << ", " << hint.width() << " wide";
    // The text's ink (white on the dark capsule) keeps inside the padding;
    // rows clear of the capsule's rounded corners.
    const QImage shown = hint.grab().toImage();
    const double scale = shown.devicePixelRatio();
    int left = shown.width();
    int right = -1;
    for (int y = static_cast<int>(8 * scale); y < shown.height() - 8 * scale; ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            if (shown.pixelColor(x, y).lightness() > 200) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    ASSERT_GE(right, 0) << "no text";
    EXPECT_GE(left, 8 * scale) << "the text cut at its left";
    EXPECT_LE(right, shown.width() - 8 * scale) << "the text cut at its right";
}

// On a 1024 x 768 screen at scale 2 (512 points wide), the narrowest a
// viewer gets there, a send of three files with 80-character names keeps
// its figures whole, "(1 of 3) · 3.0 of 15 MB · 1.0 MB/s · about 15 s left",
// in the window and in full screen: the name gives way, cut in its middle.
// (It read "Sending Site survey of the rive…ured drawings.pdf (1 of 3) · 1.0
// of…" for the whole send.)
TEST(ViewerWindowSmallScreen, ASendingLineKeepsItsFiguresWhole)
{
    test::runOnSmallScreen("ViewerWindowTest.DISABLED_ASendingLineKeepsItsFiguresWhole");
}

TEST_F(ViewerWindowTest, DISABLED_ASendingLineKeepsItsFiguresWhole)
{
    if (!test::beginChild()) {
        return;
    }
    activate();
    // The line as the session's meter writes it, three seconds into the send.
    const std::string name =
        "Site survey of the riverside parcel with boundary notes and measured drawing.pdf";
    ASSERT_EQ(name.size(), 80U);
    auto clock = std::make_shared<kit::ManualClock>(0);
    kit::TransferMeter meter(clock);
    constexpr std::int64_t kMiB = 1048576;
    meter.progress(true, name, 0, 3, 0, 15 * kMiB);
    clock->advance(3);
    const kit::TransferMeter::View view = meter.progress(true, name, 0, 3, 3 * kMiB, 15 * kMiB);
    const QString figures =
        QString::fromUtf8(" (1 of 3) \u00b7 3.0 of 15 MB \u00b7 1.0 MB/s \u00b7 about 15 s left");
    ASSERT_TRUE(QString::fromStdString(view.text).endsWith(figures)) << view.text;
    v.rig.session->transfer().set(kit::TransferDisplay{
        view.text, false, false, {}, view.fraction, view.nameStart, view.nameSize});

    const ReadOut& line = toolbar().transferLabel();
    for (const bool fullScreen : {false, true}) {
        SCOPED_TRACE(fullScreen ? "in full screen" : "in the window");
        if (fullScreen) {
            controller->toggleFullScreen();
            ASSERT_TRUE(QTest::qWaitFor([&] {
                return controller->fullScreen()->mode() == FullScreenFlow::Mode::fullScreen;
            }));
            // The pointer at the top edge shows the toolbar.
            QTest::mouseMove(window->windowHandle(), QPoint(window->width() / 2, 0));
        }
        QApplication::processEvents();
        ASSERT_LE(window->width(), 512);
        ASSERT_TRUE(line.isVisible());
        const QString shown = line.shownText();
        SCOPED_TRACE(shown.toStdString());
        EXPECT_TRUE(shown.startsWith(QStringLiteral("Sending Si")));
        EXPECT_TRUE(shown.endsWith(figures)) << "the figures cut";
        EXPECT_LT(shown.size(), line.text().size()) << "the name whole in a line too narrow";
        EXPECT_LE(line.geometry().right(), toolbar().width() - toolbarRow::kPadding);
    }
}

// A viewer at the size it first takes, on a 1920 x 1080 and a 1366 x 768
// screen with the program's own room for the statistics, sends a file
// chosen as a person does: the pointer at Files, Send files chosen in its
// menu, the pointer then at the chooser. The file's line shows whole, its
// time left included, and toolbar items go into "»" before it is cut. (The
// toolbar held its row for a pointer it took to be over it as the menu
// closed, and which then left while the chooser blocked the window, unseen:
// every sending line read "… · 22 KB/s · abou…", every item shown.)
class ViewerWindowFirstSizeTest : public test::ViewerWindowRig
{
protected:
    ViewerWindowFirstSizeTest() : ViewerWindowRig(std::nullopt) {}
};

TEST(ViewerWindowFirstSize, ASendingLineIsWholeAfterTheChooser)
{
    const kit::test::TempDir folder;
    for (const QSize screen : {QSize(1920, 1080), QSize(1366, 768)}) {
        SCOPED_TRACE(std::to_string(screen.width()) + " x " + std::to_string(screen.height()));
        test::runScaled("ViewerWindowFirstSizeTest.DISABLED_ASendingLineIsWholeAfterTheChooser",
                        "1",
                        {test::offscreenScreen(folder.path(), screen.width(), screen.height())});
    }
}

TEST_F(ViewerWindowFirstSizeTest, DISABLED_ASendingLineIsWholeAfterTheChooser)
{
    if (!test::beginChild()) {
        return;
    }
    activate();
    const ViewerToolbar& toolbar = window->content().toolbar();
    const QAction& filesAction = window->actions().action(ViewerAction::files);
    const auto files =
        std::find_if(toolbar.buttons().begin(), toolbar.buttons().end(),
                     [&](const ActionButton* b) { return b->action() == &filesAction; });
    ASSERT_NE(files, toolbar.buttons().end());
    QCursor::setPos((*files)->mapToGlobal((*files)->rect().center()));
    QApplication::processEvents();
    // The button's menu runs its own event loop until it closes.
    QMenu* menu = (*files)->menu();
    ASSERT_NE(menu, nullptr);
    QTimer::singleShot(0, menu, [&] {
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    QTest::mouseClick(*files, Qt::LeftButton);
    QApplication::processEvents();
    auto* chooser = window->findChild<QFileDialog*>();
    ASSERT_NE(chooser, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(chooser));
    QCursor::setPos(chooser->mapToGlobal(chooser->rect().center()));
    QApplication::processEvents();
    chooser->reject();
    QApplication::processEvents();

    const ReadOut& line = toolbar.transferLabel();
    for (const char* text :
         {"Sending quarterly report.pdf \u00b7 1.2 of 3.4 MB \u00b7 22 KB/s \u00b7 about 2 min "
          "left",
          "Sending holiday photos (3 of 12) \u00b7 14.5 of 52.8 MB \u00b7 1.4 MB/s \u00b7 about "
          "30 s left"}) {
        SCOPED_TRACE(text);
        v.rig.session->transfer().set(kit::TransferDisplay{text, false, false, {}, 0.35});
        QApplication::processEvents();
        ASSERT_TRUE(line.isVisible());
        EXPECT_EQ(line.shownText().toStdString(), line.text().toStdString())
            << "the sending line cut, the window " << window->width() << " wide";
    }
}

}  // namespace
}  // namespace app
