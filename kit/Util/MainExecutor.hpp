#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <stop_token>
#include <type_traits>
#include <utility>
#include <variant>

#include "kit/Util/MonotonicClock.hpp"
#include "kit/Util/OneShot.hpp"
#include "kit/Util/TollivaneError.hpp"

namespace kit {

// The handle of work queued with MainExecutor::postAfter. Copies refer to the
// same work. A default-made handle refers to nothing. Dropping a handle does
// not cancel the work.
class TimerHandle
{
public:
    TimerHandle() = default;

    // Makes a fresh handle for an executor to hand out.
    static TimerHandle make();

    // After cancel() returns on the main thread, the work never starts. From
    // another thread the work may already be running; it will not start later.
    void cancel() const;
    bool isCancelled() const;
    // Whether this handle refers to any work.
    explicit operator bool() const { return m_cancelled != nullptr; }

private:
    std::shared_ptr<std::atomic<bool>> m_cancelled;
};

// The program's main thread as the kit sees it: the one thread on which user
// interface state lives. The app implements it over its event loop; tests use
// a manual executor or ThreadExecutor.
//
// post and postAfter may be called from any thread. Work runs on the main
// thread, in the order it was posted (delayed work in the order of its
// deadlines, ties in the order posted). Work must not throw. Delayed closures
// should hold weak_ptrs to what they touch: the executor may outlive it.
class MainExecutor
{
public:
    using Task = std::function<void()>;

    virtual ~MainExecutor() = default;

    virtual void post(Task task) = 0;
    // Runs `task` once `seconds` have passed (at once for zero or less).
    virtual TimerHandle postAfter(double seconds, Task task) = 0;
    virtual bool isMainThread() const = 0;
};

// Runs `work` on the main thread and blocks the calling worker until it has
// run, returning its result or rethrowing its error. A worker never waits for
// the main thread without a way out: when `stop` is requested first, this
// throws TollivaneError::cancelled at once and the work, should it still run,
// has its result dropped. Called on the main thread, it runs `work` directly.
template <class F>
std::invoke_result_t<F> awaitOnMain(MainExecutor& executor, F work, std::stop_token stop)
{
    using R = std::invoke_result_t<F>;
    if (executor.isMainThread()) {
        return work();
    }
    // The work's value (nothing for void) or its error.
    using Value = std::conditional_t<std::is_void_v<R>, std::monostate, R>;
    using Outcome = std::variant<Value, std::exception_ptr>;
    auto outcome = std::make_shared<OneShot<Outcome>>();
    executor.post([outcome, work = std::move(work)]() mutable {
        try {
            if constexpr (std::is_void_v<R>) {
                work();
                outcome->set(Outcome(std::in_place_index<0>));
            } else {
                outcome->set(Outcome(std::in_place_index<0>, work()));
            }
        } catch (...) {
            outcome->set(Outcome(std::in_place_index<1>, std::current_exception()));
        }
    });
    SystemClock clock;
    if (!outcome->wait(OneShot<Outcome>::kNoTimeout, clock, std::move(stop))) {
        throw TollivaneError::cancelled();
    }
    if (outcome->value().index() == 1) {
        std::rethrow_exception(std::get<1>(outcome->value()));
    }
    if constexpr (!std::is_void_v<R>) {
        return std::move(std::get<0>(outcome->value()));
    }
}

}  // namespace kit
