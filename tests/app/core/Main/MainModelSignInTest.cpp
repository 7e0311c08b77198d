// The main window's model signs in to a real host listener on loopback, with
// the user's answers given through its prompt centre, and hands the viewer
// hook a session that shows the host's test picture.

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "kit/Handshake/AbuseLimits.hpp"
#include "kit/Handshake/ApprovalGate.hpp"
#include "kit/Handshake/HostListener.hpp"
#include "kit/Handshake/TestHostSession.hpp"
#include "kit/Viewer/RemoteSession.hpp"

#include "app/core/Main/MainModel.hpp"

#include "tests/app/core/Main/MainModelFixture.hpp"
#include "tests/kit/Handshake/SignInStores.hpp"
#include "tests/support/Util/WaitBudget.hpp"

namespace app {
namespace {

// Copies the surface row by row into a tightly packed buffer of width*4 bytes per row, skipping
// any padding beyond that in each source row. For example, width 3 with bytesPerRow 16 copies 12
// bytes per row and drops 4. The packed result can then be compared byte for byte with
// TestHostSession::picture(). The read access is held for the whole loop.
kit::Bytes copyOf(const kit::PixelSurface& surface)
{
    kit::PixelSurface::ReadAccess access(surface);
    const std::size_t row = std::size_t(surface.width()) * 4;
    kit::Bytes pixels(row * std::size_t(surface.height()));
    for (std::size_t y = 0; y < std::size_t(surface.height()); ++y) {
        std::memcpy(pixels.data() + y * row, access.data() + y * access.bytesPerRow(), row);
    }
    return pixels;
}

// A host with the password "demo" on loopback that shows the test picture,
// and the real services of a viewer's model, with a manual main thread.
struct TestHost
{
    TestHost()
    {
        // The password is set before the listener starts, so it is in place before any connection
        // can be accepted.
        host->setPassword("demo");
        listener.start();
        // Only discovery is swapped for the fixture's fake; sign-in, prompts and settings keep the
        // real services built below.
        services.makeDiscovery = [] { return std::make_shared<test::FakeDiscovery>(); };
    }

    std::string address() const { return "127.0.0.1:" + std::to_string(listener.port()); }

    kit::test::TempDir hostDir;
    kit::test::TempDir viewerDir;
    // The host and viewer stores get distinct 32-character strings and their own names. "Demo
    // host" is the name the prompts later report.
    std::shared_ptr<kit::SettingsStore> host =
        kit::test::makeSignInStore(hostDir.path(), std::string(32, '1'), "Demo host");
    std::shared_ptr<kit::SettingsStore> viewer =
        kit::test::makeSignInStore(viewerDir.path(), std::string(32, '2'), "Laptop");
    std::shared_ptr<kit::MonotonicClock> clock = kit::SystemClock::shared();
    // Each authenticated connection runs the test host session until its stop token fires.
    kit::HostListener listener{
        0,
        kit::HostContext{host, std::make_shared<kit::AbuseLimits>(clock),
                         std::make_shared<kit::ApprovalGate>(clock), clock},
        [](std::shared_ptr<kit::Connection> connection, const kit::AuthenticatedPeer&,
           std::stop_token stop) { kit::TestHostSession::run(connection, {}, stop); }};
    std::shared_ptr<kit::test::ManualExecutor> executor =
        std::make_shared<kit::test::ManualExecutor>();
    // Work the model posts to the main thread runs only when the test pumps this manual executor,
    // for example with runUntil.
    MainModelServices services = MainModelServices::system(viewer, executor, nullptr);
};

TEST(MainModelSignIn, SignsInWithTheUsersAnswersAndOpensAViewerOnTheTestHost)
{
    TestHost test;
    auto& executor = test.executor;
    // Reports the main window as the active one. The test later expects the viewer hook's
    // mayActivate to be true.
    test.services.activeWindowChain = [] {
        return std::vector<std::optional<std::string>>{"main"};
    };
    auto model = MainModel::create(test.viewer, nullptr, test.services);

    // The user answers whatever the sign-in asks: trust in the new host's
    // identity, and the password.
    std::vector<std::string> asked;
    // Each answer is posted to the executor rather than given inside the observer, so it runs on a
    // later pump of the manual main thread.
    auto passwordAnswerer = model->connection().prompts().password().subscribe([&](const auto&
                                                                                       request) {
        if (request) {
            asked.push_back("password for " + request->question.hostName);
            executor->post([&] {
                model->connection().prompts().answerPassword(kit::PasswordAnswer{"demo", false});
            });
        }
    });
    auto identityAnswerer =
        model->connection().prompts().identity().subscribe([&](const auto& request) {
            if (request) {
                asked.push_back("identity of " + request->question.hostName);
                executor->post([&] { model->connection().prompts().answerIdentity(true); });
            }
        });
    std::shared_ptr<kit::RemoteSession> session;
    bool activate = false;
    model->connection().setViewerHook(
        [&](std::shared_ptr<kit::RemoteSession> opened, bool mayActivate) {
            session = std::move(opened);
            activate = mayActivate;
        });

    model->connection().connect(test.address());
    EXPECT_EQ(model->statusLine(), "Connecting to " + test.address() + "\u2026");
    // Pumps the manual main thread until the viewer hook has a session or the wait budget runs
    // out.
    ASSERT_TRUE(executor->runUntil([&] { return session != nullptr; }, kit::test::kWaitBudget));
    EXPECT_TRUE(activate);
    EXPECT_FALSE(model->connection().alert().get());
    EXPECT_FALSE(model->connection().connectingTo().get());
    // The identity question comes first, because this host's identity is new to the viewer's
    // store; the password question follows.
    EXPECT_EQ(asked, (std::vector<std::string>{"identity of Demo host", "password for Demo host"}));
    // A successful sign-in records the typed address as a manual host.
    EXPECT_EQ(test.viewer->settings().manualHosts, std::vector<std::string>{test.address()});

    std::vector<kit::Bytes> pictures;
    session->setOnPicture([&](const std::shared_ptr<kit::PixelSurface>& surface, const auto&) {
        pictures.push_back(copyOf(*surface));
    });
    session->start();
    ASSERT_TRUE(executor->runUntil([&] { return !pictures.empty(); }, kit::test::kWaitBudget));
    EXPECT_EQ(pictures.front(), kit::TestHostSession::picture());

    // The session is dropped before shutdown. Background saves are then awaited, so saving
    // finishes before the temporary directories go at the end of the scope.
    session.reset();
    model->shutdown();
    EXPECT_TRUE(test.viewer->waitForBackgroundSaves(kit::test::kWaitBudget));
}

TEST(MainModelSignIn, ShutdownWaitsForTheSignInItStopsWhileAQuestionIsOpen)
{
    TestHost test;
    auto& executor = test.executor;
    // The real sign-in, and a moment of unwinding after it, as a sign-in
    // that lets go of its connection and keys takes.
    auto ended = std::make_shared<std::atomic<bool>>(false);
    // Wraps the real sign-in. The Unwinding local is destroyed after signIn returns, then sleeps
    // 50 ms and sets ended. This stands in for the time a sign-in takes to let go of its
    // connection and keys.
    test.services.signIn = [signIn = test.services.signIn, ended](
                               const kit::IPAddr& address, std::uint16_t port,
                               kit::ViewerPrompts& prompts,
                               const std::optional<std::string>& expected, std::stop_token stop) {
        struct Unwinding
        {
            std::shared_ptr<std::atomic<bool>> ended;
            ~Unwinding()
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                *ended = true;
            }
        } unwinding{ended};
        return signIn(address, port, prompts, expected, std::move(stop));
    };
    auto model = MainModel::create(test.viewer, nullptr, test.services);

    model->connection().connect(test.address());
    // An open identity question means the sign-in thread is blocked waiting for the user.
    ASSERT_TRUE(executor->runUntil(
        [&] { return model->connection().prompts().identity().get().has_value(); },
        kit::test::kWaitBudget));
    EXPECT_FALSE(*ended);

    // Shutdown stops the waiting sign-in. Because ended is already true when shutdown returns,
    // shutdown must have waited through the 50 ms unwinding. The open question is also cleared.
    model->shutdown();
    EXPECT_TRUE(*ended);
    EXPECT_FALSE(model->connection().prompts().identity().get());
}

}  // namespace
}  // namespace app
