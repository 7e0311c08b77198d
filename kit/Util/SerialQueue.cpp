#include "kit/Util/SerialQueue.hpp"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "kit/Util/ThreadName.hpp"

namespace kit {

struct SerialQueue::State
{
    explicit State(std::string n) : name(std::move(n)) {}

    const std::string name;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Task> tasks;  // Guarded by mutex.
    bool started = false;    // Guarded by mutex.
    bool closing = false;    // Guarded by mutex.
    std::atomic<std::thread::id> worker;

    static void run(const std::shared_ptr<State>& self);
};

void SerialQueue::State::run(const std::shared_ptr<State>& self)
{
    setThreadName(self->name);
    self->worker = std::this_thread::get_id();
    std::unique_lock lock(self->mutex);
    while (true) {
        self->changed.wait(lock, [&] { return !self->tasks.empty() || self->closing; });
        if (self->tasks.empty()) {
            return;
        }
        Task task = std::move(self->tasks.front());
        self->tasks.pop_front();
        lock.unlock();
        task();
        task = nullptr;  // what it captured dies outside the lock
        lock.lock();
    }
}

SerialQueue::SerialQueue(std::string name) : m_state(std::make_shared<State>(std::move(name))) {}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->closing = true;
    }
    m_state->changed.notify_all();
}

void SerialQueue::async(Task task)
{
    bool start = false;
    {
        std::lock_guard lock(m_state->mutex);
        m_state->tasks.push_back(std::move(task));
        start = !std::exchange(m_state->started, true);
    }
    if (start) {
        // Detached: the worker owns the state and leaves when the queue is
        // gone and drained, so no one ever has to join it.
        std::thread([state = m_state] { State::run(state); }).detach();
    } else {
        m_state->changed.notify_one();
    }
}

bool SerialQueue::isCurrent() const { return std::this_thread::get_id() == m_state->worker.load(); }

const std::string& SerialQueue::name() const { return m_state->name; }

}  // namespace kit
