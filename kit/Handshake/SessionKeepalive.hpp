#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "kit/Util/Bytes.hpp"
#include "kit/Util/MonotonicClock.hpp"

namespace kit {

class Connection;

// The handle of one background task of a session: a named thread that runs a
// body until the body returns or the task is cancelled. The handle never
// joins: cancel() only asks, so the main thread can end a session without
// waiting for a thread. Whoever must know that the task has ended (shut-down,
// tests) calls wait(). Move-only; destroying a handle cancels its task.
class SessionTask
{
public:
    using Body = std::function<void(std::stop_token)>;

    SessionTask() = default;
    ~SessionTask() { cancel(); }
    SessionTask(SessionTask&&) noexcept = default;
    SessionTask& operator=(SessionTask&& other) noexcept;
    SessionTask(const SessionTask&) = delete;
    SessionTask& operator=(const SessionTask&) = delete;

    // Starts `body` on a thread named `name`. The body must watch its stop
    // token; what it throws is dropped. Throws TollivaneError::io when the
    // system cannot start a thread.
    static SessionTask spawn(const std::string& name, Body body);

    // Asks the task to stop; returns at once. Nothing for an empty handle.
    void cancel() const;
    bool isFinished() const;
    // Blocks up to `seconds` of real time until the body has returned.
    // True when it has (also for an empty handle).
    bool wait(double seconds) const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

// Keeps a signed-in connection busy in the viewer-to-host direction and gives
// the host a timestamp to echo: a Ping at once and then one a second, whose
// payload is the clock's reading in nanoseconds (8 bytes, least significant
// first). The host's Pong carries the same bytes back, from which the viewer
// measures the round trip. The pinger never closes the connection and never
// waits for a Pong; a host that stops answering is noticed elsewhere.
class SessionKeepalive
{
public:
    SessionKeepalive() = delete;

    static constexpr double kInterval = 1.0;
    static constexpr std::size_t kPayloadSize = 8;

    // Starts pinging `connection` on a thread of its own ("Tollivane ping")
    // until the connection is closed or the task is cancelled; at most one
    // interval passes between the close and the end of the task. The clock
    // gives the timestamps and times the pauses; the system clock counts
    // through suspend, so a sleeping laptop does not skew the round trip.
    static SessionTask startPinging(std::shared_ptr<Connection> connection,
                                    std::shared_ptr<MonotonicClock> clock = SystemClock::shared());

    // The Ping payload for a clock reading: whole nanoseconds, 0 for
    // negative or not-a-number readings, capped below 2^63.
    static Bytes payloadAt(double seconds);
    // The nanoseconds at the start of an echoed payload; nothing when it is
    // shorter than 8 bytes.
    static std::optional<std::uint64_t> echoedNanoseconds(ByteView payload);
    // The round trip in milliseconds from a Pong payload received at `now`
    // (seconds of the pinging clock); nothing when the payload is short or
    // its time lies after `now`.
    static std::optional<double> roundTripMs(ByteView payload, double now);
};

}  // namespace kit
