#pragma once

#include <functional>
#include <memory>
#include <string>

#include "kit/Util/NamedThread.hpp"

namespace kit {

// Runs work one item at a time, in the order it was queued, on one worker
// thread of its own (named `name`, started with the first item). async() may
// be called from any thread, including the worker.
//
// Destroying the queue never waits: the worker finishes what was queued and
// then ends by itself. Work therefore holds shared or weak pointers to what it
// touches; to wait for it, use a WaitGroup. Work must not throw.
class SerialQueue
{
public:
    using Task = std::function<void()>;

    explicit SerialQueue(std::string name);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    // Throws TollivaneError::io ("pthread_create") when the worker cannot be
    // started; the task is then dropped.
    void async(Task task);
    // True on this queue's worker thread.
    bool isCurrent() const;
    const std::string& name() const;

private:
    struct State;

    std::shared_ptr<State> m_state;
    // Empty until the first item. Guarded by m_state's mutex.
    NamedThread m_worker;
};

}  // namespace kit
