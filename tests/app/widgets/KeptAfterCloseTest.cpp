// What the program keeps of a window once it is gone. A person opens a viewer
// from the main window and closes it many times a day, in a program that runs
// for weeks: each viewer must give back what it took. The whole program runs
// here on Qt's offscreen platform, signing in to a test host on loopback, and
// two smaller checks hold the pieces that kept something for every window
// made: the style's pictures of controls and the menu bar's filter.

#include <malloc.h>

#include <QApplication>
#include <QComboBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>
#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Clipboard/Pasteboard.hpp"
#include "kit/Handshake/AbuseLimits.hpp"
#include "kit/Handshake/ApprovalGate.hpp"
#include "kit/Handshake/HostListener.hpp"
#include "kit/Handshake/TestHostSession.hpp"
#include "kit/Link/Connection.hpp"
#include "kit/Viewer/RemoteSession.hpp"

#include "app/AppMenuBar.hpp"
#include "app/Main/SystemPasteboard.hpp"
#include "app/QtMainExecutor.hpp"
#include "app/Theme/Appearance.hpp"
#include "app/TollivaneApp.hpp"
#include "app/TollivaneServices.hpp"
#include "app/Viewer/ViewerWindow.hpp"
#include "app/core/AppCommands.hpp"
#include "app/core/Main/MainModel.hpp"

#include "tests/app/widgets/RecordingPlatform.hpp"
#include "tests/app/widgets/WaitBudgetMs.hpp"
#include "tests/kit/Handshake/SignInStores.hpp"
#include "tests/support/Util/TempDir.hpp"

#if defined(__SANITIZE_ADDRESS__)
#define HEAP_COUNT_IS_EXACT 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HEAP_COUNT_IS_EXACT 1
#endif
#endif

#ifdef HEAP_COUNT_IS_EXACT
// In the sanitizer's runtime; its header comes only with clang's.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace app {
namespace {

// The heap in use, in bytes, and what one repeated step (a viewer opened and
// closed, a window made and dropped) may add to it.
//
// Under AddressSanitizer, the build the checks run in, every allocation goes
// through the sanitizer's allocator, which holds freed blocks in quarantine:
// glibc's figures say nothing there, but the sanitizer's own count of bytes
// allocated and not yet freed is exact. Elsewhere glibc's bytes in use
// (mallinfo2) also count the freed blocks that each thread keeps in its cache
// for reuse: 2 to 5 kB a viewer in a fast run like this one, levelling off
// once the caches are full. Either count also holds, for some seconds, the
// few kB of the main window's periodic work that happens to run. A viewer that
// kept its style's pictures added about 120 kB.
#ifdef HEAP_COUNT_IS_EXACT
std::size_t heapInUse() { return __sanitizer_get_current_allocated_bytes(); }
constexpr double kSlackPerStep = 2048;
#else
std::size_t heapInUse() { return mallinfo2().uordblks; }
constexpr double kSlackPerStep = 8192;
#endif

// The growth per step between two readings.
double perStep(std::size_t before, std::size_t after, int steps)
{
    return (static_cast<double>(after) - static_cast<double>(before)) / steps;
}

// Every window a viewer cycle makes is gone after it, with its controller,
// session and connection, and the heap in use after the last cycle is where
// it was after the warm-up (the first sign-in, the first window's fonts and
// the caches of the style and the threads).
TEST(KeptAfterClose, AViewerOpenedFromTheMainWindowAndClosedLeavesNothing)
{
    constexpr int kWarmUp = 5;
    constexpr int kCycles = 30;

    // A host with the password "demo" on loopback that shows the test picture.
    kit::test::TempDir hostDir;
    kit::test::TempDir viewerDir;
    const auto hostStore =
        kit::test::makeSignInStore(hostDir.path(), std::string(32, '1'), "Demo host");
    const auto viewerStore =
        kit::test::makeSignInStore(viewerDir.path(), std::string(32, '2'), "Laptop");
    hostStore->setPassword("demo");
    const auto clock = kit::SystemClock::shared();
    std::atomic<int> hostSessionsEnded = 0;
    kit::HostListener listener{
        0,
        kit::HostContext{hostStore, std::make_shared<kit::AbuseLimits>(clock),
                         std::make_shared<kit::ApprovalGate>(clock), clock},
        [&hostSessionsEnded](std::shared_ptr<kit::Connection> connection,
                             const kit::AuthenticatedPeer&, std::stop_token stop) {
            kit::TestHostSession::run(connection, {}, stop);
            connection.reset();
            ++hostSessionsEnded;
        },
        kit::IPAddr::v4(127, 0, 0, 1)};
    listener.start();
    const std::string address = "127.0.0.1:" + std::to_string(listener.port());

    // The program as main() puts it together, over the viewer's store.
    const auto executor = std::make_shared<QtMainExecutor>();
    {
        TollivaneServices services(viewerStore, executor, LaunchSwitches({"tollivane"}));
        test::RecordingPlatform platform;
        TollivaneApp application(
            LaunchSwitches({"tollivane"}), executor, platform, services,
            TollivaneApp::Main{
                services.mainModel(), std::shared_ptr<kit::Pasteboard>(services.pasteboard()),
                [&services](SettingsChange change) { services.settingsChanged(change); },
                services.updateChecks()});
        application.launch();
        MainModel& model = *services.mainModel();

        // The user trusts the new host and types its password each time.
        const auto passwords = model.connection().prompts().password().subscribe([&](const auto&
                                                                                         request) {
            if (request) {
                executor->post([&] {
                    model.connection().prompts().answerPassword(kit::PasswordAnswer{"demo", false});
                });
            }
        });
        const auto identities =
            model.connection().prompts().identity().subscribe([&](const auto& request) {
                if (request) {
                    executor->post([&] { model.connection().prompts().answerIdentity(true); });
                }
            });

        std::vector<std::size_t> heap;
        for (int cycle = 0; cycle < kWarmUp + kCycles; ++cycle) {
            SCOPED_TRACE("cycle " + std::to_string(cycle));
            model.connection().connect(address);
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    const auto& open = services.viewerList().all();
                    return open.size() == 1 && open.front()->session()->framesShown().get() > 0;
                },
                test::kWaitBudgetMs));
            const std::weak_ptr<ViewerWindowController> controller =
                services.viewerList().all().front();
            const std::weak_ptr<kit::RemoteSession> session = controller.lock()->session();
            const std::weak_ptr<kit::Connection> connection = session.lock()->connection();
            const QPointer<ViewerWindow> window =
                dynamic_cast<ViewerWindow*>(controller.lock()->window());
            ASSERT_TRUE(window);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
            window->repaint();

            // The title bar's close button.
            window->windowHandle()->close();
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    return window.isNull() && controller.expired() && session.expired() &&
                           connection.expired() && services.viewerList().all().empty() &&
                           !model.connection().connectingTo().get() &&
                           kit::Connection::awaitAllThreadsEnded(0);
                },
                test::kWaitBudgetMs))
                << "window gone " << window.isNull() << ", controller " << controller.expired()
                << ", session " << session.expired() << ", connection " << connection.expired();
            heap.push_back(heapInUse());
        }
        const std::size_t warm = heap[kWarmUp - 1];
        EXPECT_LT(perStep(warm, heap.back(), kCycles), kSlackPerStep)
            << "heap in use after " << kWarmUp << " viewers: " << warm << " bytes; after "
            << heap.size() << ": " << heap.back() << " bytes";
        application.shutDown();
    }
    executor->stop();
}

// Fusion keeps its pictures of controls in Qt's pixmap cache. Windows made one
// after another, each with a picker and a button drawn, share those pictures
// instead of leaving their own behind.
TEST(KeptAfterClose, WindowsMadeOneAfterAnotherShareTheStylesPictures)
{
    constexpr int kWarmUp = 3;
    constexpr int kWindows = 20;
    Appearance::apply(std::nullopt);
    std::size_t warm = 0;
    for (int made = 0; made < kWarmUp + kWindows; ++made) {
        {
            QWidget window;
            auto* layout = new QVBoxLayout(&window);
            auto* picker = new QComboBox;
            picker->addItems({QStringLiteral("Display 1"), QStringLiteral("All displays")});
            layout->addWidget(picker);
            layout->addWidget(new QPushButton(QStringLiteral("OK")));
            window.resize(240, 120);
            (void)window.grab();
        }
        if (made == kWarmUp - 1) {
            warm = heapInUse();
        }
    }
    const std::size_t after = heapInUse();
    EXPECT_LT(perStep(warm, after, kWindows), kSlackPerStep)
        << "heap in use after " << kWarmUp << " windows: " << warm << " bytes; after "
        << kWarmUp + kWindows << ": " << after << " bytes";
}

// The main window's menu bar watches the whole application for modal dialogs.
// Widgets made and deleted under it, as every window makes them, leave
// nothing in it.
TEST(KeptAfterClose, WidgetsMadeUnderTheMenuBarLeaveNothingInIt)
{
    constexpr int kWidgets = 4000;
    const AppCommands commands(AppCommands::Target{});
    QWidget window;
    new AppMenuBar(commands, &window);
    QWidget holder;
    // The holder's list of children is made before the count.
    (void)new QWidget(&holder);
    const std::size_t before = heapInUse();
    for (int made = 0; made < kWidgets; ++made) {
        delete new QWidget(&holder);
    }
    const std::size_t after = heapInUse();
    // QMenuBar's own filter, handed every object's events, noted its window
    // once more for each widget made: 16 bytes a widget, in a list.
    EXPECT_LT(static_cast<double>(after) - static_cast<double>(before), kSlackPerStep)
        << "heap in use before " << kWidgets << " widgets: " << before << " bytes; after: " << after
        << " bytes";
}

}  // namespace
}  // namespace app
