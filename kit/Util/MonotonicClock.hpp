#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>

namespace kit {

// The time source that every time-out, schedule and rate limit reads, in
// seconds from an arbitrary origin. Operations that wait take a clock so that
// tests can drive time by hand with ManualClock.
class MonotonicClock
{
public:
    virtual ~MonotonicClock() = default;

    // The current time in seconds; never decreases for SystemClock.
    virtual double now() const = 0;

    // Suspends the calling thread for `seconds` (nothing for zero or less).
    // Returns early, without an error, when `stop` is requested; callers check
    // for cancellation themselves.
    virtual void sleep(double seconds, std::stop_token stop = {}) = 0;

    // With `lock` held on the mutex that guards `ready`'s state, waits on `cv`
    // until `ready()` is true, this clock reaches `deadline`, or `stop` is
    // requested. Returns the final value of `ready()`. Whoever changes the
    // state notifies `cv`.
    virtual bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable_any& cv,
                           double deadline, std::stop_token stop,
                           const std::function<bool()>& ready) = 0;
};

// The real clock. It counts through suspend (CLOCK_BOOTTIME), so a laptop that
// slept for an hour sees an hour pass.
class SystemClock final : public MonotonicClock
{
public:
    double now() const override;
    void sleep(double seconds, std::stop_token stop = {}) override;
    bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable_any& cv,
                   double deadline, std::stop_token stop,
                   const std::function<bool()>& ready) override;

    // The process-wide instance, for the normal argument of clock parameters.
    static std::shared_ptr<MonotonicClock> shared();
};

// A clock driven by hand. `sleep` moves the clock forward at once instead of
// waiting; `advance` moves it forward (or back) and ends the waits whose
// deadline it passes within about a millisecond. Safe from any thread.
class ManualClock final : public MonotonicClock
{
public:
    explicit ManualClock(double start = 0);

    double now() const override;
    void sleep(double seconds, std::stop_token stop = {}) override;
    bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable_any& cv,
                   double deadline, std::stop_token stop,
                   const std::function<bool()>& ready) override;

    void advance(double seconds);
    // The number of threads inside waitUntil now, so a test can advance the
    // clock only once a worker is really waiting.
    int waiters() const;
    // Blocks (in real time, up to `realSeconds`) until at least `count`
    // threads wait on this clock. Returns whether they do.
    bool awaitWaiters(int count, double realSeconds = 10) const;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_waitersChanged;
    double m_t;         // Guarded by m_mutex.
    int m_waiters = 0;  // Guarded by m_mutex.
};

}  // namespace kit
