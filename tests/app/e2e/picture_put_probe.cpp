// Has the X server refuse a picture put from shared memory, as it does where
// the put cannot draw, and prints what the put path made of it, a line each:
// "put" once a first put on a window of its own was reported done; then,
// after the window was destroyed and a second put sent to it, "refused" when
// the server's error reached the put path (else "not refused"), "released"
// when the buffer the refused put read was let go at once (else "still
// read"), and "left to Qt" when the put path takes no more puts (else "still
// putting"). Before all that it checks what a put path sends the server at
// its end: nothing when it never put, only the graphics context's release
// when every put was reported, and a round trip as well with a put still
// unreported, after which the buffer is no longer read; a line "at its end
// ..." says what differed. Exit 0 when all went so, 1 otherwise; 2 without
// shared memory.

#include <QApplication>
#include <QRegion>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <stop_token>

#include <xcb/xcb.h>

#include "kit/Picture/PixelSurface.hpp"

#include "app/Desktop/X11ShmMemory.hpp"
#include "app/Viewer/Picture/X11PicturePut.hpp"

#include "tests/support/Util/WaitBudget.hpp"

namespace {

// Handles Qt's events until `done`, or the wait budget is spent.
bool waitFor(const std::function<bool()>& done)
{
    const auto deadline =
        std::chrono::steady_clock::now() +
        std::chrono::milliseconds(static_cast<int>(kit::test::kWaitBudget * 1000));
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

xcb_window_t makeWindow(xcb_connection_t* connection)
{
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t window = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 64, 64, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_flush(connection);
    return window;
}

void say(const char* line)
{
    std::puts(line);
    std::fflush(stdout);
}

// The requests a put path sends the server at its end, after `work` with it:
// counted by the sequence numbers of no-ops before and after.
unsigned requestsAtEnd(xcb_connection_t* connection,
                       const std::function<void(app::X11PicturePut&)>& work)
{
    auto put = app::X11PicturePut::make();
    work(*put);
    const unsigned before = xcb_no_operation(connection).sequence;
    put.reset();
    return xcb_no_operation(connection).sequence - before - 1;
}

// What a put path sends at its end with nothing put, every put reported, and
// a put not yet reported: a round trip only then, after which the server has
// read the buffer.
bool endsAsItShould(xcb_connection_t* connection)
{
    // A buffer of its own: a report names only the buffer's segment, so a
    // late report on these puts would count for the later puts of another
    // buffer.
    const auto surface = kit::PixelSurface::make(64, 64);
    const QRegion area(0, 0, 64, 64);
    const xcb_window_t window = makeWindow(connection);
    struct Case
    {
        const char* name;
        std::function<void(app::X11PicturePut&)> work;
        unsigned requests;
    };
    const Case cases[] = {
        {"with nothing put", [](app::X11PicturePut&) {}, 0},
        {"with every put reported",
         [&](app::X11PicturePut& put) {
             put.put(window, surface, QPoint(0, 0), area);
             waitFor([&] { return put.pending() == 0; });
         },
         1},
        {"with a put unreported",
         [&](app::X11PicturePut& put) { put.put(window, surface, QPoint(0, 0), area); }, 2},
    };
    bool good = true;
    for (const Case& c : cases) {
        const unsigned requests = requestsAtEnd(connection, c.work);
        if (requests != c.requests) {
            std::printf("at its end %s: %u requests, not %u\n", c.name, requests, c.requests);
            good = false;
        }
    }
    std::fflush(stdout);
    xcb_destroy_window(connection, window);
    if (!surface->waitForOutsideReads(std::stop_token(), std::chrono::milliseconds(0))) {
        say("at its end the buffer still read");
        good = false;
    }
    return good;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    const auto memory = app::X11ShmMemory::install();
    auto put = app::X11PicturePut::make();
    if (!memory || !put) {
        say("no shared memory");
        return 2;
    }
    xcb_connection_t* connection = memory->connection();
    if (!endsAsItShould(connection)) {
        return 1;
    }
    const auto surface = kit::PixelSurface::make(64, 64);
    bool refused = false;
    put->setOnRefused([&] { refused = true; });
    const QRegion area(0, 0, 64, 64);

    const xcb_window_t window = makeWindow(connection);
    if (!put->put(window, surface, QPoint(0, 0), area) ||
        !waitFor([&] { return put->pending() == 0; })) {
        say("not put");
        return 1;
    }
    say("put");

    // The put path knows the window; the server no longer does.
    xcb_destroy_window(connection, window);
    xcb_flush(connection);
    if (!put->put(window, surface, QPoint(0, 0), area)) {
        say("second put not sent");
        return 1;
    }
    bool good = waitFor([&] { return refused; });
    say(good ? "refused" : "not refused");
    const bool released =
        put->pending() == 0 &&
        surface->waitForOutsideReads(std::stop_token(), std::chrono::milliseconds(0));
    say(released ? "released" : "still read");
    good = good && released;
    const bool putting = put->put(makeWindow(connection), surface, QPoint(0, 0), area);
    say(putting ? "still putting" : "left to Qt");
    return good && !putting ? 0 : 1;
}
