#pragma once

// Header-only: what the keyboard grab's probes check of its heartbeat and
// watchdog, which run only while a capture is wanted.

#include <QApplication>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/Viewer/Keys/KeyboardGrab.hpp"

#include "tests/support/Util/WaitBudget.hpp"

namespace app::test {

// Whether the grab's heartbeat runs or its watchdog thread is alive, as the
// grab says and as the process's list of threads shows.
inline bool grabWatching(const KeyboardGrab& grab)
{
    if (grab.watching()) {
        return true;
    }
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string name;
        std::getline(std::ifstream(task.path() / "comm"), name);
        if (name == "Tollivane grab") {
            return true;
        }
    }
    return false;
}

// Releases the capture and runs the event loop until nothing of the grab
// wakes the program any more; false when it still does once the wait
// budget is spent.
inline bool quietOnceReleased(KeyboardGrab& grab)
{
    grab.release();
    const auto deadline = std::chrono::steady_clock::now() + kit::test::kWaitBudgetDuration;
    while (grabWatching(grab) && std::chrono::steady_clock::now() < deadline) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return !grabWatching(grab);
}

}  // namespace app::test
