#include "kit/Util/NamedThread.hpp"

#include <string>
#include <system_error>
#include <utility>

#include "kit/Util/OneShot.hpp"
#include "kit/Util/ThreadName.hpp"
#include "kit/Util/TollivaneError.hpp"

namespace kit {

struct NamedThread::State
{
    std::stop_source stop;
    OneShot<> ended;
};

NamedThread NamedThread::start(std::string_view name, Ending ending, Body body)
{
    NamedThread handle;
    handle.m_state = std::make_shared<State>();
    auto run = [state = handle.m_state, name = std::string(name),
                body = std::move(body)]() mutable {
        setThreadName(name);
        try {
            body(state->stop.get_token());
        } catch (...) {
            // A thread reports through what it touches, never by throwing;
            // nothing here could show the error.
        }
        // What the body captured may be what a waiter waits to see released.
        body = nullptr;
        state->ended.set();
    };
    try {
        std::thread thread(std::move(run));
        if (ending == Ending::joined) {
            handle.m_joined = std::move(thread);
        } else {
            thread.detach();
        }
    } catch (const std::system_error& error) {
        throw TollivaneError::io("pthread_create", error.code().value());
    }
    return handle;
}

NamedThread::~NamedThread() { end(); }

NamedThread& NamedThread::operator=(NamedThread&& other) noexcept
{
    if (this != &other) {
        end();
        m_state = std::move(other.m_state);
        m_joined = std::move(other.m_joined);
    }
    return *this;
}

void NamedThread::requestStop() const
{
    if (m_state) {
        m_state->stop.request_stop();
    }
}

bool NamedThread::stopRequested() const { return !m_state || m_state->stop.stop_requested(); }

bool NamedThread::isFinished() const { return !m_state || m_state->ended.isSet(); }

bool NamedThread::wait(double timeout, MonotonicClock& clock, std::stop_token stop) const
{
    return !m_state || m_state->ended.wait(timeout, clock, std::move(stop));
}

void NamedThread::end() noexcept
{
    requestStop();
    if (!m_joined.joinable()) {
        return;
    }
    if (m_joined.get_id() == std::this_thread::get_id()) {
        // The thread let go of its own handle (it held the last reference to
        // its owner): it ends by itself, since it cannot wait for itself.
        m_joined.detach();
    } else {
        m_joined.join();
    }
}

}  // namespace kit
