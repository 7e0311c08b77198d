// Takes the compositor's shortcuts for a window (the keyboard capture on
// Wayland), then blocks its main thread as a hung program would, until the
// file named on its command line appears or the wait budget is spent; the
// test meanwhile checks that the compositor's own shortcuts work again.
// Prints "held" once the compositor reports the capture active, then, once
// the main thread answers again, "held again" (exit 0) when the capture is
// back for the same window, which still wants it, or "not taken again"
// (exit 1). Last the window lets the capture go: exit 1 with "still
// watching" when the heartbeat or the watchdog thread still runs after that,
// or with "watching before a capture" when they ran before the first.
//
//   wayland_watchdog_probe <file>

#include <QApplication>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "app/Viewer/Keys/KeyboardGrab.hpp"

#include "tests/app/e2e/GrabQuiet.hpp"
#include "tests/support/Util/WaitBudget.hpp"

namespace {

// Runs the event loop until `done` holds or the wait budget is spent.
template <typename Condition>
bool runUntil(Condition done)
{
    const auto deadline = std::chrono::steady_clock::now() + kit::test::kWaitBudgetDuration;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return done();
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    if (argc != 2) {
        std::puts("usage: wayland_watchdog_probe <file>");
        return 2;
    }
    const std::filesystem::path wake = argv[1];
    QWidget window;
    window.setWindowTitle("Watchdog probe");
    window.resize(320, 200);
    window.show();
    window.activateWindow();
    runUntil([&] { return window.isActiveWindow(); });

    app::KeyboardGrab grab;
    if (app::test::grabWatching(grab)) {
        std::puts("watching before a capture");
        return 1;
    }
    bool active = false;
    QObject::connect(&grab, &app::KeyboardGrab::answered, [&](bool on) { active = on; });
    if (!app::KeyboardGrab::available() || !grab.grab(window.windowHandle())) {
        std::puts("no capture");
        return 2;
    }
    if (!runUntil([&] { return active; })) {
        std::puts("not active");
        return 2;
    }
    std::puts("held");
    std::fflush(stdout);

    // The hang: the main thread answers nothing until the test says so.
    const auto hangEnd = std::chrono::steady_clock::now() + kit::test::kWaitBudgetDuration;
    while (!std::filesystem::exists(wake) && std::chrono::steady_clock::now() < hangEnd) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The main thread answers again: the capture is asked for again.
    const auto answerEnd = std::chrono::steady_clock::now() + kit::test::kWaitBudgetDuration;
    bool again = false;
    while (!again && std::chrono::steady_clock::now() < answerEnd) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        again = grab.held() && grab.window() == window.windowHandle();
    }
    std::puts(again ? "held again" : "not taken again");
    if (!again) {
        return 1;
    }
    std::fflush(stdout);
    if (!app::test::quietOnceReleased(grab)) {
        std::puts("still watching");
        return 1;
    }
    return 0;
}
