/*
 * Builds and reads the 8-byte Ping timestamps and runs the pinging loop. startPinging sends a Ping
 * stamped by payloadAt, then pauses on a OneShot that nothing ever fires, so the pause ends only
 * when the interval passes or a stop arrives. The host echoes the payload in its Pong, and
 * roundTripMs reads it back through echoedNanoseconds and subtracts it from the current reading.
 * Both directions go through nanosecondsOf, so a stamp and a later reading are rounded the same
 * way.
 */
#include "kit/Handshake/SessionKeepalive.hpp"

#include <cmath>
#include <utility>

#include "kit/Link/Connection.hpp"
#include "kit/Messages/Ping.hpp"
#include "kit/Util/OneShot.hpp"

namespace kit {
namespace {

std::uint64_t nanosecondsOf(double seconds)
{
    // 2^63 - 1024: the largest double below 2^63, so the conversion is exact.
    constexpr double kLimit = 9223372036854774784.0;
    // Rounds down to whole nanoseconds; for example, 1.5 s gives 1500000000.
    const double ns = std::floor(seconds * 1e9);
    // True for both negative readings and NaN, because any comparison with NaN is false.
    if (!(ns > 0)) {
        return 0;
    }
    // The cap comes before the cast because converting a double beyond the uint64 range is
    // undefined.
    return static_cast<std::uint64_t>(std::min(ns, kLimit));
}

}  // namespace

NamedThread SessionKeepalive::startPinging(std::shared_ptr<Connection> connection,
                                           std::shared_ptr<MonotonicClock> clock)
{
    return NamedThread::start(
        "Tollivane ping", NamedThread::Ending::detached,
        [connection = std::move(connection), clock = std::move(clock)](std::stop_token stop) {
            const OneShot<> never;
            while (!stop.stop_requested() && !connection->isClosed()) {
                // The receive time-out counts from when the host could answer.
                connection->send(Ping{payloadAt(clock->now())}, SendClass::asksAnswer);
                // Only the clock or a stop ends the pause.
                never.wait(kInterval, *clock, stop);
            }
        });
}

Bytes SessionKeepalive::payloadAt(double seconds)
{
    const std::uint64_t ns = nanosecondsOf(seconds);
    Bytes payload(kPayloadSize);
    for (std::size_t i = 0; i < kPayloadSize; ++i) {
        // Byte i holds bits 8i to 8i+7; for example, 0x0102 gives 02 01 followed by six zero
        // bytes.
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
        // This is the inverse of payloadAt; any bytes past the eighth are ignored.
        ns |= std::uint64_t{payload[i]} << (8 * i);
    }
    return ns;
}

std::optional<double> SessionKeepalive::roundTripMs(ByteView payload, double now)
{
    const auto echoed = echoedNanoseconds(payload);
    const std::uint64_t nowNs = nanosecondsOf(now);
    // A stamp later than now would make the unsigned subtraction wrap, so it gives nothing.
    if (!echoed || nowNs < *echoed) {
        return std::nullopt;
    }
    // For example, a stamp of 1.0 s echoed back at 1.0025 s gives 2500000 ns, which is 2.5 ms.
    return static_cast<double>(nowNs - *echoed) / 1e6;
}

}  // namespace kit
