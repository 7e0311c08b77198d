#include "app/QtMainExecutor.hpp"

#include <QMetaObject>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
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

// Starts the timer of one delayed task; runs on the main thread.
void startTimer(QObject* context, Clock::time_point deadline, kit::MainExecutor::Task task)
{
    QTimer::singleShot(millisecondsUntil(deadline), Qt::PreciseTimer, context, std::move(task));
}

}  // namespace

QtMainExecutor::QtMainExecutor() : m_mainThread(std::this_thread::get_id()), m_context(new QObject)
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
    std::lock_guard lock(m_mutex);
    delete m_context;
    m_context = nullptr;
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
    if (isMainThread()) {
        std::lock_guard lock(m_mutex);
        if (m_context != nullptr) {
            startTimer(m_context, deadline, std::move(guarded));
        }
        return handle;
    }
    // Qt starts timers only on the thread of their context, so the timer is
    // started by a queued call, for the time left by then.
    std::lock_guard lock(m_mutex);
    if (m_context != nullptr) {
        QObject* context = m_context;
        QMetaObject::invokeMethod(
            m_context,
            [context, deadline, guarded = std::move(guarded)]() mutable {
                startTimer(context, deadline, std::move(guarded));
            },
            Qt::QueuedConnection);
    }
    return handle;
}

}  // namespace app
