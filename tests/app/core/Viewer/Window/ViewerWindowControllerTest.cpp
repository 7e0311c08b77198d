#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Input/KeyMapper.hpp"
#include "kit/Messages/CursorShape.hpp"
#include "kit/Messages/LockState.hpp"
#include "kit/Messages/ReleaseAll.hpp"
#include "kit/Messages/RequestKeyframe.hpp"
#include "kit/Messages/SetQuality.hpp"

#include "app/core/Viewer/ViewerLog.hpp"
#include "app/core/Viewer/Window/ViewerWindowController.hpp"

#include "tests/app/core/Viewer/ViewerTestRig.hpp"
#include "tests/support/Link/SealedPair.hpp"

namespace app {
namespace {

namespace geo = viewerGeometry;
using test::ViewerRig;

// A window on a 1920 x 1080 screen with a 28-pixel title bar that records
// what the controller does to it. Full screen takes effect only when the
// test says the window manager did it.
class FakeWindow final : public ViewerWindowController::Window
{
public:
    void setTitle(const std::string& text) override { title = text; }
    void requestFullScreen(bool on) override { requests.push_back(on); }
    bool inFullScreen() const override { return fullScreen; }
    bool windowMaximized() const override { return false; }
    bool windowVisible() const override { return visible; }
    bool isActive() const override { return active; }
    std::optional<geo::Rect> visibleArea() const override { return geo::Rect{0, 0, 1920, 1080}; }
    double windowDevicePixelRatio() const override { return 1; }
    geo::Rect frame() const override { return rect; }
    double titleBarHeight() const override { return 28; }
    void setContentSize(geo::Size size) override
    {
        content = size;
        rect.width = size.width;
        rect.height = size.height + 28;
    }
    void moveFrame(geo::Point corner) override
    {
        rect.x = corner.x;
        rect.y = corner.y;
    }
    void pictureChanged() override { ++pictureChanges; }
    std::vector<kit::KeyOutput> releaseAllKeys() override { return {kit::ReleaseAll{}}; }
    bool capsLockOn() const override { return caps; }
    void showDisconnected(const std::string& heading, const std::string& reason) override
    {
        messages.push_back(heading + ": " + reason);
    }
    void endDialogs() override { ++dialogsEnded; }
    void announce(const std::string& text) override { said.push_back(text); }
    void setShortcutCapture(bool on) override { capturing = on; }
    void explainShortcutCapture() override { ++explained; }
    void setSendsInput(bool on) override { sendsInput = on; }
    bool dialogShown() const override { return dialog; }
    bool windowMinimized() const override { return minimized; }
    void closeByProgram() override
    {
        ++closes;
        if (controller) {
            controller->closing();
        }
    }

    ViewerWindowController* controller = nullptr;
    std::string title;
    std::vector<bool> requests;
    bool fullScreen = false;
    bool visible = true;
    bool caps = false;
    geo::Rect rect{100, 80, 1100, 728};
    std::optional<geo::Size> content;
    int pictureChanges = 0;
    std::vector<std::string> messages;
    int dialogsEnded = 0;
    int closes = 0;
    std::vector<std::string> said;
    bool active = true;
    bool capturing = false;
    int explained = 0;
    bool sendsInput = true;
    bool dialog = false;
    bool minimized = false;
};

// The key mapper of the window's picture view.
class FakePictureView final : public ViewerState::PictureView
{
public:
    kit::KeyMapper& mapper() override { return keys; }
    void setSmooth(bool /*on*/) override {}
    void updateFilters() override {}

    kit::KeyMapper keys;
};

class ViewerWindowControllerTest : public ::testing::Test
{
protected:
    ViewerWindowControllerTest()
    {
        ViewerLog::setSink([this](const std::string& line) { log.push_back(line); });
    }
    ~ViewerWindowControllerTest() override { ViewerLog::setSink({}); }

    // A controller for the rig's session, in the list, attached and shown.
    std::shared_ptr<ViewerWindowController> open(ViewerRig& v, std::shared_ptr<FakeWindow> window,
                                                 double toolbar = 700, double room = 460)
    {
        auto controller =
            ViewerWindowController::create(v.rig.session, v.store, v.rig.executor, list);
        list.add(controller);
        window->controller = controller.get();
        controller->attach(window, toolbar, room);
        controller->shown();
        return controller;
    }

    ViewerWindowController::List list;
    std::vector<std::string> log;
};

TEST_F(ViewerWindowControllerTest, TheWindowIsTitledAndSizedOnceToTheFirstAgreeingPicture)
{
    ViewerRig v(false);
    auto window = std::make_shared<FakeWindow>();
    const auto controller = open(v, window);
    v.rig.fromViewer();  // the quality sent on start
    EXPECT_EQ(window->title, "Studio \u2014 Tollivane");
    controller->toggleViewOnly();
    EXPECT_EQ(window->title, "Studio (view only) \u2014 Tollivane");

    // The screen announces 640 x 360 but the first picture is another size.
    v.showScreen(ViewerRig::screen({{"A", 0, 0, 640, 360, true}}, 640, 360));
    v.showPicture(320, 200);
    v.rig.executor->runPending();
    EXPECT_FALSE(controller->isSized());
    EXPECT_FALSE(window->content);

    v.showPicture(640, 360);
    v.rig.executor->runPending();
    EXPECT_TRUE(controller->isSized());
    ASSERT_TRUE(window->content);
    EXPECT_EQ(*window->content, (geo::Size{1160, 401}));
    EXPECT_EQ(window->rect, (geo::Rect{380, 326, 1160, 429})) << "centred on the visible area";
    EXPECT_GT(window->pictureChanges, 0);

    // A later change of size keeps the window as it is.
    window->content.reset();
    v.showScreen(ViewerRig::screen({{"A", 0, 0, 800, 600, true}}, 800, 600));
    v.showPicture(800, 600);
    v.rig.executor->runPending();
    EXPECT_FALSE(window->content);
}

TEST_F(ViewerWindowControllerTest, ANewWindowCascadesOffAVisibleOneOnly)
{
    ViewerRig first(false);
    ViewerRig second(false);
    auto one = std::make_shared<FakeWindow>();
    auto two = std::make_shared<FakeWindow>();
    open(first, one);
    open(second, two);
    EXPECT_EQ(two->rect.x, 128);
    EXPECT_EQ(two->rect.y, 108);

    ViewerRig third(false);
    auto hidden = std::make_shared<FakeWindow>();
    two->visible = false;
    open(third, hidden);
    EXPECT_EQ(hidden->rect.x, 128) << "only the visible first window pushes it";
}

TEST_F(ViewerWindowControllerTest, FullScreenEntersWhenConfirmedAndFallsBackWhenNot)
{
    ViewerRig v;
    auto window = std::make_shared<FakeWindow>();
    const auto controller = open(v, window);
    auto& state = *controller->state();

    controller->toggleFullScreen();
    EXPECT_EQ(window->requests, std::vector<bool>{true});
    EXPECT_TRUE(state.fullScreen().get());
    EXPECT_FALSE(state.toolbarShown().get());
    EXPECT_TRUE(state.hintShown().get());
    EXPECT_TRUE(controller->fullScreen()->inTransition());

    window->fullScreen = true;
    controller->fullScreen()->reported(true);
    EXPECT_FALSE(controller->fullScreen()->inTransition());
    controller->fullScreen()->pointerMoved(1);
    EXPECT_TRUE(state.toolbarShown().get());
    controller->fullScreen()->pointerMoved(200);
    EXPECT_FALSE(state.toolbarShown().get());
    controller->fullScreen()->pointerExited(true);
    EXPECT_TRUE(state.toolbarShown().get());

    v.rig.executor->advance(3.49);
    EXPECT_TRUE(state.hintShown().get());
    v.rig.executor->advance(0.02);
    EXPECT_FALSE(state.hintShown().get()) << "the hint shows for 3.5 s";

    // Leaving, and the window manager never says: judged by the window then.
    controller->toggleFullScreen();
    window->fullScreen = false;
    v.rig.executor->advance(FullScreenFlow::kTimeout);
    EXPECT_FALSE(controller->fullScreen()->inTransition());
    EXPECT_FALSE(state.fullScreen().get());
    EXPECT_TRUE(state.toolbarShown().get());

    // Entering refused: back to windowed at the time-out, the hint gone.
    controller->toggleFullScreen();
    v.rig.executor->advance(FullScreenFlow::kTimeout);
    EXPECT_FALSE(state.fullScreen().get());
    EXPECT_TRUE(state.toolbarShown().get());
    EXPECT_FALSE(state.hintShown().get());
    controller->fullScreen()->pointerMoved(200);
    EXPECT_TRUE(state.toolbarShown().get()) << "outside full screen the pointer changes nothing";
}

TEST_F(ViewerWindowControllerTest, ADisconnectDuringATransitionWaitsForItsEndAndShowsOnce)
{
    ViewerRig v;
    auto window = std::make_shared<FakeWindow>();
    const auto controller = open(v, window);
    controller->toggleFullScreen();
    v.rig.link.host->close();
    v.rig.pumpUntilClosed();
    v.rig.executor->runPending();
    EXPECT_TRUE(window->messages.empty()) << "held while entering";

    window->fullScreen = true;
    controller->fullScreen()->reported(true);
    // In full screen the window leaves it first; the message follows the exit.
    EXPECT_EQ(window->requests, (std::vector<bool>{true, false}));
    EXPECT_TRUE(window->messages.empty());
    window->fullScreen = false;
    controller->fullScreen()->reported(false);
    ASSERT_EQ(window->messages.size(), 1U);
    EXPECT_EQ(window->messages[0].rfind("Studio \u2014 disconnected: ", 0), 0U)
        << window->messages[0];
    v.rig.executor->advance(2);
    EXPECT_EQ(window->messages.size(), 1U);

    controller->disconnectedMessageEnded(true);
    EXPECT_EQ(window->closes, 1);
    EXPECT_TRUE(list.all().empty());
    ASSERT_EQ(log.size(), 2U);
    EXPECT_EQ(log[0].rfind("Viewer of Studio disconnected: ", 0), 0U);
    EXPECT_EQ(log[1], "Viewer of Studio closed by OK on the disconnected message");
}

// In full screen a disconnect leaves it first. A window manager that never
// reports the exit has the message shown at the change's time-out, in full
// screen, once.
TEST_F(ViewerWindowControllerTest, ADisconnectInFullScreenShowsAtTheTimeOutOfAnUnreportedExit)
{
    ViewerRig v;
    auto window = std::make_shared<FakeWindow>();
    const auto controller = open(v, window);
    controller->toggleFullScreen();
    window->fullScreen = true;
    controller->fullScreen()->reported(true);
    v.rig.link.host->close();
    v.rig.pumpUntilClosed();
    v.rig.executor->runPending();
    EXPECT_EQ(window->requests, (std::vector<bool>{true, false}));
    EXPECT_EQ(controller->fullScreen()->mode(), FullScreenFlow::Mode::leaving);

    v.rig.executor->advance(FullScreenFlow::kTimeout - 0.01);
    EXPECT_TRUE(window->messages.empty());
    v.rig.executor->advance(0.02);
    ASSERT_EQ(window->messages.size(), 1U);
    EXPECT_EQ(window->messages[0].rfind("Studio \u2014 disconnected: ", 0), 0U)
        << window->messages[0];
    EXPECT_EQ(controller->fullScreen()->mode(), FullScreenFlow::Mode::fullScreen);
    EXPECT_TRUE(controller->state()->fullScreen().get());
    v.rig.executor->advance(5);
    EXPECT_EQ(window->messages.size(), 1U);
    EXPECT_EQ(window->requests.size(), 2U);
}

TEST_F(ViewerWindowControllerTest, ASessionClosedFromThisSideClosesTheWindowWithoutAMessage)
{
    ViewerRig v;
    auto window = std::make_shared<FakeWindow>();
    open(v, window);
    v.rig.session->close();
    v.rig.executor->runPending();
    EXPECT_EQ(window->closes, 1);
    EXPECT_TRUE(window->messages.empty());
    EXPECT_EQ(log, std::vector<std::string>{
                       "Viewer of Studio closed by the end of its session, with no message"});
    EXPECT_TRUE(list.all().empty());
}

TEST_F(ViewerWindowControllerTest, ClosingTearsDownInOrderOnceAndTheHostSeesTheEnd)
{
    ViewerRig v;
    auto window = std::make_shared<FakeWindow>();
    std::weak_ptr<ViewerWindowController> weak = open(v, window);

    weak.lock()->closeRequested();
    window->closeByProgram();
    EXPECT_TRUE(weak.expired()) << "the list held the last reference";
    EXPECT_FALSE(v.rig.session->state().get().connected);
    EXPECT_EQ(log, std::vector<std::string>{
                       "Viewer of Studio closed by the user (close button or Ctrl+W)"});
    v.rig.drainUntilViewerEnds();
}

TEST_F(ViewerWindowControllerTest, KeyStatusSendsTheLockStateAndReleasesKeys)
{
    ViewerRig v;
    auto window = std::make_shared<FakeWindow>();
    const auto controller = open(v, window);
    window->caps = true;
    controller->activated();
    EXPECT_EQ(v.rig.fromViewer(), kit::RawMessage::of(kit::LockState{3}));
    window->caps = false;
    controller->activated();
    EXPECT_EQ(v.rig.fromViewer(), kit::RawMessage::of(kit::LockState{2}));
    controller->deactivated();
    EXPECT_EQ(v.rig.fromViewer(), kit::RawMessage::of(kit::ReleaseAll{}));
}

TEST_F(ViewerWindowControllerTest, APictureIsSavedFromTheMenuButNotWhileReconnecting)
{
    ViewerRig v;
    auto window = std::make_shared<FakeWindow>();
    const auto controller = open(v, window);
    v.showPicture(16, 8);
    auto& state = *controller->state();
    state.reconnecting().set(true);
    controller->savePicture();
    EXPECT_FALSE(v.rig.session->savingPicture());
    state.reconnecting().set(false);
    controller->savePicture();
    EXPECT_TRUE(v.rig.session->savingPicture());
    v.rig.pumpUntil([&] { return !v.rig.session->savingPicture(); });
}

TEST_F(ViewerWindowControllerTest, SettingsChangesReachEveryOpenViewer)
{
    ViewerRig first;
    ViewerRig second;
    const auto one = open(first, std::make_shared<FakeWindow>());
    const auto two = open(second, std::make_shared<FakeWindow>());
    first.store->update([](kit::Settings& settings) { settings.typeCharacters = true; });
    second.store->update([](kit::Settings& settings) { settings.typeCharacters = true; });
    list.settingsChanged({SettingsChange::kTypeCharacters});
    EXPECT_TRUE(one->state()->typeCharacters().get());
    EXPECT_TRUE(two->state()->typeCharacters().get());
}

// The link breaks twice: the first run gets in again and the window goes on
// with the successor; the second gives up and ends in the message.
TEST_F(ViewerWindowControllerTest, ALostSessionContinuesInTheSameWindowUntilAReconnectGivesUp)
{
    ViewerRig v;
    auto window = std::make_shared<FakeWindow>();
    const auto controller = open(v, window);
    int runs = 0;
    int signedIn = 0;
    kit::Reconnect::OnOutcome deliver;
    controller->setReconnectSource(
        ReconnectSource{v.store, {}, [&] { ++signedIn; }},
        [&](const std::string&, kit::Reconnect::AttemptFunction, kit::Reconnect::OnOutcome done) {
            ++runs;
            deliver = std::move(done);
            return kit::Reconnect{};
        });
    controller->toggleViewOnly();
    const auto lost = v.rig.session;
    // What the picture view follows.
    std::shared_ptr<kit::RemoteSession> followed;
    const auto follow = controller->state()->session().subscribe(
        [&](const std::shared_ptr<kit::RemoteSession>& session) { followed = session; });

    v.rig.link.host->close();
    v.rig.pumpUntilClosed();
    v.rig.executor->runPending();
    EXPECT_TRUE(controller->state()->reconnecting().get());
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(window->dialogsEnded, 1);
    EXPECT_TRUE(window->messages.empty());
    EXPECT_EQ(window->closes, 0);
    EXPECT_EQ(window->said,
              std::vector<std::string>{"The connection to Studio was lost. Reconnecting\u2026"});

    kit::test::SealedPair second;
    deliver(kit::Reconnect::Outcome::connected(
        kit::ViewerSession{second.viewer, ViewerRig::kHostId, "Studio", "fp", false}));
    EXPECT_NE(controller->session(), lost);
    EXPECT_EQ(controller->state()->currentSession(), controller->session());
    EXPECT_EQ(followed, controller->session()) << "the picture view follows";
    EXPECT_FALSE(controller->state()->reconnecting().get());
    EXPECT_TRUE(controller->session()->viewOnly()) << "carried over";
    EXPECT_EQ(window->title, "Studio (view only) \u2014 Tollivane");
    EXPECT_EQ(window->said.back(), "Connected to Studio again.");
    EXPECT_EQ(kit::test::SessionRig::nextFrom(*second.host).type,
              kit::codeOf(kit::MessageType::setQuality))
        << "the successor started";
    EXPECT_EQ(signedIn, 1);

    second.host->close();
    ASSERT_TRUE(v.rig.pumpUntil([&] { return !controller->session()->state().get().connected; }));
    v.rig.executor->runPending();
    EXPECT_EQ(runs, 2);
    deliver(kit::Reconnect::Outcome::failed("Studio could not be reached again."));
    EXPECT_FALSE(controller->state()->reconnecting().get());
    EXPECT_EQ(
        window->messages,
        std::vector<std::string>{"Studio \u2014 disconnected: Studio could not be reached again."});
    EXPECT_EQ(log, (std::vector<std::string>{
                       "Connection to Studio lost: reconnecting", "Reconnected to Studio",
                       "Connection to Studio lost: reconnecting",
                       "Gave up reconnecting to Studio: Studio could not be reached again.",
                       "Viewer of Studio disconnected: Studio could not be reached again."}));
    // Later changes of the closed session start nothing.
    v.rig.executor->runPending();
    EXPECT_EQ(runs, 2);
    controller->disconnectedMessageEnded(true);
    EXPECT_EQ(window->closes, 1);
    EXPECT_TRUE(list.all().empty());
}

// A change of the lost session whose task is still queued when the
// successor is adopted does not hold back the successor's first change: each
// session followed has its own queued task.
TEST_F(ViewerWindowControllerTest, ATaskQueuedForTheLostSessionLeavesTheSuccessorsChangesAlone)
{
    ViewerRig v;
    auto window = std::make_shared<FakeWindow>();
    const auto controller = open(v, window);
    kit::Reconnect::OnOutcome deliver;
    controller->setReconnectSource(ReconnectSource{v.store, {}, {}}, test::heldRun(deliver));
    const auto lost = v.rig.session;
    v.rig.link.host->close();
    v.rig.pumpUntilClosed();
    v.rig.executor->runPending();
    ASSERT_TRUE(deliver);
    const int told = window->pictureChanges;

    lost->cursor().set(kit::CursorShape::Hidden{});
    kit::test::SealedPair second;
    deliver(kit::Reconnect::Outcome::connected(
        kit::ViewerSession{second.viewer, ViewerRig::kHostId, "Studio", "fp", false}));
    ASSERT_NE(controller->session(), lost);
    controller->session()->cursor().set(kit::CursorShape::Hidden{});
    v.rig.executor->runPending();
    EXPECT_EQ(window->pictureChanges, told + 1) << "the successor's change, not the lost one's";
}

TEST_F(ViewerWindowControllerTest, CancelOnThePanelRightAfterItAppearsIsIgnored)
{
    ViewerRig v;
    auto window = std::make_shared<FakeWindow>();
    std::weak_ptr<ViewerWindowController> weak = open(v, window);
    weak.lock()->setReconnectSource(ReconnectSource{v.store, {}, {}},
                                    [&](const std::string&, kit::Reconnect::AttemptFunction,
                                        kit::Reconnect::OnOutcome) { return kit::Reconnect{}; });
    v.rig.link.host->close();
    v.rig.pumpUntilClosed();
    v.rig.executor->runPending();
    ASSERT_TRUE(weak.lock()->state()->reconnecting().get());
    // The panel has just appeared (the system clock).
    weak.lock()->cancelReconnect();
    EXPECT_EQ(window->closes, 0);
    EXPECT_EQ(log.back(), "Viewer of Studio: Cancel ignored, the panel had only just appeared");
}

TEST_F(ViewerWindowControllerTest, ViewOnlyReleasesKeysFirstThenSendsNothingAndLeavingSendsTheLock)
{
    ViewerRig v;
    auto window = std::make_shared<FakeWindow>();
    const auto controller = open(v, window);
    auto& state = *controller->state();
    controller->toggleViewOnly();
    EXPECT_TRUE(state.viewOnly().get());
    EXPECT_TRUE(v.rig.session->viewOnly());
    EXPECT_EQ(window->title, "Studio (view only) \u2014 Tollivane");
    EXPECT_FALSE(window->sendsInput);
    EXPECT_EQ(v.rig.fromViewer(), kit::RawMessage::of(kit::ReleaseAll{}));
    v.rig.session->mouseMove(10, 10);
    v.rig.session->send(window->releaseAllKeys());
    controller->menuBegan();  // also sends nothing now
    controller->menuEnded();
    v.rig.session->refresh();
    EXPECT_EQ(v.rig.fromViewer(), kit::RawMessage::of(kit::RequestKeyframe{})) << "nothing between";

    window->caps = true;
    controller->toggleViewOnly();
    EXPECT_FALSE(v.rig.session->viewOnly());
    EXPECT_TRUE(window->sendsInput);
    EXPECT_EQ(window->title, "Studio \u2014 Tollivane");
    EXPECT_EQ(v.rig.fromViewer(), kit::RawMessage::of(kit::LockState{3}));
}

TEST_F(ViewerWindowControllerTest, AMenuOpeningReleasesTheKeysHeld)
{
    ViewerRig v;
    auto window = std::make_shared<FakeWindow>();
    const auto controller = open(v, window);
    controller->menuBegan();
    EXPECT_TRUE(controller->state()->menuOpen().get());
    EXPECT_EQ(v.rig.fromViewer(), kit::RawMessage::of(kit::ReleaseAll{}));
    controller->menuEnded();
    EXPECT_FALSE(controller->state()->menuOpen().get());
}

// A key goes to the remote computer with everything in place, and to the
// program (where Ctrl+W closes the window) with any one thing missing.
TEST_F(ViewerWindowControllerTest, KeysGoToTheRemoteComputerOnlyWhileTheWindowTakesThem)
{
    ViewerRig v;
    auto window = std::make_shared<FakeWindow>();
    const auto controller = open(v, window);
    using Key = ViewerWindowController::KeyFacts;
    const Key taken{true, false, false};
    EXPECT_TRUE(controller->takesKeys(taken));
    struct Row
    {
        const char* name;
        Key key;
        std::function<void(ViewerState&, bool)> state;
    };
    const auto nothing = [](ViewerState&, bool) {};
    const std::vector<Row> rows = {
        {"another window active", Key{false, false, false}, nothing},
        {"a dialog on the window", Key{true, true, false}, nothing},
        {"a picker's list open", Key{true, false, true}, nothing},
        {"a menu open", taken, [](ViewerState& s, bool on) { s.menuOpen().set(on); }},
        {"view only", taken, [](ViewerState& s, bool on) { s.viewOnly().set(on); }},
        {"reconnecting", taken, [](ViewerState& s, bool on) { s.reconnecting().set(on); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.state(*controller->state(), true);
        EXPECT_FALSE(controller->takesKeys(row.key));
        row.state(*controller->state(), false);
    }
    EXPECT_TRUE(controller->takesKeys(taken));
    controller->tearDown();
    EXPECT_FALSE(controller->takesKeys(taken)) << "closed";
}

// Two viewers with Send shortcuts on: only the active one captures, and the
// shared capture stops with the last viewer that wants it.
TEST_F(ViewerWindowControllerTest, SendShortcutsCapturesInTheActiveViewerOnly)
{
    ViewerRig first;
    ViewerRig second;
    auto windowA = std::make_shared<FakeWindow>();
    auto windowB = std::make_shared<FakeWindow>();
    windowB->active = false;
    const auto a = open(first, windowA);
    const auto b = open(second, windowB);
    auto& capture = list.shortcutCapture();

    // Where capturing cannot work, the window explains and nothing changes.
    a->toggleSendShortcuts();
    EXPECT_EQ(windowA->explained, 1);
    EXPECT_FALSE(a->state()->sendShortcuts().get());
    EXPECT_FALSE(capture.running());

    capture.setAvailable(true);
    a->toggleSendShortcuts();
    b->toggleSendShortcuts();
    EXPECT_TRUE(a->state()->sendShortcuts().get());
    EXPECT_TRUE(b->state()->sendShortcuts().get());
    EXPECT_TRUE(windowA->capturing);
    EXPECT_FALSE(windowB->capturing);

    // B becomes active before A hears it lost the focus.
    windowB->active = true;
    b->activated();
    EXPECT_FALSE(windowA->capturing);
    windowA->active = false;
    a->deactivated();
    EXPECT_TRUE(windowB->capturing);
    EXPECT_FALSE(windowA->capturing);
    EXPECT_EQ(capture.target(), &b->sendShortcuts());

    // View only gives the keys back; leaving it takes them again.
    b->toggleViewOnly();
    EXPECT_FALSE(windowB->capturing);
    b->toggleViewOnly();
    EXPECT_TRUE(windowB->capturing);

    b->toggleSendShortcuts();
    EXPECT_FALSE(windowB->capturing);
    EXPECT_TRUE(capture.running()) << "A still wants it";
    a->toggleSendShortcuts();
    EXPECT_FALSE(capture.running());

    // Capturing taken away while on: the window turns it off by itself, and
    // its view stops forwarding shortcuts.
    const auto view = std::make_shared<FakePictureView>();
    a->state()->setPictureView(view);
    a->toggleSendShortcuts();
    windowA->active = true;
    a->activated();
    EXPECT_TRUE(windowA->capturing);
    EXPECT_TRUE(view->keys.forwardsShortcuts());
    capture.setAvailable(false);
    a->updateShortcutTarget();
    EXPECT_FALSE(a->state()->sendShortcuts().get());
    EXPECT_FALSE(view->keys.forwardsShortcuts());
    EXPECT_FALSE(windowA->capturing);
    EXPECT_FALSE(capture.running());
}

// A dialog over the window or minimising it gives the keys back; the
// window takes them again once neither holds.
TEST_F(ViewerWindowControllerTest, ADialogOrMinimisingGivesTheCapturedKeysBack)
{
    ViewerRig v;
    auto window = std::make_shared<FakeWindow>();
    const auto controller = open(v, window);
    list.shortcutCapture().setAvailable(true);
    controller->toggleSendShortcuts();
    ASSERT_TRUE(window->capturing);
    for (bool* fact : {&window->dialog, &window->minimized}) {
        *fact = true;
        controller->updateShortcutTarget();
        EXPECT_FALSE(window->capturing);
        EXPECT_EQ(list.shortcutCapture().target(), nullptr);
        *fact = false;
        controller->updateShortcutTarget();
        EXPECT_TRUE(window->capturing);
    }
}

// The stored choice turns Send shortcuts on in a new viewer, and a saved
// settings change in every open one, only where the capture starts; the
// view's key mapper forwards shortcuts exactly while it is on.
TEST_F(ViewerWindowControllerTest, TheStoredSendShortcutsChoiceTakesEffectWhereCapturingWorks)
{
    ViewerRig first;
    first.store->update([](kit::Settings& settings) { settings.captureSystemKeys = true; });
    auto windowA = std::make_shared<FakeWindow>();
    const auto a = open(first, windowA);
    EXPECT_FALSE(a->state()->sendShortcuts().get()) << "no capture here";
    EXPECT_EQ(windowA->explained, 0) << "nothing is explained unasked";

    list.shortcutCapture().setAvailable(true);
    ViewerRig second;
    second.store->update([](kit::Settings& settings) { settings.captureSystemKeys = true; });
    auto windowB = std::make_shared<FakeWindow>();
    const auto b =
        ViewerWindowController::create(second.rig.session, second.store, second.rig.executor, list);
    const auto view = std::make_shared<FakePictureView>();
    b->state()->setPictureView(view);
    list.add(b);
    windowB->controller = b.get();
    b->attach(windowB, 700, 460);
    b->shown();
    EXPECT_TRUE(b->state()->sendShortcuts().get());
    EXPECT_TRUE(view->keys.forwardsShortcuts());
    EXPECT_TRUE(list.shortcutCapture().running());

    // The settings dialog saves the choice: A turns it on too.
    list.settingsChanged({SettingsChange::kSendShortcuts});
    EXPECT_TRUE(a->state()->sendShortcuts().get());

    // Saved off: both turn it off, and the capture stops. The settings
    // window saved the choice; the viewers do not save it again.
    first.store->update([](kit::Settings& settings) { settings.captureSystemKeys = false; });
    second.store->update([](kit::Settings& settings) { settings.captureSystemKeys = false; });
    ASSERT_TRUE(first.store->waitForBackgroundSaves(kit::test::kWaitBudget));
    ASSERT_TRUE(second.store->waitForBackgroundSaves(kit::test::kWaitBudget));
    std::atomic<int> writes = 0;
    first.store->setBeforeWrite([&writes] { ++writes; });
    second.store->setBeforeWrite([&writes] { ++writes; });
    list.settingsChanged({SettingsChange::kSendShortcuts});
    EXPECT_FALSE(a->state()->sendShortcuts().get());
    EXPECT_FALSE(b->state()->sendShortcuts().get());
    EXPECT_FALSE(view->keys.forwardsShortcuts());
    EXPECT_FALSE(list.shortcutCapture().running());
    EXPECT_TRUE(first.store->waitForBackgroundSaves(kit::test::kWaitBudget));
    EXPECT_TRUE(second.store->waitForBackgroundSaves(kit::test::kWaitBudget));
    EXPECT_EQ(writes.load(), 0);
    first.store->setBeforeWrite({});
    second.store->setBeforeWrite({});
}

// Where the desktop answers for the capture (Wayland), Send shortcuts shows
// on, and is stored, only once the desktop says the capture is in effect: a
// refusal leaves it off, and shortcuts taken back show it off until the
// desktop gives them again. Deactivation gives the capture back as on X11.
TEST_F(ViewerWindowControllerTest, WhereTheDesktopAnswersSendShortcutsShowsOnOnlyWhileInEffect)
{
    ViewerRig v;
    v.store->update([](kit::Settings& settings) { settings.captureSystemKeys = false; });
    auto window = std::make_shared<FakeWindow>();
    const auto controller = open(v, window);
    const auto view = std::make_shared<FakePictureView>();
    controller->state()->setPictureView(view);
    auto& capture = list.shortcutCapture();
    capture.setAvailable(true);
    capture.setAnsweredByDesktop(true);
    auto& shown = controller->state()->sendShortcuts();
    const auto stored = [&v] {
        EXPECT_TRUE(v.store->waitForBackgroundSaves(kit::test::kWaitBudget));
        return v.store->settings().captureSystemKeys;
    };

    // Asked: the window captures, but nothing shows on yet.
    controller->toggleSendShortcuts();
    EXPECT_TRUE(window->capturing);
    EXPECT_FALSE(shown.get());
    EXPECT_FALSE(view->keys.forwardsShortcuts());
    // Refused: it stays off, the capture is given back and stops, and
    // nothing is stored or explained.
    capture.answered(false);
    EXPECT_FALSE(window->capturing);
    EXPECT_FALSE(shown.get());
    EXPECT_FALSE(capture.running());
    EXPECT_FALSE(stored());
    EXPECT_EQ(window->explained, 0);

    // Asked again and granted: on, forwarded and stored.
    controller->toggleSendShortcuts();
    capture.answered(true);
    EXPECT_TRUE(shown.get());
    EXPECT_TRUE(view->keys.forwardsShortcuts());
    EXPECT_TRUE(stored());

    // Deactivation gives the capture back and the window asks again when
    // activated; the choice stays on meanwhile.
    window->active = false;
    controller->deactivated();
    EXPECT_FALSE(window->capturing);
    EXPECT_TRUE(shown.get());
    window->active = true;
    controller->activated();
    EXPECT_TRUE(window->capturing);

    // The desktop takes its shortcuts back: shown off, the stored choice
    // stays, and the window keeps asking; given again, it is on again.
    capture.answered(false);
    EXPECT_FALSE(shown.get());
    EXPECT_FALSE(view->keys.forwardsShortcuts());
    EXPECT_TRUE(window->capturing);
    EXPECT_TRUE(stored());
    capture.answered(true);
    EXPECT_TRUE(shown.get());

    // Turned off: the capture is given back and stops, and off is stored.
    controller->toggleSendShortcuts();
    EXPECT_FALSE(window->capturing);
    EXPECT_FALSE(shown.get());
    EXPECT_FALSE(capture.running());
    EXPECT_FALSE(stored());
}

// The stored choice asks as the toggle does, and shows on on the desktop's
// answer; saved off, a request still waiting ends.
TEST_F(ViewerWindowControllerTest, TheStoredChoiceWaitsForTheDesktopsAnswerToo)
{
    ViewerRig v;
    v.store->update([](kit::Settings& settings) { settings.captureSystemKeys = true; });
    auto& capture = list.shortcutCapture();
    capture.setAvailable(true);
    capture.setAnsweredByDesktop(true);
    auto window = std::make_shared<FakeWindow>();
    const auto controller = open(v, window);
    EXPECT_TRUE(window->capturing);
    EXPECT_FALSE(controller->state()->sendShortcuts().get());
    capture.answered(true);
    EXPECT_TRUE(controller->state()->sendShortcuts().get());

    // Taken back, then saved off: the window stops asking.
    capture.answered(false);
    v.store->update([](kit::Settings& settings) { settings.captureSystemKeys = false; });
    list.settingsChanged({SettingsChange::kSendShortcuts});
    EXPECT_FALSE(window->capturing);
    EXPECT_FALSE(capture.running());
    capture.answered(true);
    EXPECT_FALSE(controller->state()->sendShortcuts().get());
}

}  // namespace
}  // namespace app
