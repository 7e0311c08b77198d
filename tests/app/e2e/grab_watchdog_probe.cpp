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
//
// Then a grab refused because another client holds the keyboard is taken
// once that client lets go, without the window asking again: "taken once
// free" (else "not tried again", exit 1).
//
// Once released, "quiet once released" as above. Last a pop-up menu, which holds the keyboard and
// the pointer for Qt, is open when the main thread blocks: "pop-up's grabs lifted while blocked"
// once another client could take both (else "pop-up still grabs", exit 1);
// once the main thread answers, "pop-up closed" (else "pop-up still open",
// exit 1) and "quiet once closed" when nothing of the grab wakes the
// program any more (else "still watching", exit 1).

#include <QApplication>
#include <QMenu>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include <xcb/xcb.h>

#include <QtGui/qguiapplication_platform.h>

#include "app/Viewer/Keys/KeyboardGrab.hpp"
#include "app/Viewer/ViewerInputFilter.hpp"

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

// Whether another client could grab the pointer now; let go at once.
bool othersCanGrabPointer(xcb_connection_t* connection, xcb_window_t root)
{
    auto cookie = xcb_grab_pointer(connection, 0, root, 0, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC,
                                   XCB_NONE, XCB_NONE, XCB_CURRENT_TIME);
    std::unique_ptr<xcb_grab_pointer_reply_t, decltype(&std::free)> reply(
        xcb_grab_pointer_reply(connection, cookie, nullptr), &std::free);
    const bool got = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
    if (got) {
        xcb_ungrab_pointer(connection, XCB_CURRENT_TIME);
        xcb_flush(connection);
    }
    return got;
}

// Blocks the main thread, as a hung program would, until `gone` holds or the
// wait budget is spent; `gone` is asked from another thread. Whether it held.
template <typename Gone>
bool blockUntil(Gone gone)
{
    std::atomic<bool> seen = false;
    std::atomic<bool> done = false;
    std::thread watcher([&] {
        while (!done && !seen) {
            if (gone()) {
                seen = true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    const auto end = std::chrono::steady_clock::now() + kit::test::kWaitBudgetDuration;
    while (!seen && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    done = true;
    watcher.join();
    return seen;
}

// Runs the event loop until `reached` holds or the wait budget is spent.
template <typename Reached>
bool answerUntil(Reached reached)
{
    const auto end = std::chrono::steady_clock::now() + kit::test::kWaitBudgetDuration;
    while (!reached() && std::chrono::steady_clock::now() < end) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return reached();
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

    const bool whileBlocked = blockUntil([&] { return othersCanGrab(other, root); });
    std::puts(whileBlocked ? "released while blocked" : "still grabbed");
    if (!whileBlocked) {
        return 1;
    }
    // The main thread answers again: the capture is taken again for the
    // window, which wants it still.
    const bool again = answerUntil([&] {
        return grab.held() && grab.window() == window.windowHandle() && !othersCanGrab(other, root);
    });
    std::puts(again ? "held again" : "not taken again");
    if (!again) {
        return 1;
    }
    std::fflush(stdout);

    // Another client holds the keyboard when the window asks; once it lets
    // go, the window holds the grab without asking again.
    grab.release();
    // Qt sends the release with its next flush, which a loop that never
    // waits does not reach.
    auto* qtConnection =
        qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    xcb_flush(qtConnection);
    const bool otherHolds = answerUntil([&] {
        std::unique_ptr<xcb_grab_keyboard_reply_t, decltype(&std::free)> reply(
            xcb_grab_keyboard_reply(other,
                                    xcb_grab_keyboard(other, 0, root, XCB_CURRENT_TIME,
                                                      XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                                    nullptr),
            &std::free);
        return reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
    });
    if (!otherHolds || grab.grab(window.windowHandle())) {
        std::puts("grabbed while another client held the keyboard");
        return 2;
    }
    xcb_ungrab_keyboard(other, XCB_CURRENT_TIME);
    xcb_flush(other);
    const bool retried = answerUntil([&] { return grab.held() && !othersCanGrab(other, root); });
    std::puts(retried ? "taken once free" : "not tried again");
    if (!retried) {
        return 1;
    }
    std::fflush(stdout);

    // Let go: no beat and no watchdog wake the program any more.
    const bool quiet = app::test::quietOnceReleased(grab);
    std::puts(quiet ? "quiet once released" : "still watching");
    if (!quiet) {
        return 1;
    }
    std::fflush(stdout);

    // A pop-up opens over the window that no longer captures; the
    // application's viewer filter tells the grab, as in the program.
    app::ViewerInputFilter filter(grab);
    application.installEventFilter(&filter);
    QMenu menu;
    menu.addAction(QStringLiteral("Files"));
    menu.addAction(QStringLiteral("Settings"));
    menu.popup(window.mapToGlobal(QPoint(20, 20)));
    if (!answerUntil([&] { return !othersCanGrab(other, root); })) {
        std::puts("the pop-up took no grab");
        return 2;
    }
    const bool lifted =
        blockUntil([&] { return othersCanGrab(other, root) && othersCanGrabPointer(other, root); });
    std::puts(lifted ? "pop-up's grabs lifted while blocked" : "pop-up still grabs");
    if (!lifted) {
        return 1;
    }
    const bool closed = answerUntil([&] { return !menu.isVisible(); });
    std::puts(closed ? "pop-up closed" : "pop-up still open");
    if (!closed) {
        return 1;
    }
    xcb_disconnect(other);
    const bool rests = answerUntil([&] { return !app::test::grabWatching(grab); });
    std::puts(rests ? "quiet once closed" : "still watching");
    return rests ? 0 : 1;
}
