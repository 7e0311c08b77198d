#pragma once

#include <cstdint>
#include <optional>

namespace kit {

// The limits of a connection's close. Once its owner closes it, the record
// being written finishes, the control messages queued (keys, pointer)
// follow and the stream ends, all at the pace the peer takes bytes; these
// limits say when that waits no longer and the socket is shut down, inside
// a record if need be, since nothing else ends a write into a peer that
// stopped reading:
// - the peer has taken no byte for kStallSeconds: it stopped reading;
// - kMostSeconds have passed since the close, or since the end of a copied
//   text that was being written at the close: a text on its way goes on
//   while the peer takes it, up to kTextMostSeconds after the close, so that
//   the key releases behind it still arrive.
// The closer looks at the peer's acknowledged byte count every kLookSeconds
// and asks passed(); the rule itself is this plain value, times in seconds
// of the connection's clock.
class CloseLimits
{
public:
    // A closing connection whose peer has taken no byte for this long is cut:
    // the peer stopped reading, and the stream's end waits no longer for it.
    static constexpr double kStallSeconds = 0.5;
    // The longest a close takes on a line that is slow but live, from the
    // close (or from the end of a copied text that it let finish) to the
    // cut. A record rate-sized for the line, the kernel's unsent bytes and a
    // congested line's queue take well under a second; the rest is time for
    // a line that slows down meanwhile. A peer cut off reads the end inside a
    // record and takes it for a broken link.
    static constexpr double kMostSeconds = 4.5;
    // How long after the close a copied text already on its way may go on
    // while the peer keeps taking it: a million characters of plain text
    // take 40 s at 200 kbit/s.
    static constexpr double kTextMostSeconds = 120;
    // How often the closer looks whether the peer has taken more bytes.
    static constexpr double kLookSeconds = 0.1;

    explicit CloseLimits(double closedAt);

    // A look at `now`: the peer's count of acknowledged bytes (nothing where
    // the system cannot tell) and whether a copied text is being written.
    // Returns whether a limit has passed: the connection is to be cut.
    bool passed(double now, std::optional<std::uint64_t> acknowledged, bool writingText);
    // When to look again after a look at `now`: the next look, or the limit
    // if it comes first.
    double nextLook(double now) const;

private:
    double limit() const;

    const double m_closedAt;
    double m_progressAt;
    double m_mostAt;
    // The count at the last look that knew one.
    std::optional<std::uint64_t> m_taken;
};

}  // namespace kit
