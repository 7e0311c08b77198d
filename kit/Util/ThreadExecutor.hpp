#pragma once

#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>

#include "kit/Util/MainExecutor.hpp"
#include "kit/Util/MonotonicClock.hpp"
#include "kit/Util/NamedThread.hpp"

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
    explicit ThreadExecutor(std::string_view name = "Tollivane main",
                            std::shared_ptr<MonotonicClock> clock = SystemClock::shared());
    ~ThreadExecutor() override;
    ThreadExecutor(const ThreadExecutor&) = delete;
    ThreadExecutor& operator=(const ThreadExecutor&) = delete;

    void post(Task task) override;
    TimerHandle postAfter(double seconds, Task task) override;
    bool isMainThread() const override;

    // Runs `work` on the executor's thread and waits for its result or error
    // (directly when called there). For tests and callers that may block.
    template <class F>
    std::invoke_result_t<F> call(F work)
    {
        return awaitOnMain(*this, std::move(work), {});
    }

private:
    struct State;

    std::shared_ptr<State> m_state;
    NamedThread m_thread;
};

}  // namespace kit
