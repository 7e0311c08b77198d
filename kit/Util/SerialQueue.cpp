#include "kit/Util/SerialQueue.hpp"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stop_token>
#include <thread>
#include <utility>

namespace kit {

struct SerialQueue::State
{
    explicit State(std::string n) : name(std::move(n)) {}

    const std::string name;
    std::mutex mutex;
    std::condition_variable_any changed;
    std::deque<Task> tasks;  // Guarded by mutex.
    std::atomic<std::thread::id> worker;

    // Runs the tasks until the queue is gone (its handle asked the worker to
    // stop) and nothing is left.
    void run(const std::stop_token& stop);
};

void SerialQueue::State::run(const std::stop_token& stop)
{
    worker = std::this_thread::get_id();
    std::unique_lock lock(mutex);
    while (changed.wait(lock, stop, [this] { return !tasks.empty(); })) {
        Task task = std::move(tasks.front());
        tasks.pop_front();
        lock.unlock();
        task();
        task = nullptr;  // what it captured dies outside the lock
        lock.lock();
    }
}

SerialQueue::SerialQueue(std::string name) : m_state(std::make_shared<State>(std::move(name))) {}

// m_worker's handle asks the worker to stop; it drains what is queued first.
SerialQueue::~SerialQueue() = default;

void SerialQueue::async(Task task)
{
    std::lock_guard lock(m_state->mutex);
    m_state->tasks.push_back(std::move(task));
    if (m_worker.isFinished()) {
        // Detached: the worker owns the state and leaves when the queue is
        // gone and drained, so no one ever has to join it. Started under the
        // lock, so that a second first item cannot start a second worker.
        try {
            m_worker = NamedThread::start(
                m_state->name, NamedThread::Ending::detached,
                [state = m_state](const std::stop_token& stop) { state->run(stop); });
        } catch (...) {
            m_state->tasks.pop_back();
            throw;
        }
    } else {
        m_state->changed.notify_one();
    }
}

bool SerialQueue::isCurrent() const { return std::this_thread::get_id() == m_state->worker.load(); }

const std::string& SerialQueue::name() const { return m_state->name; }

}  // namespace kit
