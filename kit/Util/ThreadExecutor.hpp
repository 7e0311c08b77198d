#pragma once

#include <exception>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>

#include "kit/Util/MainExecutor.hpp"
#include "kit/Util/MonotonicClock.hpp"

namespace kit {

// A MainExecutor whose main thread is a thread of its own, for programs and
// tests without an event loop. Delayed work waits on the given clock, so a
// ManualClock advanced by hand ends those waits.
//
// Destroying it stops the thread: work not yet started is dropped. The
// destructor joins the thread, except when it runs on that thread itself (the
// last owner went away inside a task); then the thread ends on its own.
class ThreadExecutor final : public MainExecutor
{
public:
    explicit ThreadExecutor(std::string name = "Tollivane main",
                            std::shared_ptr<MonotonicClock> clock = SystemClock::shared());
    ~ThreadExecutor() override;
    ThreadExecutor(const ThreadExecutor&) = delete;
    ThreadExecutor& operator=(const ThreadExecutor&) = delete;

    void post(Task task) override;
    TimerHandle postAfter(double seconds, Task task) override;
    bool isMainThread() const override;

    // Runs `work` on the executor's thread and waits for its result or error.
    // Throws std::logic_error when called on that thread (it would wait for
    // itself).
    template <class F>
    std::invoke_result_t<F> call(F&& work)
    {
        if (isMainThread()) {
            throw std::logic_error("ThreadExecutor::call on its own thread");
        }
        using R = std::invoke_result_t<F>;
        auto promise = std::make_shared<std::promise<R>>();
        auto future = promise->get_future();
        post([promise, work = std::forward<F>(work)]() mutable {
            try {
                if constexpr (std::is_void_v<R>) {
                    work();
                    promise->set_value();
                } else {
                    promise->set_value(work());
                }
            } catch (...) {
                promise->set_exception(std::current_exception());
            }
        });
        return future.get();
    }

private:
    struct State;

    std::shared_ptr<State> m_state;
    std::jthread m_thread;
};

}  // namespace kit
