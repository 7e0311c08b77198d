#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "kit/Util/Bytes.hpp"
#include "kit/Util/MonotonicClock.hpp"
#include "kit/Util/NamedThread.hpp"

namespace kit {

class Connection;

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

    // Starts pinging `connection` on a detached thread of its own ("Tollivane
    // ping") until the connection is closed or the thread is asked to stop; at most one
    // interval passes between the close and the end of the thread. The clock
    // gives the timestamps and times the pauses; the system clock counts
    // through suspend, so a sleeping laptop does not skew the round trip.
    static NamedThread startPinging(std::shared_ptr<Connection> connection,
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
