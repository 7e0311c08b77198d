/*
 * Tests how MainModel's connection part turns typed text or a device row into a sign-in, and
 * covers the busy note, failures shown as alerts, cancelling, the focus of a new viewer, and what
 * a sign-in stores. In ModelFixture, sign-in and session creation are fakes that record their
 * calls in signIns and sessionsMade, and blocking work waits in jobs. Calling connect only queues
 * that job; settle() runs it and then what it posts back on the manual executor. Only after that
 * are the alert, connectingTo and stored settings meaningful. SignedIn supplies sessions over a
 * real loopback connection, so a test can see whether the model closed a session it chose not to
 * keep.
 */
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Link/Connection.hpp"
#include "kit/Store/HostView.hpp"

#include "app/core/Main/MainModel.hpp"

#include "tests/app/core/Main/MainModelFixture.hpp"
#include "tests/support/Link/ConnectionThreadsSettle.hpp"
#include "tests/support/Net/LoopbackPair.hpp"

namespace app {
namespace {

using test::idOf;
using test::ModelFixture;

TEST(MainModelConnect, TypedTextThatIsBlankOrNotAnAddress)
{
    ModelFixture f;
    auto& model = f.make();
    // Whitespace-only text is ignored silently: no alert, no attempt.
    model->connection().connect("  \n ");
    EXPECT_FALSE(model->connection().alert().get());
    EXPECT_FALSE(model->connection().connectingTo().get());

    // The surrounding spaces do not appear in the quoted alert text. Because the port is not a
    // number, the alert comes at once and no job is queued.
    model->connection().connect(" host:notaport ");
    ASSERT_TRUE(model->connection().alert().get());
    EXPECT_EQ(model->connection().alert().get()->title, "Tollivane");
    EXPECT_EQ(model->connection().alert().get()->message,
              "\u201Chost:notaport\u201D is not a valid address or could not be found.");
    EXPECT_FALSE(model->connection().connectingTo().get());
    EXPECT_TRUE(f.jobs.empty());

    // A name that does not resolve: the same alert, after the attempt.
    model->connection().connect("nowhere.invalid");
    // A name is only looked up inside the attempt, so connectingTo shows the text until settle
    // runs the job.
    EXPECT_EQ(model->connection().connectingTo().get(), "nowhere.invalid");
    // The fixture's resolver has no entry for this name in names and falls back to parsing it as
    // an address.
    f.settle();
    EXPECT_EQ(model->connection().alert().get()->message,
              "\u201Cnowhere.invalid\u201D is not a valid address or could not be found.");
    EXPECT_FALSE(model->connection().connectingTo().get());
    // Without an address no sign-in is called, and the text is not added to the manual hosts.
    EXPECT_TRUE(f.signIns.empty());
    EXPECT_TRUE(f.store->settings().manualHosts.empty());
}

TEST(MainModelConnect, ASecondConnectShowsTheBusyNoteForFourSeconds)
{
    ModelFixture f;
    auto& model = f.make();
    model->connection().connect("192.168.1.40");
    model->connection().connect("192.168.1.41");
    // The note names the attempt already in flight, not the address just pressed.
    EXPECT_EQ(model->connection().busyNote().get(),
              "Already connecting to 192.168.1.40\u2026 (finish or cancel that first)");
    EXPECT_EQ(model->statusLine(), *model->connection().busyNote().get());
    f.executor->advance(2);
    // A third press at 2 seconds does not restart the note's timer. At 3.9 seconds after the first
    // press it is still up; at 4.0 seconds it is gone.
    model->connection().connect("192.168.1.42");
    f.executor->advance(1.9);
    EXPECT_TRUE(model->connection().busyNote().get());
    // Four seconds after it was first shown, whatever was pressed since.
    f.executor->advance(0.1);
    EXPECT_FALSE(model->connection().busyNote().get());
    f.settle();
    // Only the first connect reached sign-in. It uses the fixture's listenPort 47811 because the
    // text has no port, and expects no particular host id.
    ASSERT_EQ(f.signIns.size(), 1u);
    EXPECT_EQ(f.signIns[0].address, kit::IPAddr::v4(192, 168, 1, 40));
    EXPECT_EQ(f.signIns[0].port, 47811);
    EXPECT_FALSE(f.signIns[0].expected);
}

TEST(MainModelConnect, FailuresBecomeTheMainWindowsAlert)
{
    struct Case
    {
        kit::TollivaneError error;
        std::optional<std::string> message;
    };
    // A cancelled sign-in gives no alert. The refused and connect failures are shown with their
    // own message. The timeout's description is prefixed with "Could not connect to" and the typed
    // address with its port.
    const Case cases[] = {
        {kit::TollivaneError::cancelled(), std::nullopt},
        {kit::TollivaneError::refused(3, "The person at Studio said no."),
         "The person at Studio said no."},
        {kit::TollivaneError::connect("Studio did not answer."), "Studio did not answer."},
        {kit::TollivaneError::timeout(),
         "Could not connect to 192.168.1.40:5900: " + kit::TollivaneError::timeout().description()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error.description());
        ModelFixture f;
        // The sign-in job throws the case's error when settle runs it.
        f.signInResult = [&]() -> kit::ViewerSession { throw c.error; };
        auto& model = f.make();
        model->connection().connect("192.168.1.40:5900");
        f.settle();
        EXPECT_EQ(f.signIns.at(0).port, 5900);
        // Turns "no alert" into nullopt so that it can be compared with the expected message.
        EXPECT_EQ(model->connection().alert().get()
                      ? std::optional(model->connection().alert().get()->message)
                      : std::nullopt,
                  c.message);
        EXPECT_FALSE(model->connection().connectingTo().get());
        // A failed attempt never adds the typed text to the manual hosts.
        EXPECT_TRUE(f.store->settings().manualHosts.empty());
    }
}

// A signed-in session over a real connection, to see whether it is closed.
struct SignedIn
{
    // Closes the shared connection, so the loopback pair is not left open after each case.
    ~SignedIn() { connection->close(); }

    kit::ViewerSession session(char host)
    {
        // Every session made here shares the one connection, so isClosed reports whether the model
        // closed any session handed to it.
        return kit::ViewerSession{connection, idOf(host), "Host", "FP", false};
    }

    kit::test::LoopbackPair link;
    // Members are initialised in declaration order, so link exists before takeClient is called on
    // it.
    std::shared_ptr<kit::Connection> connection =
        kit::Connection::start(link.takeClient(), kit::Connection::Role::viewer);
};

TEST(MainModelConnect, CancelEndsTheAttemptAtOnceAndWhatItYieldsLaterIsDropped)
{
    struct Case
    {
        const char* what;
        std::string text;
        // What the sign-in ends with after the cancel; nothing: it signs in.
        std::optional<kit::TollivaneError> failure;
    };
    // The last case fails only after the name lookup has run, to show that cancelling also covers
    // the resolve step.
    const Case cases[] = {
        {"the connect's failure", "10.77.0.9",
         kit::TollivaneError::connect("10.77.0.9 could not be reached.")},
        {"another failure", "10.77.0.9", kit::TollivaneError::timeout()},
        {"a session signed in as Cancel was pressed", "10.77.0.9", std::nullopt},
        {"a name that does not resolve", "nowhere.invalid", kit::TollivaneError::timeout()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModelFixture f;
        SignedIn signedIn;
        f.signInResult = [&] {
            if (c.failure) {
                throw *c.failure;
            }
            return signedIn.session('a');
        };
        auto& model = f.make();
        int opened = 0;
        model->connection().setViewerHook(
            [&](std::shared_ptr<kit::RemoteSession>, bool) { ++opened; });
        const std::string idle = model->statusLine();
        model->connection().connect(c.text);
        // The second connect raises the busy note, so the cancel can be seen clearing it as well.
        model->connection().connect("192.168.1.41");
        ASSERT_TRUE(model->connection().busyNote().get());

        model->connection().cancelConnect();
        EXPECT_FALSE(model->connection().connectingTo().get());
        EXPECT_FALSE(model->connection().busyNote().get());
        EXPECT_EQ(model->statusLine(), idle);

        // The queued sign-in still runs after the cancel. Whatever it returns or throws must be
        // dropped without an alert, a viewer, a session or a manual host.
        f.settle();
        for (const auto& call : f.signIns) {
            EXPECT_TRUE(call.stop.stop_requested());
        }
        EXPECT_FALSE(model->connection().alert().get());
        EXPECT_FALSE(model->connection().connectingTo().get());
        EXPECT_EQ(opened, 0);
        EXPECT_TRUE(f.sessionsMade.empty());
        EXPECT_TRUE(f.store->settings().manualHosts.empty());
        // When the late sign-in succeeded, the model closes the session it will not use. When the
        // sign-in failed, the connection was never handed over and stays open.
        EXPECT_EQ(signedIn.connection->isClosed(), !c.failure);
    }
}

TEST(MainModelConnect, ANewAttemptRightAfterCancelIsNotDisturbedByTheOldOne)
{
    // The cancelled sign-in still unwinds on its thread when the next one
    // starts; its end comes first.
    struct Case
    {
        const char* what;
        bool oldSignsIn;
        bool newSignsIn;
    };
    const Case cases[] = {
        {"the old one fails, the new one signs in", false, true},
        {"the old one signs in, the new one fails", true, false},
    };
    const kit::IPAddr oldAddress = kit::IPAddr::v4(192, 168, 1, 40);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModelFixture f;
        SignedIn signedIn;
        f.signInResult = [&] {
            // The fixture's signIn records the call before invoking signInResult, so the last
            // entry is the sign-in now running. Its address tells the old attempt from the new
            // one.
            const kit::IPAddr& address = f.signIns.back().address;
            const bool old = address == oldAddress;
            if (old ? c.oldSignsIn : c.newSignsIn) {
                return signedIn.session(old ? 'a' : 'b');
            }
            throw kit::TollivaneError::connect(address.description() + " did not answer.");
        };
        auto& model = f.make();
        model->connection().setViewerHook([](std::shared_ptr<kit::RemoteSession>, bool) {});

        model->connection().connect("192.168.1.40");
        model->connection().cancelConnect();
        model->connection().connect("192.168.1.41");
        EXPECT_FALSE(model->connection().busyNote().get());
        EXPECT_EQ(model->connection().connectingTo().get(), "192.168.1.41");
        // Cancelling does not remove the old job from the queue, so both attempts' jobs wait here.
        ASSERT_EQ(f.jobs.size(), 2u);

        const auto oldJob = std::move(f.jobs.front());
        f.jobs.pop_front();
        // Only the old job and what it posted are run, while the new attempt is still in flight.
        oldJob();
        f.executor->runPending();
        EXPECT_EQ(model->connection().connectingTo().get(), "192.168.1.41");
        EXPECT_FALSE(model->connection().alert().get());
        EXPECT_TRUE(f.sessionsMade.empty());
        // The old attempt's session is closed only in the case where it signed in.
        EXPECT_EQ(signedIn.connection->isClosed(), c.oldSignsIn);

        f.settle();
        ASSERT_EQ(f.signIns.size(), 2u);
        // Only the cancelled sign-in got a stop request; the new one was left to finish.
        EXPECT_TRUE(f.signIns[0].stop.stop_requested());
        EXPECT_FALSE(f.signIns[1].stop.stop_requested());
        EXPECT_FALSE(model->connection().connectingTo().get());
        if (c.newSignsIn) {
            EXPECT_FALSE(model->connection().alert().get());
            ASSERT_EQ(f.sessionsMade.size(), 1u);
            EXPECT_EQ(f.sessionsMade[0].hostId, idOf('b'));
            // A successful typed connect records the typed text as a manual host.
            EXPECT_EQ(f.store->settings().manualHosts, std::vector<std::string>{"192.168.1.41"});
        } else {
            ASSERT_TRUE(model->connection().alert().get());
            EXPECT_EQ(model->connection().alert().get()->message, "192.168.1.41 did not answer.");
            EXPECT_TRUE(f.sessionsMade.empty());
            EXPECT_TRUE(f.store->settings().manualHosts.empty());
        }
    }
}

TEST(MainModelConnect, WhatASignInLeavesBehind)
{
    ModelFixture f;
    const std::string hostId = idOf('a');
    kit::Peer heard = test::peer('a', "Studio");
    // The hardware and IP addresses go to the known host that the sign-in stores for waking.
    heard.hw = "52:54:00:12:34:56";
    heard.address = kit::IPAddr::v4(192, 168, 1, 20);
    f.interfaces = {
        {"eth0", kit::IPAddr::v4(192, 168, 1, 5), kit::IPAddr::v4(255, 255, 255, 0), true, false}};
    // A stored quality of 2 is expected to give Quality::best below.
    f.store->update([](kit::Settings& s) { s.quality = 2; });
    auto& model = f.make();
    std::vector<bool> opened;
    model->connection().setViewerHook(
        [&](std::shared_ptr<kit::RemoteSession>, bool activate) { opened.push_back(activate); });
    model->start();
    f.discovery->publish({heard});
    f.settle();

    // A row: no manual address; remembered for waking; no stored view.
    const int refreshes = f.discovery->refreshes;
    model->connection().connect(model->directory().rows().front(), true);
    f.settle();
    EXPECT_EQ(f.signIns.at(0).expected, hostId);
    // No view has been stored for this host yet, so the session gets no display.
    EXPECT_EQ(f.sessionsMade.at(0),
              (ModelFixture::SessionCall{hostId, kit::Quality::best, std::nullopt}));
    // The fixture's default active window is the main window, so the viewer is activated.
    EXPECT_EQ(opened, std::vector<bool>{true});
    EXPECT_TRUE(f.store->settings().manualHosts.empty());
    // Connecting from a row asks discovery for no refresh; the typed connect below asks for one.
    EXPECT_EQ(f.discovery->refreshes, refreshes);
    ASSERT_EQ(f.store->settings().knownHosts.size(), 1u);
    EXPECT_EQ(f.store->settings().knownHosts[0].broadcast, "192.168.1.255");

    // Typed text: added to the manual addresses, the stored view used.
    f.store->setView(kit::HostView(1, kit::Quality::speed, true), hostId);
    model->connection().connect("192.168.1.20");
    f.settle();
    EXPECT_EQ(f.store->settings().manualHosts, std::vector<std::string>{"192.168.1.20"});
    EXPECT_EQ(f.discovery->refreshes, refreshes + 1);
    EXPECT_EQ(f.sessionsMade.at(1), (ModelFixture::SessionCall{hostId, kit::Quality::speed, 1}));
    // The typed text now maps to the address it resolved to.
    EXPECT_EQ(model->directory().manualResolved().get().at("192.168.1.20"), "192.168.1.20");
}

TEST(MainModelConnect, WithoutAViewerTheSignedInConnectionIsNotKept)
{
    ModelFixture f;
    bool made = false;
    // No viewer hook is set, so the model is expected not to make a session at all. This
    // replacement only records whether it was called.
    f.services.makeSession = [&](kit::ViewerSession, kit::Quality, std::optional<int>) {
        made = true;
        return std::shared_ptr<kit::RemoteSession>();
    };
    auto& model = f.make();
    model->connection().connect("192.168.1.40");
    f.settle();
    EXPECT_FALSE(made);
    EXPECT_FALSE(model->connection().connectingTo().get());
    EXPECT_FALSE(model->connection().alert().get());
}

TEST(MainModelConnect, AStoredDefaultQualityOutsideTheRangeStartsAtItsNearestEnd)
{
    // 7 lies above the range and starts at slowConnection; -2 lies below and starts at speed.
    const std::pair<int, kit::Quality> cases[] = {{7, kit::Quality::slowConnection},
                                                  {-2, kit::Quality::speed}};
    for (const auto& [stored, expected] : cases) {
        SCOPED_TRACE(stored);
        ModelFixture f;
        f.store->update([stored = stored](kit::Settings& s) { s.quality = stored; });
        auto& model = f.make();
        model->connection().setViewerHook([](std::shared_ptr<kit::RemoteSession>, bool) {});
        model->connection().connect("192.168.1.40");
        f.settle();
        ASSERT_EQ(f.sessionsMade.size(), 1u);
        EXPECT_EQ(f.sessionsMade[0].quality, expected);
        EXPECT_EQ(f.store->settings().quality, stored) << "the stored number stays as it was";
    }
}

TEST(MainModelConnect, TheNewViewerTakesTheFocusOnlyWhileTheUserWaits)
{
    struct Case
    {
        const char* what;
        std::vector<std::optional<std::string>> activeWindows;
        bool asked;
        double signInTakes;
        bool activate;
    };
    // A key main window or one of its dialogs (main-1) always activates the viewer; another key
    // window never does. With no key window, the viewer activates only if the user asked and
    // sign-in took under 2 seconds: 1.9 activates, 2.0 does not.
    const Case cases[] = {
        {"main window key", {"main"}, false, 10, true},
        {"a dialog of the main window", {std::nullopt, "main-1"}, false, 10, true},
        {"another window key", {"about"}, true, 0.5, false},
        {"none key, asked just now", {}, true, 1.9, true},
        {"none key, asked long ago", {}, true, 2.0, false},
        {"none key, not asked", {}, false, 0.5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModelFixture f;
        f.activeWindows = c.activeWindows;
        auto& model = f.make();
        std::vector<bool> opened;
        model->connection().setViewerHook([&](std::shared_ptr<kit::RemoteSession>, bool activate) {
            opened.push_back(activate);
        });
        model->start();
        f.discovery->publish({test::peer('a', "Studio")});
        f.settle();
        model->connection().connect(model->directory().rows().front(), c.asked);
        // Moves the clock between the start and the end of the sign-in, acting as its duration.
        f.executor->clock().advance(c.signInTakes);
        f.settle();
        EXPECT_EQ(opened, std::vector<bool>{c.activate});
    }
}

// The row was not asked for and 21 seconds pass, yet a password answered one second before the end
// still activates the viewer.
TEST(MainModelConnect, AnAnsweredQuestionCountsAsTheUserWaiting)
{
    ModelFixture f;
    f.activeWindows = {};
    auto& model = f.make();
    std::vector<bool> opened;
    model->connection().setViewerHook(
        [&](std::shared_ptr<kit::RemoteSession>, bool activate) { opened.push_back(activate); });
    model->start();
    f.discovery->publish({test::peer('a', "Studio")});
    f.settle();
    model->connection().connect(model->directory().rows().front(), false);
    f.executor->clock().advance(20);
    // The user answers a question of this sign-in a second before it ends.
    model->connection().prompts().askPassword({"Studio", false, false},
                                              std::make_shared<PromptCenter::PasswordReply>());
    model->connection().prompts().answerPassword(kit::PasswordAnswer{"pw", false});
    f.executor->clock().advance(1);
    f.settle();
    EXPECT_EQ(opened, std::vector<bool>{true});
}

TEST(MainModelConnect, ReconnectSourceFollowsThePeersAndLetsGo)
{
    ModelFixture f;
    auto& model = f.make();
    model->start();
    kit::Peer heard = test::peer('a', "Studio");
    heard.port = 5901;
    f.discovery->publish({heard});
    // Copied out before the model is reset, to show that the source does not keep the model's
    // peers alive.
    const ReconnectSource source = model->connection().reconnectSource();
    ASSERT_TRUE(source.peer(idOf('a')));
    EXPECT_EQ(source.peer(idOf('a'))->address, heard.address);
    EXPECT_EQ(source.peer(idOf('a'))->port, 5901);
    EXPECT_FALSE(source.peer(idOf('b')));
    model.reset();
    // After the model is gone, the source knows no peers and signedIn can still be called without
    // a model.
    EXPECT_FALSE(source.peer(idOf('a')));
    source.signedIn();
}

}  // namespace
}  // namespace app
