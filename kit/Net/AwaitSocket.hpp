#pragma once

#include <stop_token>

namespace kit {

// How a wait for a socket ended (awaitSocket).
enum class SocketReady
{
    // The socket reports one of the events asked for, an error or a hang-up.
    ready,
    // The deadline passed first.
    timedOut,
    // The stop was requested first, or in the same moment as the rest.
    stopped,
    // poll() failed; errno tells why.
    failed
};

// Seconds of the monotonic clock (CLOCK_MONOTONIC) that socket deadlines
// count in.
double socketSeconds();

// Waits with poll() until `fd` reports one of `events` (POLLIN, POLLOUT),
// `deadline` (socketSeconds(); infinity: none) passes or `stop` is
// requested, whichever comes first; an interrupted poll waits again. The
// stop wakes the wait at once (an event descriptor polled with the socket),
// not at the next look. A deadline that is not a number is the caller's
// fault, never a wait of no time over and over: it throws
// std::invalid_argument. Any thread; it never touches the socket but to
// poll it.
SocketReady awaitSocket(int fd, short events, double deadline, const std::stop_token& stop = {});

}  // namespace kit
