#include "app/QtMainExecutor.hpp"

#include <QMetaObject>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <utility>

namespace app {
namespace {

using Clock = std::chrono::steady_clock;

// Whole milliseconds until `deadline`, rounded up so a timer never fires
// early.
int millisecondsUntil(Clock::time_point deadline)
{
    const double ms = std::chrono::duration<double, std::milli>(deadline - Clock::now()).count();
    if (ms <= 0) {
        return 0;
    }
    return static_cast<int>(std::min(std::ceil(ms), double{std::numeric_limits<int>::max()}));
}

}  // namespace

// Delayed work by deadline; a multimap keeps equal deadlines in the order
// they were inserted.
struct QtMainExecutor::Delayed
{
    std::mutex mutex;
    std::multimap<Clock::time_point, Task> byDeadline;  // guarded by mutex

    // Runs, one at a time and without the lock, every task whose deadline has
    // passed, earliest first. Main thread only. `wokenFor` is the deadline of
    // the wake-up that called it: should that wake-up have come early, the
    // work due by then gets a new one. The time is read once: work that falls
    // due while this runs has its own wake-up, so the event loop gets its
    // turn in between.
    static void runDue(QObject* context, Clock::time_point wokenFor,
                       const std::shared_ptr<Delayed>& delayed)
    {
        const auto now = Clock::now();
        for (;;) {
            Task task;
            {
                std::lock_guard lock(delayed->mutex);
                auto& queue = delayed->byDeadline;
                if (queue.empty()) {
                    return;
                }
                const auto next = queue.begin()->first;
                if (next > now) {
                    if (next <= wokenFor) {
                        wakeAt(context, next, delayed);
                    }
                    return;
                }
                task = std::move(queue.begin()->second);
                queue.erase(queue.begin());
            }
            task();
        }
    }

    // Starts the wake-up for `deadline`; main thread only. The timer dies
    // with `context`.
    static void wakeAt(QObject* context, Clock::time_point deadline,
                       const std::shared_ptr<Delayed>& delayed)
    {
        QTimer::singleShot(millisecondsUntil(deadline), Qt::PreciseTimer, context,
                           [context, deadline, delayed] { runDue(context, deadline, delayed); });
    }
};

QtMainExecutor::QtMainExecutor()
    : m_mainThread(std::this_thread::get_id()),
      m_context(new QObject),
      m_delayed(std::make_shared<Delayed>())
{}

QtMainExecutor::~QtMainExecutor()
{
    if (isMainThread()) {
        stop();
        return;
    }
    std::lock_guard lock(m_mutex);
    if (m_context != nullptr) {
        m_context->deleteLater();
        m_context = nullptr;
    }
}

void QtMainExecutor::stop()
{
    std::multimap<Clock::time_point, Task> dropped;
    {
        std::lock_guard lock(m_mutex);
        delete m_context;
        m_context = nullptr;
        std::lock_guard delayedLock(m_delayed->mutex);
        dropped.swap(m_delayed->byDeadline);
    }
    // The dropped work is destroyed here, outside both locks.
}

bool QtMainExecutor::isMainThread() const { return std::this_thread::get_id() == m_mainThread; }

void QtMainExecutor::queue(Task task)
{
    // Held while queueing so that stop() cannot delete the context meanwhile.
    std::lock_guard lock(m_mutex);
    if (m_context != nullptr) {
        QMetaObject::invokeMethod(m_context, std::move(task), Qt::QueuedConnection);
    }
}

void QtMainExecutor::post(Task task) { queue(std::move(task)); }

kit::TimerHandle QtMainExecutor::postAfter(double seconds, Task task)
{
    auto handle = kit::TimerHandle::make();
    Task guarded = [handle, task = std::move(task)] {
        if (!handle.isCancelled()) {
            task();
        }
    };
    if (!(seconds > 0)) {
        queue(std::move(guarded));
        return handle;
    }
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(std::min(seconds, 1e9)));
    std::lock_guard lock(m_mutex);
    if (m_context == nullptr) {
        return handle;
    }
    {
        std::lock_guard delayedLock(m_delayed->mutex);
        m_delayed->byDeadline.emplace(deadline, std::move(guarded));
    }
    if (isMainThread()) {
        Delayed::wakeAt(m_context, deadline, m_delayed);
        return handle;
    }
    // Qt starts timers only on the thread of their context, so the wake-up is
    // started by a queued call. The work itself is already in the queue: if
    // an earlier-posted timer fires first and this deadline has passed too,
    // it runs in its place by deadline.
    QObject* context = m_context;
    QMetaObject::invokeMethod(
        m_context,
        [context, deadline, delayed = m_delayed] { Delayed::wakeAt(context, deadline, delayed); },
        Qt::QueuedConnection);
    return handle;
}

}  // namespace app
