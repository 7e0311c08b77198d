// The automatic reconnect against real host listeners running the built-in
// test session over loopback: the host drops a viewer, and the reconnect
// signs in again silently, or gives up with the text the user must read.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Handshake/HostListener.hpp"
#include "kit/Handshake/TestHostSession.hpp"
#include "kit/Handshake/ViewerHandshake.hpp"
#include "kit/Link/Connection.hpp"
#include "kit/Viewer/Reconnect.hpp"
#include "kit/Viewer/RemoteSession.hpp"
#include "kit/Wire/Proto.hpp"

#include "tests/kit/Handshake/ScriptedPrompts.hpp"
#include "tests/kit/Handshake/SignInStores.hpp"
#include "tests/kit/Viewer/RemoteSessionTestSupport.hpp"
#include "tests/support/Util/ManualExecutor.hpp"
#include "tests/support/Util/TempDir.hpp"

namespace kit {
namespace {

constexpr const char* kHostId = "0123456789abcdef0123456789abcdef";
constexpr const char* kHostName = "Demo host";
const IPAddr kLoopback = IPAddr::v4(127, 0, 0, 1);

// A host that runs the test session for every viewer it lets in, keeps the
// host ends so the test can drop them, and counts the sessions that ended.
class DroppingHost
{
public:
    explicit DroppingHost(std::shared_ptr<SettingsStore> hostStore)
        : store(std::move(hostStore)),
          m_approval(
              std::make_shared<ApprovalGate>(SystemClock::shared(),
                                             [this](const ApprovalRequest&, std::stop_token) {
                                                 std::lock_guard lock(m_mutex);
                                                 ++m_approvals;
                                                 return ApprovalDecision::allow(false);
                                             })),
          m_listener(
              0,
              HostContext{store, std::make_shared<AbuseLimits>(SystemClock::shared()), m_approval,
                          SystemClock::shared()},
              [this](std::shared_ptr<Connection> connection, const AuthenticatedPeer&,
                     std::stop_token stop) {
                  {
                      std::lock_guard lock(m_mutex);
                      m_links.push_back(connection);
                  }
                  TestHostSession::run(connection, {}, stop);
                  std::lock_guard lock(m_mutex);
                  ++m_ended;
                  m_changed.notify_all();
              },
              kLoopback)
    {
        m_listener.start();
    }

    std::uint16_t port() const { return m_listener.port(); }

    // Drops every viewer, as a host that lost its network would.
    void dropAll()
    {
        std::lock_guard lock(m_mutex);
        for (const auto& link : m_links) {
            link->close();
        }
    }
    // Sessions the host began.
    int sessions()
    {
        std::lock_guard lock(m_mutex);
        return static_cast<int>(m_links.size());
    }
    // Times the person at the host was asked to let a viewer in.
    int approvals()
    {
        std::lock_guard lock(m_mutex);
        return m_approvals;
    }
    // Waits up to 10 s until `count` sessions have ended on the host's side.
    bool awaitEnded(int count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_ended >= count; });
    }

    const std::shared_ptr<SettingsStore> store;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::shared_ptr<Connection>> m_links;  // Guarded by m_mutex.
    int m_ended = 0;                                   // Guarded by m_mutex.
    int m_approvals = 0;                               // Guarded by m_mutex.
    // Declared last: their threads use the members above until they end.
    std::shared_ptr<ApprovalGate> m_approval;
    HostListener m_listener;
};

class ReconnectLoopbackTest : public ::testing::Test
{
protected:
    ReconnectLoopbackTest() { host.store->setPassword("demo"); }

    // The first sign-in, as the user makes it from the computer list.
    std::shared_ptr<RemoteSession> signIn(std::optional<PasswordAnswer> answer)
    {
        test::ScriptedPrompts prompts;
        prompts.identities.push_back(true);
        prompts.passwords.push_back(std::move(answer));
        ViewerSession session =
            ViewerHandshake::connect(kLoopback, host.port(), *viewer, prompts, kHostId, "ann");
        auto made = RemoteSession::create(
            std::move(session), Quality::balanced, std::nullopt, nullptr, downloads.path(),
            RemoteSession::Environment{executor, executor->sharedClock(),
                                       &test::SessionRig::pool()});
        sessions.push_back(made);
        return made;
    }

    // Starts `session` and pumps until it shows a picture.
    bool showsPicture(const std::shared_ptr<RemoteSession>& session)
    {
        session->start();
        return executor->runUntil([&] { return session->framesShown().get() > 0; });
    }

    // The host drops `session`; true once it ended as a lost session.
    bool loseIt(const std::shared_ptr<RemoteSession>& session)
    {
        host.dropAll();
        return executor->runUntil([&] { return !session->state().get().connected; }) &&
               session->wasLost().get();
    }

    // A run over attempts at `port` for the lost `session`, whose outcome
    // the main thread receives.
    Reconnect::Outcome reconnect(const RemoteSession& session, std::uint16_t port)
    {
        std::optional<Reconnect::Outcome> outcome;
        Reconnect run = Reconnect::start(
            session.hostName(), std::make_shared<ManualClock>(),
            [this, port, hostId = session.hostId(), hostName = session.hostName(),
             byApproval = session.byApproval()](std::stop_token stop) {
                return Reconnect::attempt(kLoopback, port, *viewer, hostId, hostName, byApproval,
                                          "ann", std::move(stop));
            },
            executor, [&](Reconnect::Outcome result) { outcome = std::move(result); });
        EXPECT_TRUE(executor->runUntil([&] { return outcome.has_value(); }, 30));
        return outcome ? std::move(*outcome) : Reconnect::Outcome::cancelled();
    }

    void TearDown() override
    {
        for (const auto& session : sessions) {
            session->close();
            EXPECT_TRUE(session->waitForTasks(10));
        }
    }

    test::TempDir hostDir;
    test::TempDir viewerDir;
    test::TempDir downloads;
    DroppingHost host{test::makeSignInStore(hostDir.path(), kHostId, kHostName)};
    std::shared_ptr<SettingsStore> viewer =
        test::makeSignInStore(viewerDir.path(), "00112233445566778899aabbccddeeff", "Laptop");
    std::shared_ptr<test::ManualExecutor> executor = std::make_shared<test::ManualExecutor>();
    std::vector<std::shared_ptr<RemoteSession>> sessions;
};

TEST_F(ReconnectLoopbackTest, SuccessorContinuesTheLostSessionInTheSameWindow)
{
    // Remembered, so the host's token lets the reconnect in without a word.
    const auto lost = signIn(PasswordAnswer{"demo", true});
    ASSERT_TRUE(showsPicture(lost));
    lost->setViewOnly(true);
    lost->statusLine().showMessage("Sent 3 files to Demo host.", false, std::nullopt, false);
    const auto line = lost->transfer().get();
    ASSERT_TRUE(line);
    ASSERT_TRUE(loseIt(lost));

    Reconnect::Outcome outcome = reconnect(*lost, host.port());
    ASSERT_EQ(outcome.kind, Reconnect::Outcome::Kind::connected) << outcome.text;
    auto next = lost->successor(std::move(*outcome.session), lost->quality().get());
    sessions.push_back(next);

    EXPECT_TRUE(next->viewOnly());
    EXPECT_EQ(next->transfer().get(), line);
    ASSERT_TRUE(showsPicture(next));
    EXPECT_EQ(next->pictureWidth().get(), TestHostSession::kWidth);
    EXPECT_EQ(host.sessions(), 2);
    EXPECT_EQ(next->hostId(), kHostId);
    EXPECT_TRUE(next->state().get().connected);
}

TEST_F(ReconnectLoopbackTest, ApprovalIsAskedForAgainWithoutAPassword)
{
    host.store->update([](Settings& settings) { settings.askPermission = true; });
    const auto lost = signIn(PasswordAnswer{"", false});
    ASSERT_TRUE(lost->byApproval());
    ASSERT_TRUE(showsPicture(lost));
    ASSERT_TRUE(loseIt(lost));

    Reconnect::Outcome outcome = reconnect(*lost, host.port());
    ASSERT_EQ(outcome.kind, Reconnect::Outcome::Kind::connected) << outcome.text;
    sessions.push_back(lost->successor(std::move(*outcome.session), Quality::balanced));
    EXPECT_EQ(host.approvals(), 2);
    EXPECT_TRUE(sessions.back()->byApproval());
}

TEST_F(ReconnectLoopbackTest, ChangedPasswordEndsWithThePasswordText)
{
    const auto lost = signIn(PasswordAnswer{"demo", false});
    ASSERT_TRUE(showsPicture(lost));
    ASSERT_TRUE(loseIt(lost));
    host.store->setPassword("changed");

    const Reconnect::Outcome outcome = reconnect(*lost, host.port());
    EXPECT_EQ(outcome.kind, Reconnect::Outcome::Kind::failed);
    EXPECT_EQ(outcome.text,
              "Demo host asks for its password again. Connect to it from the computer list.");
    EXPECT_EQ(host.sessions(), 1);
}

TEST_F(ReconnectLoopbackTest, NewIdentityEndsWithTheIdentityText)
{
    const auto lost = signIn(PasswordAnswer{"demo", true});
    ASSERT_TRUE(showsPicture(lost));
    ASSERT_TRUE(loseIt(lost));
    // The same computer, set up afresh: same id, new identity.
    test::TempDir freshDir;
    DroppingHost fresh(test::makeSignInStore(freshDir.path(), kHostId, kHostName));
    fresh.store->setPassword("demo");

    const Reconnect::Outcome outcome = reconnect(*lost, fresh.port());
    EXPECT_EQ(outcome.kind, Reconnect::Outcome::Kind::failed);
    EXPECT_EQ(outcome.text,
              "Demo host's identity has changed. Connect to it from the computer list.");
    EXPECT_EQ(fresh.sessions(), 0);
}

TEST_F(ReconnectLoopbackTest, CancelDuringAnAttemptThatGetsInClosesTheConnection)
{
    const auto lost = signIn(PasswordAnswer{"demo", true});
    ASSERT_TRUE(showsPicture(lost));
    ASSERT_TRUE(loseIt(lost));
    ASSERT_TRUE(host.awaitEnded(1));

    // The cancel comes while the sign-in is under way and too late to stop
    // it: the attempt gets in all the same.
    std::stop_source cancel;
    const Reconnect::Outcome outcome = Reconnect::run(
        lost->hostName(), std::make_shared<ManualClock>(),
        [&](std::stop_token) {
            Reconnect::Attempt attempt = Reconnect::attempt(kLoopback, host.port(), *viewer,
                                                            kHostId, kHostName, false, "ann");
            cancel.request_stop();
            return attempt;
        },
        cancel.get_token());
    EXPECT_EQ(outcome.kind, Reconnect::Outcome::Kind::cancelled);
    EXPECT_TRUE(host.awaitEnded(2)) << "the host's session saw the viewer go";
}

}  // namespace
}  // namespace kit
