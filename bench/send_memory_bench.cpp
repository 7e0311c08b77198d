// Links: app::widgets
// The memory a file send leaves behind. The program runs as its main() puts
// it together with --demo (the main window, the built-in demo host on
// loopback and its viewer window), on Qt's offscreen platform unless
// QT_QPA_PLATFORM says otherwise (xcb under Xvfb and a window manager, as a
// desktop has it). The bench sends a small file to the host as a person
// does, over and over: the viewer active, Files › Send files, the chooser
// shown and drawn, the file's name typed into it a key at a time (its
// completer offering the names that begin so), Return; it waits for the
// send to end and for the host to have the file, which it then removes.
// With --cancel it opens the chooser and cancels it instead.
//
// Every 100 sends (--sends N, 1000 by default, of --bytes B, 20000 by
// default) it prints the heap in use (mallinfo2's uordblks), the anonymous
// memory (/proc/self/smaps_rollup) and the widgets alive. The goal: flat
// after the first sends, which fill Qt's caches: from send 100 on, at most
// kMaxGrowthPerSend bytes a send on average of either, and no widget more.
// Exit code 2 when missed, 1 when a send does not go.
//
// Memory is only meaningful without a sanitizer: build it in a release tree
// with debug information. Run it inside a private network namespace, with a
// throw-away home and configuration folder:
//
//     cmake -S . -B build/rel -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
//         -DTOLLIVANE_TESTS=OFF
//     cmake --build build/rel --target send_memory_bench
//     unshare -rn sh -c 'ip link set lo up && h=$(mktemp -d) && \
//         HOME=$h XDG_CONFIG_HOME=$h/config TOLLIVANE_CONFIG_DIR=$h/tollivane \
//         TMPDIR=$h build/rel/bench/send_memory_bench'
#include <malloc.h>
#include <stdlib.h>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QString>
#include <QTreeView>
#include <QWindow>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "kit/Link/Connection.hpp"
#include "kit/Store/SettingsStore.hpp"
#include "kit/Viewer/RemoteSession.hpp"

#include "app/Desktop/X11ShmMemory.hpp"
#include "app/Main/SystemPasteboard.hpp"
#include "app/QtAppPlatform.hpp"
#include "app/QtMainExecutor.hpp"
#include "app/Theme/HintSwitch.hpp"
#include "app/TollivaneApp.hpp"
#include "app/TollivaneServices.hpp"
#include "app/Viewer/Dialogs/FileChooser.hpp"
#include "app/Viewer/Toolbar/ViewerActions.hpp"
#include "app/Viewer/ViewerWindow.hpp"
#include "app/core/Demo/DemoHost.hpp"
#include "app/core/LaunchSwitches.hpp"

#include "bench/scratch_folder.hpp"

namespace {

// What a send may leave on average from send 100 on: far below the 31 kB a
// send once kept, above what the allocator's own caches and bookkeeping move.
constexpr double kMaxGrowthPerSend = 512;
// One step (a send, a chooser shown) ends within this.
constexpr int kStepMs = 30000;
constexpr int kReportEvery = 100;
// Sends before the figures that count: the first ones fill Qt's caches.
constexpr int kWarmUp = 100;

struct Options
{
    int sends = 1000;
    std::int64_t bytes = 20000;
    bool cancel = false;
};

Options parse(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--sends" && i + 1 < argc) {
            options.sends = std::stoi(argv[++i]);
        } else if (arg == "--bytes" && i + 1 < argc) {
            options.bytes = std::stoll(argv[++i]);
        } else if (arg == "--cancel") {
            options.cancel = true;
        } else {
            throw std::runtime_error("usage: send_memory_bench [--sends N] [--bytes B] [--cancel]");
        }
    }
    return options;
}

// Runs the event loop, deferred deletions included, until `done` or kStepMs.
void waitFor(const std::function<bool()>& done, const char* what)
{
    QDeadlineTimer deadline(kStepMs);
    while (!done()) {
        if (deadline.hasExpired()) {
            throw std::runtime_error(std::string("timed out waiting for ") + what);
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

std::int64_t anonymousBytes()
{
    std::ifstream rollup("/proc/self/smaps_rollup");
    std::string line;
    while (std::getline(rollup, line)) {
        if (line.rfind("Anonymous:", 0) == 0) {
            return std::stoll(line.substr(std::strlen("Anonymous:"))) * 1024;
        }
    }
    return -1;
}

struct Figures
{
    std::int64_t heap = 0;
    std::int64_t anonymous = 0;
    qsizetype widgets = 0;
};

Figures take()
{
    return Figures{
        .heap = static_cast<std::int64_t>(mallinfo2().uordblks),
        .anonymous = anonymousBytes(),
        .widgets = QApplication::allWidgets().size(),
    };
}

// Presses and lets go of `key` where the keyboard's keys go: an open popup
// (the chooser's completer), else the widget with the focus, else `field`.
void press(QWidget& field, Qt::Key key, const QString& text)
{
    QWidget* target = QApplication::activePopupWidget();
    if (target == nullptr) {
        target = QApplication::focusWidget();
    }
    if (target == nullptr) {
        target = &field;
    }
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &down);
    QApplication::sendEvent(target, &up);
    QCoreApplication::processEvents();
}

// One round: the chooser opened from the Files menu's command, then either
// the file chosen and its send waited for, or the chooser cancelled.
class Sender
{
public:
    Sender(const app::DemoHost& demo, std::shared_ptr<app::ViewerWindowController> viewer,
           std::filesystem::path file, bool cancel)
        : m_demo(demo),
          m_viewer(std::move(viewer)),
          m_window(*dynamic_cast<app::ViewerWindow*>(m_viewer->window())),
          m_file(std::move(file)),
          m_cancel(cancel)
    {}

    void round()
    {
        // As a person sends from the viewer they are in: the chooser takes
        // the keyboard from it and gives it back.
        m_window.activateWindow();
        waitFor([&] { return m_window.isActiveWindow(); }, "the viewer to be active");
        m_window.actions().action(app::ViewerAction::sendFiles).trigger();
        QPointer<QFileDialog> chooser;
        waitFor(
            [&] {
                chooser = m_window.findChild<QFileDialog*>();
                return chooser && chooser->isVisible() && chooser->windowHandle() != nullptr &&
                       chooser->windowHandle()->isExposed();
            },
            "the chooser");
        // Shown as a person sees it: its folder listed and drawn.
        QTreeView* list = app::FileChooser::detailList(*chooser);
        waitFor([&] { return list != nullptr && list->model()->rowCount(list->rootIndex()) > 0; },
                "the chooser's folder");
        (void)chooser->grab();
        if (m_cancel) {
            chooser->reject();
        } else {
            // The name typed, a key at a time, as a person types it: the
            // chooser's completer offers the names that begin so. (A whole
            // path typed so races the completer, which lists each folder on
            // the way while the keys come.) The chooser opens in the folder
            // of the last send after the first.
            const QString folder =
                QFile::decodeName(QByteArray::fromStdString(m_file.parent_path().string()));
            if (chooser->directory().absolutePath() != folder) {
                chooser->setDirectory(folder);
            }
            auto* name = chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (name == nullptr) {
                throw std::runtime_error("the chooser has no name field");
            }
            name->setFocus();
            const QString typed = QFile::decodeName(QByteArray::fromStdString(m_file.filename()));
            for (const QChar c : typed) {
                press(*name, Qt::Key_unknown, QString(c));
            }
            // A key may go to the completer's list while it opens or goes,
            // on a busy machine: the name is put right, and the list closed,
            // before Return (a name the chooser cannot find opens a message
            // that waits for an answer).
            if (QWidget* popup = QApplication::activePopupWidget()) {
                popup->close();
            }
            if (name->text() != typed) {
                name->setText(typed);
            }
            press(*name, Qt::Key_Return, QStringLiteral("\r"));
            waitFor([&] { return chooser.isNull() || !chooser->isVisible(); },
                    "the chooser to take the file");
            waitFor(
                [&] {
                    return !m_viewer->session()->isSendingFiles() &&
                           std::filesystem::exists(received());
                },
                "the send's end");
            std::filesystem::remove(received());
        }
        waitFor([&] { return chooser.isNull(); }, "the chooser to go");
    }

private:
    std::filesystem::path received() const
    {
        return m_demo.folder() / "received" / m_file.filename();
    }

    const app::DemoHost& m_demo;
    const std::shared_ptr<app::ViewerWindowController> m_viewer;
    app::ViewerWindow& m_window;
    const std::filesystem::path m_file;
    const bool m_cancel;
};

// The rounds, as the figures say: whether the goal was met.
bool measure(const Options& options)
{
    bench::ScratchFolder scratch("send_memory_bench");
    const auto file = scratch.path() / "small file.bin";
    std::ofstream(file) << std::string(static_cast<std::size_t>(options.bytes), 'x');

    // The program as its main() puts it together, with --demo.
    app::X11ShmMemory::install();
    auto executor = std::make_shared<app::QtMainExecutor>();
    app::QtAppPlatform platform;
    const app::LaunchSwitches switches({"tollivane", "--demo"});
    bool ok = false;
    {
        app::TollivaneServices services(kit::SettingsStore::standard(), executor, switches);
        app::HintSwitch::install(services.store()->settings().showTooltips);
        app::TollivaneApp program(
            switches, executor, platform, services,
            app::TollivaneApp::Main{
                services.mainModel(), std::shared_ptr<kit::Pasteboard>(services.pasteboard()),
                [&services](app::SettingsChange change) { services.settingsChanged(change); },
                services.updateChecks()});
        program.launch();
        waitFor(
            [&] {
                const auto& open = services.viewerList().all();
                return open.size() == 1 && open.front()->session()->framesShown().get() > 0;
            },
            "the demo's viewer");
        const std::shared_ptr<app::ViewerWindowController> viewer =
            services.viewerList().all().front();
        const app::DemoHost& demo = *services.demoHost();
        const auto demoSample =
            demo.folder() / "received" / std::string(app::DemoHost::kSampleName);
        waitFor([&] { return std::filesystem::exists(demoSample); }, "the demo's own send");

        Sender sender(demo, viewer, file, options.cancel);
        std::printf("%s of a %lld-byte file through the chooser\n",
                    options.cancel ? "choosers cancelled" : "sends",
                    static_cast<long long>(options.bytes));
        std::printf("%8s %14s %14s %8s\n", "rounds", "heap in use", "anonymous", "widgets");
        const auto print = [](int rounds, const Figures& f) {
            std::printf("%8d %14lld %14lld %8lld\n", rounds, static_cast<long long>(f.heap),
                        static_cast<long long>(f.anonymous), static_cast<long long>(f.widgets));
            std::fflush(stdout);
        };
        print(0, take());
        Figures warm;
        Figures last;
        for (int round = 1; round <= options.sends; ++round) {
            sender.round();
            if (round == kWarmUp || round % kReportEvery == 0) {
                last = take();
                if (round == kWarmUp) {
                    warm = last;
                }
                print(round, last);
            }
        }
        const int counted = options.sends - kWarmUp;
        if (counted > 0) {
            const double heap = static_cast<double>(last.heap - warm.heap) / counted;
            const double anonymous = static_cast<double>(last.anonymous - warm.anonymous) / counted;
            std::printf("from round %d to %d: heap %+.0f bytes a round, anonymous %+.0f\n", kWarmUp,
                        options.sends, heap, anonymous);
            ok = heap <= kMaxGrowthPerSend && anonymous <= kMaxGrowthPerSend &&
                 last.widgets == warm.widgets;
            std::printf("%s\n", ok ? "goal met" : "goal missed");
        } else {
            std::printf("no verdict before round %d\n", kWarmUp + 1);
            ok = true;
        }
        program.shutDown();
    }
    (void)kit::Connection::awaitAllThreadsEnded(kit::Connection::kQuitSeconds);
    executor->stop();
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const Options options = parse(argc, argv);
    // The offscreen platform warns of every window operation it lacks.
    qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext& context, const QString& message) {
            if (type != QtWarningMsg ||
                !message.startsWith(QStringLiteral("This plugin does not support"))) {
                qt_message_output(type, context, message);
            }
        });
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    try {
        return measure(options) ? 0 : 2;
    } catch (const std::exception& error) {
        std::printf("%s\n", error.what());
        return 1;
    }
}
