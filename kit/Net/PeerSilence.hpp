#pragma once

#include <cstdint>
#include <optional>

namespace kit {

// The clock of a socket's receive time-out: how long the peer has been
// silent at a time when it could have answered. A peer cannot answer what
// has not reached it: a long record of this side's (a large copied text on
// a slow line) holds back the keep-alive pings queued behind it, and the
// peer answers none of them until it has taken that record whole, so
// silence while it goes out is no sign of a peer gone.
//
// The silence counts from the moment the first request for an answer (a
// keep-alive ping) written after the read began to wait was written whole:
// from then on the peer had it, give or take the line's own delay. Until
// one is, from the moment the read began, unless a write is in progress:
// then from the last moment the peer was seen to acknowledge more bytes, so
// that a peer that keeps taking them keeps the session, and one that takes
// nothing (it stopped reading, or the line is gone) is given up a time-out
// after it last did. Other writes ask for no answer: a key or a pointer
// move written before a long text must not start the count while the
// pings wait behind the text.
//
// The socket's reading thread and writing thread feed it under the socket's
// lock; it is a plain value, times in seconds of one monotonic clock.
class PeerSilence
{
public:
    // How often a waiting read looks at the peer's acknowledgements: how
    // much later than a time-out after the last acknowledged byte a peer
    // that stalls during a write is given up, at most.
    static constexpr double kLookSeconds = 1.0;

    // A read begins to wait at `now`; `acknowledged` is the peer's count of
    // acknowledged bytes then, when the system can tell.
    void readBegan(double now, std::optional<std::uint64_t> acknowledged);
    // A write of this side's begins, or has ended.
    void writeBegan();
    void writeEnded();
    // What was written whole at `now` asks the peer for an answer.
    void answerAsked(double now);
    // A look at the peer's acknowledged byte count at `now`.
    void looked(double now, std::optional<std::uint64_t> acknowledged);

    // When the silence reaches `timeout` seconds, as far as is known.
    double expiresAt(double timeout) const;
    // When a read waiting at `now` should look again: at the expiry, or
    // sooner, to see whether the peer still takes bytes.
    double nextLook(double timeout, double now) const;

private:
    double m_since = 0;
    bool m_writing = false;
    // When the first request for an answer after the read began was
    // written whole.
    std::optional<double> m_answerableAt;
    std::optional<std::uint64_t> m_acknowledged;
    // The last look that saw the count grow, or the read's start.
    double m_progressAt = 0;
};

}  // namespace kit
