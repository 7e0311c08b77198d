#pragma once

#include <condition_variable>
#include <limits>
#include <mutex>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <utility>
#include <variant>

#include "kit/Util/MonotonicClock.hpp"

namespace kit {

// A value that one party gives once and any number of threads wait for: an
// answer from a peer, the result of work run on another thread, the end of a
// thread. The first set() wins and later ones are ignored, so the value never
// changes once it is there. `OneShot<>` carries no value, only the fact.
//
// Safe from any thread; never throws but what copying or moving T throws.
// Where a waiter may outlive the setter or the other way round, share it
// through a std::shared_ptr: set() notifies under its lock, so a waiter that
// sees the value may drop the last reference as soon as it can lock.
template <class T = std::monostate>
class OneShot
{
public:
    // For wait(): no time-out; only the value or a stop ends the wait.
    static constexpr double kNoTimeout = std::numeric_limits<double>::infinity();

    OneShot() = default;
    OneShot(const OneShot&) = delete;
    OneShot& operator=(const OneShot&) = delete;

    // Gives the value; true when this call gave it, false when it was there.
    bool set(T value)
    {
        std::lock_guard lock(m_mutex);
        if (m_value) {
            return false;
        }
        m_value.emplace(std::move(value));
        m_changed.notify_all();
        return true;
    }

    bool set() requires std::is_same_v<T, std::monostate> { return set(std::monostate{}); }

    // Blocks until the value is there, `timeout` seconds pass on `clock`, or
    // `stop` is requested, whichever comes first; a value already there wins
    // over a stop already requested. True when the value is there; the caller
    // tells a time-out from a stop by asking its token.
    bool wait(double timeout, MonotonicClock& clock, std::stop_token stop = {}) const
    {
        return waitUntil(clock.now() + timeout, clock, std::move(stop));
    }

    // As wait(), up to the moment `deadline` of `clock` instead of a span.
    bool waitUntil(double deadline, MonotonicClock& clock, std::stop_token stop = {}) const
    {
        std::unique_lock lock(m_mutex);
        return clock.waitUntil(lock, m_changed, deadline, std::move(stop),
                               [this] { return m_value.has_value(); });
    }

    bool isSet() const
    {
        std::lock_guard lock(m_mutex);
        return m_value.has_value();
    }

    // A copy of the value, or nothing while it is not there.
    std::optional<T> get() const
    {
        std::lock_guard lock(m_mutex);
        return m_value;
    }

    // The value itself, once isSet() or wait() has said it is there: it never
    // changes after that, so it is read without the lock. A sole waiter may
    // move it out.
    const T& value() const { return *m_value; }
    T& value() { return *m_value; }

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable_any m_changed;
    std::optional<T> m_value;  // Guarded by m_mutex until set, then constant.
};

}  // namespace kit
