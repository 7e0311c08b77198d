#pragma once

#include <cstdint>
#include <optional>

#include "kit/Link/AckProgress.hpp"
#include "kit/Net/TCPInfo.hpp"

namespace kit {

// The clock of a socket's receive time-out: how long the peer has been
// silent at a time when it could have answered. A peer cannot answer what
// has not reached it: a long record of this side's (a large copied text on
// a slow line, file data behind it) holds back the keep-alive pings queued
// after it, and the peer answers none of them until it has taken all that,
// so silence while it goes out is no sign of a peer gone. Nor is a ping in
// the kernel a ping at the peer: on a line with a deep queue the text ahead
// of it may still take seconds to leave.
//
// So the silence counts from the moment the peer acknowledged the last byte
// of the first message asking for an answer (a keep-alive ping) written
// after the read began to wait: from then on it had it. Until then, it
// counts from the last moment the peer was seen to take more of this side's
// bytes (AckProgress), or from the read's start: a peer that keeps taking
// them keeps the session, and one that takes nothing more (it stopped
// reading, or the line is gone) is given up a time-out after it last did,
// whether or not this side is writing at that moment.
//
// The socket's reading thread and writing thread feed it under the socket's
// lock; it is a plain value, times in seconds of one monotonic clock, byte
// counts from the start of the stream.
class PeerSilence
{
public:
    // How often a waiting read looks at the peer's acknowledgements. Where
    // the system tells when the last acknowledgement arrived, that moment
    // counts; elsewhere a peer that stops taking bytes is given up up to
    // this much later than a time-out after the last byte it took.
    static constexpr double kLookSeconds = 1.0;
    // How often it looks while the peer has yet to acknowledge a ping: a
    // peer that has it and does not answer is given up within this much of
    // a time-out after it had it, as soon as when the ping's writing counted,
    // although later pings, acknowledged too, hide when the first was.
    static constexpr double kPingLookSeconds = 0.1;

    // A read begins to wait at `now`; `acks` is what the peer had
    // acknowledged then, where the system can tell.
    void readBegan(double now, std::optional<TCPInfo> acks);
    // A message that asks for an answer was written whole; `end` is the
    // stream's byte count after its last byte.
    void answerAsked(std::uint64_t end);
    // A look at the peer's acknowledgements at `now`.
    void looked(double now, const std::optional<TCPInfo>& acks);

    // When the silence reaches `timeout` seconds, as far as is known.
    double expiresAt(double timeout) const;
    // When a read waiting at `now` should look again: at the expiry, or
    // sooner, to see whether the peer still takes bytes or has the ping.
    double nextLook(double timeout, double now) const;

private:
    AckProgress m_progress;
    // The end of the first message asking for an answer written since the
    // read began, and when the peer had acknowledged it, as the first look
    // that saw it tells (the arrival of the last acknowledgement then).
    std::optional<std::uint64_t> m_askedUntil;
    std::optional<double> m_answerableAt;
};

}  // namespace kit
