#pragma once

#include <functional>
#include <memory>
#include <stop_token>
#include <string_view>
#include <thread>

#include "kit/Util/MonotonicClock.hpp"

namespace kit {

// A thread of this program: it has a name, a stop token that its handle
// requests, and an ending chosen when it starts.
//
// - joined: destroying the handle asks the thread to stop and waits for it,
//   as std::jthread does. For threads whose owner may wait for them.
// - detached: destroying the handle only asks the thread to stop. For
//   threads that the main thread must not wait for, and for threads that may
//   hold the last reference to what they serve. Whoever must know that such
//   a thread has ended (shut-down, tests) calls wait().
//
// The body watches its stop token. What it throws is dropped: a thread
// reports through what it touches, and nothing here could show the error.
// The thread counts as ended once the body has returned and what it captured
// has been destroyed.
//
// Move-only; a default-made handle holds no thread. Every member may be
// called from any thread. Where a joined thread destroys or replaces its own
// handle (it dropped the last reference to its owner), the handle asks it to
// stop and lets it end by itself instead of waiting for itself.
class NamedThread
{
public:
    using Body = std::function<void(std::stop_token)>;

    enum class Ending
    {
        joined,
        detached
    };

    // Starts `body` on a thread named `name`. Throws TollivaneError::io
    // ("pthread_create") when the system cannot start a thread.
    static NamedThread start(std::string_view name, Ending ending, Body body);

    NamedThread() = default;
    ~NamedThread();
    NamedThread(NamedThread&& other) noexcept = default;
    // Ends the thread this handle held as the destructor would.
    NamedThread& operator=(NamedThread&& other) noexcept;
    NamedThread(const NamedThread&) = delete;
    NamedThread& operator=(const NamedThread&) = delete;

    // Asks the thread to stop and returns at once. Nothing for an empty handle.
    void requestStop() const;
    // Whether the thread was asked to stop (true for an empty handle, which
    // has no thread left to run).
    bool stopRequested() const;
    // Whether the thread has ended (true for an empty handle).
    bool isFinished() const;
    // Blocks until the thread has ended, `timeout` seconds pass on `clock`,
    // or `stop` is requested. True when it has ended (also for an empty
    // handle).
    bool wait(double timeout, MonotonicClock& clock, std::stop_token stop = {}) const;

private:
    struct State;

    // Asks the thread to stop, and waits for it when it is joined.
    void end() noexcept;

    std::shared_ptr<State> m_state;
    std::thread m_joined;  // Empty for a detached thread.
};

}  // namespace kit
