/*
 * Backs TimerHandle with one atomic flag that make() creates and every copy of the handle shares.
 */
#include "kit/Util/MainExecutor.hpp"

namespace kit {

TimerHandle TimerHandle::make()
{
    TimerHandle handle;
    handle.m_cancelled = std::make_shared<std::atomic<bool>>(false);
    return handle;
}

void TimerHandle::cancel() const
{
    // A default-made handle has no flag, so cancelling it does nothing.
    if (m_cancelled) {
        m_cancelled->store(true);
    }
}

bool TimerHandle::isCancelled() const { return m_cancelled && m_cancelled->load(); }

}  // namespace kit
