#include "kit/Handshake/SessionKeepalive.hpp"

#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "kit/Messages/Ping.hpp"
#include "kit/Net/Connection.hpp"
#include "kit/Util/ThreadName.hpp"
#include "kit/Util/TollivaneError.hpp"

namespace kit {
namespace {

std::uint64_t nanosecondsOf(double seconds)
{
    // 2^63 - 1024: the largest double below 2^63, so the conversion is exact.
    constexpr double kLimit = 9223372036854774784.0;
    const double ns = std::floor(seconds * 1e9);
    if (!(ns > 0)) {
        return 0;
    }
    return static_cast<std::uint64_t>(std::min(ns, kLimit));
}

}  // namespace

struct SessionTask::State
{
    std::stop_source stop;
    mutable std::mutex mutex;
    std::condition_variable finishedChanged;
    bool finished = false;  // Guarded by mutex.
};

SessionTask& SessionTask::operator=(SessionTask&& other) noexcept
{
    if (this != &other) {
        cancel();
        m_state = std::move(other.m_state);
    }
    return *this;
}

SessionTask SessionTask::spawn(const std::string& name, Body body)
{
    SessionTask task;
    task.m_state = std::make_shared<State>();
    try {
        std::thread([state = task.m_state, name, body = std::move(body)] {
            setThreadName(name);
            try {
                body(state->stop.get_token());
            } catch (...) {
                // A task reports through what it touches, never by throwing;
                // nothing here could show the error.
            }
            std::lock_guard lock(state->mutex);
            state->finished = true;
            state->finishedChanged.notify_all();
        }).detach();
    } catch (const std::system_error& error) {
        throw TollivaneError::io("pthread_create", error.code().value());
    }
    return task;
}

void SessionTask::cancel() const
{
    if (m_state) {
        m_state->stop.request_stop();
    }
}

bool SessionTask::isFinished() const
{
    if (!m_state) {
        return true;
    }
    std::lock_guard lock(m_state->mutex);
    return m_state->finished;
}

bool SessionTask::wait(double seconds) const
{
    if (!m_state) {
        return true;
    }
    std::unique_lock lock(m_state->mutex);
    return m_state->finishedChanged.wait_for(lock, std::chrono::duration<double>(seconds),
                                             [&] { return m_state->finished; });
}

SessionTask SessionKeepalive::startPinging(std::shared_ptr<Connection> connection,
                                           std::shared_ptr<MonotonicClock> clock)
{
    return SessionTask::spawn("Tollivane ping", [connection = std::move(connection),
                                                 clock = std::move(clock)](std::stop_token stop) {
        std::mutex mutex;
        std::condition_variable_any never;
        while (!stop.stop_requested() && !connection->isClosed()) {
            connection->send(Ping{payloadAt(clock->now())});
            // Only the clock or a cancel ends the pause.
            std::unique_lock lock(mutex);
            clock->waitUntil(lock, never, clock->now() + kInterval, stop, [] { return false; });
        }
    });
}

Bytes SessionKeepalive::payloadAt(double seconds)
{
    const std::uint64_t ns = nanosecondsOf(seconds);
    Bytes payload(kPayloadSize);
    for (std::size_t i = 0; i < kPayloadSize; ++i) {
        payload[i] = static_cast<std::uint8_t>(ns >> (8 * i));
    }
    return payload;
}

std::optional<std::uint64_t> SessionKeepalive::echoedNanoseconds(ByteView payload)
{
    if (payload.size() < kPayloadSize) {
        return std::nullopt;
    }
    std::uint64_t ns = 0;
    for (std::size_t i = 0; i < kPayloadSize; ++i) {
        ns |= std::uint64_t{payload[i]} << (8 * i);
    }
    return ns;
}

std::optional<double> SessionKeepalive::roundTripMs(ByteView payload, double now)
{
    const auto echoed = echoedNanoseconds(payload);
    const std::uint64_t nowNs = nanosecondsOf(now);
    if (!echoed || nowNs < *echoed) {
        return std::nullopt;
    }
    return static_cast<double>(nowNs - *echoed) / 1e6;
}

}  // namespace kit
