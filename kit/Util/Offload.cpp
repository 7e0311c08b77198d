/*
 * Supplies Offload's default thread starter, its constructor, and the shut-down wait on the shared
 * count of calls under way.
 */
#include "kit/Util/Offload.hpp"

#include "kit/Util/NamedThread.hpp"
#include "kit/Util/TollivaneError.hpp"

namespace kit {

Offload::Start Offload::namedThreads(std::string name)
{
    return [name = std::move(name)](std::function<void()> job) {
        // The discarded handle requests stop at once, but the job never reads its token, so it
        // runs to its end anyway.
        try {
            (void)NamedThread::start(name, NamedThread::Ending::detached,
                                     [job = std::move(job)](const std::stop_token&) mutable {
                                         auto run = std::move(job);
                                         run();
                                     });
            return true;
        } catch (const TollivaneError&) {
            // A thread that cannot start yields false, so run() delivers no value.
            return false;
        }
    };
}

Offload::Offload(std::shared_ptr<MainExecutor> executor, Start start)
    : m_executor(std::move(executor)), m_start(std::move(start))
{}

bool Offload::wait(double timeout, MonotonicClock& clock) const
{
    return m_calls->wait(timeout, clock);
}

}  // namespace kit
