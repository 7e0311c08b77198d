#include "kit/Util/MonotonicClock.hpp"

#include <chrono>
#include <cmath>
#include <ctime>
#include <thread>

namespace kit {
namespace {

// Converts seconds of our clock into a steady_clock duration, guarding
// against infinities and values too large to convert.
std::chrono::steady_clock::duration toDuration(double seconds)
{
    constexpr double kMaxSeconds = 1e9;  // about 31 years; plenty for any time-out
    if (!(seconds > 0)) {
        return std::chrono::steady_clock::duration::zero();
    }
    seconds = std::min(seconds, kMaxSeconds);
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(seconds));
}

}  // namespace

double SystemClock::now() const
{
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void SystemClock::sleep(double seconds, std::stop_token stop)
{
    if (!(seconds > 0)) {
        return;
    }
    std::mutex mutex;
    std::condition_variable_any cv;
    std::unique_lock lock(mutex);
    cv.wait_for(lock, stop, toDuration(seconds), [] { return false; });
}

bool SystemClock::waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable_any& cv,
                            double deadline, std::stop_token stop,
                            const std::function<bool()>& ready)
{
    // condition_variable waits on CLOCK_MONOTONIC; convert our deadline into a
    // relative time once, and recompute after each wake in case of suspend.
    while (!ready()) {
        if (stop.stop_requested()) {
            return ready();
        }
        const double left = deadline - now();
        if (!(left > 0)) {
            return ready();
        }
        cv.wait_for(lock, stop, toDuration(left), ready);
    }
    return true;
}

std::shared_ptr<MonotonicClock> SystemClock::shared()
{
    static const std::shared_ptr<MonotonicClock> clock = std::make_shared<SystemClock>();
    return clock;
}

ManualClock::ManualClock(double start) : m_t(start) {}

double ManualClock::now() const
{
    std::lock_guard lock(m_mutex);
    return m_t;
}

void ManualClock::sleep(double seconds, std::stop_token /*stop*/)
{
    {
        std::lock_guard lock(m_mutex);
        m_t += seconds;
    }
    std::this_thread::yield();
}

void ManualClock::advance(double seconds)
{
    std::lock_guard lock(m_mutex);
    m_t += seconds;
}

int ManualClock::waiters() const
{
    std::lock_guard lock(m_mutex);
    return m_waiters;
}

bool ManualClock::awaitWaiters(int count, double realSeconds) const
{
    std::unique_lock lock(m_mutex);
    return m_waitersChanged.wait_for(lock, toDuration(realSeconds),
                                     [&] { return m_waiters >= count; });
}

bool ManualClock::waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable_any& cv,
                            double deadline, std::stop_token stop,
                            const std::function<bool()>& ready)
{
    {
        std::lock_guard guard(m_mutex);
        ++m_waiters;
    }
    m_waitersChanged.notify_all();
    // The manual clock has no way to wake a foreign condition variable without
    // its mutex, so waiters look at the clock every millisecond of real time.
    bool result = false;
    while (true) {
        if (ready()) {
            result = true;
            break;
        }
        if (stop.stop_requested() || now() >= deadline) {
            break;
        }
        cv.wait_for(lock, stop, std::chrono::milliseconds(1), ready);
    }
    {
        std::lock_guard guard(m_mutex);
        --m_waiters;
    }
    m_waitersChanged.notify_all();
    return result;
}

}  // namespace kit
