#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "kit/Util/MainExecutor.hpp"
#include "kit/Util/MonotonicClock.hpp"
#include "kit/Util/WaitGroup.hpp"

namespace kit {

// Runs blocking calls off the main thread and hands each result back on the
// main thread, to its owner while the owner lives. Each call has a thread of
// its own, which nothing joins: the main thread never waits for a worker.
// The calls under way are counted instead, so that the shut-down waits for
// them (wait()) as it does for transfers and settings saves.
//
// A call that throws, or for which no thread could be started, gives no
// value; the owner decides what that means. A thread lets go of its call and
// of the executor before it counts itself out, since once it is counted out
// it may outlive the main thread. run() may be called from any thread; the
// answers come through the main executor.
class Offload
{
public:
    // Starts a job on a thread of its own; false when none could be started
    // (the job is then dropped).
    using Start = std::function<bool(std::function<void()>)>;

    // The program's threads: a detached NamedThread called `name` per job.
    static Start namedThreads(std::string name);

    Offload(std::shared_ptr<MainExecutor> executor, Start start);

    // Runs `work` on a thread of its own, then `done` with its value on the
    // main thread.
    template <class T>
    void run(std::function<T()> work, std::function<void(std::optional<T>)> done);

    // The same, with `done` called only while `owner` lives.
    template <class T, class Owner>
    void run(std::function<T()> work, std::weak_ptr<Owner> owner,
             std::function<void(Owner&, std::optional<T>)> done)
    {
        run<T>(std::move(work),
               [owner = std::move(owner), done = std::move(done)](std::optional<T> value) {
                   if (const auto self = owner.lock()) {
                       done(*self, std::move(value));
                   }
               });
    }

    // Whether every call started so far has ended within `timeout` seconds
    // on `clock`. A call still under way when the wait gives up goes on with
    // what it holds: a sign-in's connection stays open until the call ends,
    // and the quit's one wait for every connection's threads
    // (Connection::awaitAllThreadsEnded) then lasts its whole bound, 5 s,
    // for that connection. So a call that holds a connection takes a stop
    // token, which the owner requests before it waits here.
    bool wait(double timeout, MonotonicClock& clock) const;

private:
    const std::shared_ptr<MainExecutor> m_executor;
    const Start m_start;
    // The calls under way; shared with their threads.
    const std::shared_ptr<WaitGroup> m_calls = std::make_shared<WaitGroup>();
};

template <class T>
void Offload::run(std::function<T()> work, std::function<void(std::optional<T>)> done)
{
    auto deliver = [executor = m_executor, done = std::move(done)](std::optional<T> value) mutable {
        executor->post([done = std::move(done), value = std::move(value)]() mutable {
            done(std::move(value));
        });
    };
    m_calls->enter();
    auto deliverIfNotStarted = deliver;
    const bool started =
        m_start([work = std::move(work), deliver = std::move(deliver), calls = m_calls]() mutable {
            std::optional<T> value;
            {
                // Gone with what it holds before the group hears of the end.
                const auto job = std::move(work);
                try {
                    value = job();
                } catch (...) {
                    // A failed blocking call counts as no answer.
                }
            }
            {
                // The delivery holds the main thread's executor: it too is
                // let go of here.
                auto handOver = std::move(deliver);
                handOver(std::move(value));
            }
            calls->leave();
        });
    if (!started) {
        deliverIfNotStarted(std::nullopt);
        m_calls->leave();
    }
}

}  // namespace kit
