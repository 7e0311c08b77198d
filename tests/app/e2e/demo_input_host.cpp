// The demo as the program runs it (its host, its viewer's window and view)
// with a host that records what arrives: every input record the viewer sends
// is printed as one line on standard output, for the end-to-end input test
// to compare with the X events it made.
//
//   demo_input_host [demo switches]
//
// Prints "open" once the viewer's window is up, "picture" once it has the
// picture's size (and has sized itself to it), then lines such as
// "move 32819 32859", "button 0 down 32819 32859", "wheel 120 vertical",
// "key 65 30 down", "release all".

#include <QApplication>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "kit/Store/SettingsStore.hpp"
#include "kit/Util/Subscription.hpp"
#include "kit/Viewer/RemoteSession.hpp"
#include "kit/Wire/RawMessage.hpp"

#include "app/QtMainExecutor.hpp"
#include "app/TollivaneServices.hpp"
#include "app/core/Demo/DemoHost.hpp"

#include "tests/app/e2e/InputRecords.hpp"

namespace {

void printLine(const std::string& line)
{
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> arguments(argv, argv + argc);
    QApplication application(argc, argv);
    auto executor = std::make_shared<app::QtMainExecutor>();
    const app::LaunchSwitches switches(arguments);
    int code = 0;
    {
        app::TollivaneServices services(kit::SettingsStore::standard(), executor, switches);
        kit::Subscription sized;
        app::DemoHost::Options options = app::DemoHost::options(switches);
        options.onHostMessage = [](const kit::RawMessage& message) {
            if (const std::string line = app::test::describeInput(message); !line.empty()) {
                printLine(line);
            }
        };
        const auto demo = app::DemoHost::start(
            options, executor,
            [&services, &sized](std::shared_ptr<kit::RemoteSession> session,
                                std::shared_ptr<kit::SettingsStore> viewerStore) {
                // After the window's own observer: the window has sized
                // itself to the picture when this line goes out.
                services.openViewer(session,
                                    app::TollivaneServices::demoSource(std::move(viewerStore)));
                sized = session->pictureHeight().subscribe([session](int height) {
                    if (height > 0 && session->pictureWidth().get() > 0) {
                        printLine("picture");
                    }
                });
                printLine("open");
            },
            [](std::string_view line) { printLine(std::string(line)); });
        if (demo) {
            code = QApplication::exec();
        } else {
            code = 1;
        }
    }
    executor->stop();
    return code;
}
