#pragma once

#include <cstdint>
#include <optional>

namespace kit {

// The rate at which the peer takes what a socket's writer writes, from the
// writer's own count of bytes written and the kernel's count of those it
// still holds unacknowledged, looked at every kWindow seconds as the writer
// writes (or sooner once kOutrunBytes were written where the last rate
// promised that would take longer).
//
// The socket's writing thread feeds it; it knows nothing of the socket or of
// what the rate is used for (the unsent mark, the size of file records), so
// a mark fixed by hand does not stop the estimate. A plain value: not for
// two threads at once.
class SendRate
{
public:
    // Long enough to span many of the peer's acknowledgements on a slow line.
    static constexpr double kWindow = 0.05;
    // A window ends sooner once this much was written in it where the rate
    // expects that to take longer: on a fast line the rate that a pause left
    // low (a session sends little between transfers) is known again within
    // a millisecond or two, rather than after 50 ms of records sized for a
    // slow one. No token bucket's burst on a slow line comes near it.
    static constexpr std::uint64_t kOutrunBytes = std::uint64_t{64} * 1024;

    // Whether a look is due at `now` (seconds) with `written` bytes written
    // so far: always before the first.
    bool due(double now, std::uint64_t written) const;

    // A look at `now`: `written` bytes written so far, `unacknowledged` of
    // them still held by the kernel. Returns the rate of the window it ends,
    // in bytes per second (after a pause, low); nothing for the first look,
    // which only starts the first window.
    std::optional<double> look(double now, std::uint64_t written, std::uint64_t unacknowledged);

    // The lower of the last two windows' rates: one window can run high
    // when a line's token bucket lets a burst through after a pause. 0 until
    // the second look.
    double rate() const { return m_rate; }

private:
    std::optional<double> m_lookedAt;
    std::uint64_t m_writtenThen = 0;
    std::uint64_t m_ackedThen = 0;
    std::optional<double> m_lastWindow;
    double m_rate = 0;
};

}  // namespace kit
