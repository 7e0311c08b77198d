#pragma once

#include <memory>
#include <mutex>
#include <thread>

#include "kit/Util/MainExecutor.hpp"

class QObject;

namespace app {

// The program's main thread as the kit sees it: Qt's event loop on the thread
// that made the executor (the GUI thread, after the QApplication). Work posted
// from any thread runs there through queued calls, in the order posted;
// delayed work waits in one queue sorted by deadline, woken by precise
// single-shot timers: it never runs early, and work that falls due together
// (behind a busy event loop) runs in the order of its deadlines, ties in the
// order posted, whichever thread posted it.
//
// stop(), on the main thread, drops every call not yet run and every later
// one; the program calls it once its event loop has ended. The executor may
// be destroyed on any thread (kit services share it): destroyed elsewhere
// than on the main thread, it leaves its queued calls to the event loop's
// clean-up.
class QtMainExecutor final : public kit::MainExecutor
{
public:
    QtMainExecutor();
    ~QtMainExecutor() override;
    QtMainExecutor(const QtMainExecutor&) = delete;
    QtMainExecutor& operator=(const QtMainExecutor&) = delete;

    void post(Task task) override;
    kit::TimerHandle postAfter(double seconds, Task task) override;
    bool isMainThread() const override;

    void stop();

private:
    struct Delayed;

    // Queues `task` on the main thread unless stopped.
    void queue(Task task);

    const std::thread::id m_mainThread;
    mutable std::mutex m_mutex;
    // Lives on the main thread; queued calls and timers run in its context
    // and die with it. Guarded by m_mutex; null once stopped.
    QObject* m_context;
    // Shared with the wake-up timers, which may fire after the executor is
    // gone when it was destroyed off the main thread.
    const std::shared_ptr<Delayed> m_delayed;
};

}  // namespace app
