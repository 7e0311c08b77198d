#pragma once

#include <atomic>
#include <functional>
#include <memory>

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

}  // namespace kit
