// Grabs the keyboard for a window, then blocks its main thread as a hung
// program would, until the grab has gone or the wait budget is spent. A
// thread with an X connection of its own keeps trying to grab the keyboard
// itself, which X refuses while our grab is held. Prints "held" once the
// grab is in place, then "released while blocked" when the watchdog lifted
// it before the main thread woke (else "still grabbed", exit 1), then, once
// the main thread answers again, "held again" when the grab is back for the
// same window, as the window sees it and as another program finds it,
// else "not taken again" (exit 1). Last the window lets the grab go: "quiet
// once released" when the heartbeat has stopped and the watchdog thread has
// ended (exit 0), else "still watching" (exit 1).
//
// The heartbeat and the watchdog run only while a grab is wanted: before the
// first grab there is neither ("watching before a grab", exit 1).

#include <QApplication>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include <xcb/xcb.h>

#include "app/Viewer/Keys/KeyboardGrab.hpp"

#include "tests/app/e2e/GrabQuiet.hpp"
#include "tests/support/Util/WaitBudget.hpp"

namespace {

// Whether another client could grab the keyboard now; its grab is let go
// at once.
bool othersCanGrab(xcb_connection_t* connection, xcb_window_t root)
{
    auto cookie = xcb_grab_keyboard(connection, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC,
                                    XCB_GRAB_MODE_ASYNC);
    std::unique_ptr<xcb_grab_keyboard_reply_t, decltype(&std::free)> reply(
        xcb_grab_keyboard_reply(connection, cookie, nullptr), &std::free);
    const bool got = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
    if (got) {
        xcb_ungrab_keyboard(connection, XCB_CURRENT_TIME);
        xcb_flush(connection);
    }
    return got;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle("Grab probe");
    window.resize(320, 200);
    window.show();
    window.activateWindow();
    const auto deadline = std::chrono::steady_clock::now() + kit::test::kWaitBudgetDuration;
    while (!window.isActiveWindow() && std::chrono::steady_clock::now() < deadline) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    }

    app::KeyboardGrab grab;
    if (app::test::grabWatching(grab)) {
        std::puts("watching before a grab");
        return 1;
    }
    if (!app::KeyboardGrab::available() || !grab.grab(window.windowHandle())) {
        std::puts("no grab");
        return 2;
    }
    xcb_connection_t* other = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
    if (othersCanGrab(other, root)) {
        std::puts("grab not in place");
        return 2;
    }
    std::puts("held");
    std::fflush(stdout);

    std::atomic<bool> released = false;
    std::atomic<bool> done = false;
    std::thread watcher([&] {
        while (!done && !released) {
            if (othersCanGrab(other, root)) {
                released = true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    // The hang: the main thread answers nothing until the grab has gone.
    const auto hangEnd = std::chrono::steady_clock::now() + kit::test::kWaitBudgetDuration;
    while (!released && std::chrono::steady_clock::now() < hangEnd) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const bool whileBlocked = released;
    done = true;
    watcher.join();
    std::puts(whileBlocked ? "released while blocked" : "still grabbed");
    if (!whileBlocked) {
        return 1;
    }
    // The main thread answers again: the capture is taken again for the
    // window, which wants it still.
    const auto answerEnd = std::chrono::steady_clock::now() + kit::test::kWaitBudgetDuration;
    bool again = false;
    while (!again && std::chrono::steady_clock::now() < answerEnd) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        again =
            grab.held() && grab.window() == window.windowHandle() && !othersCanGrab(other, root);
    }
    xcb_disconnect(other);
    std::puts(again ? "held again" : "not taken again");
    if (!again) {
        return 1;
    }
    std::fflush(stdout);

    // Let go: no beat and no watchdog wake the program any more.
    const bool quiet = app::test::quietOnceReleased(grab);
    std::puts(quiet ? "quiet once released" : "still watching");
    return quiet ? 0 : 1;
}
