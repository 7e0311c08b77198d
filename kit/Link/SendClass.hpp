#pragma once

#include <cstdint>

namespace kit {

// How a connection carries a control message, as its sender says when it
// queues it (Connection::send). The connection reads no message type: what
// a message means to the peer is its sender's business, and these are the
// only differences the writing and the close make.
enum class SendClass : std::uint8_t
{
    // Written in its turn, at a close too, within the close's usual limits:
    // input, replies, everything whose loss the peer would notice.
    ordinary,
    // As ordinary, but worth only as the latest of a run (a pointer move):
    // one followed directly in the same writer pass by another of its type
    // and class is left out, since the peer would act on the second alone.
    latestOfARun,
    // As ordinary, and the peer answers it at once (a keep-alive ping): a
    // read that waits under a receive time-out counts the silence from when
    // the peer acknowledged its last byte, the first moment it could answer.
    asksAnswer,
    // A long message that is worth only whole (a copied text): a close drops
    // it when its writing has not begun, since it would hold the key
    // releases behind it for seconds on a slow line; once begun, the close
    // lets it go on until the peer has acknowledged its last byte, while the
    // peer keeps taking it (CloseLimits).
    allOrNothing
};

}  // namespace kit
