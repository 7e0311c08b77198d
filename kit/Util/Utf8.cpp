/*
 * Checks and repairs UTF-8 by hand. sequenceAt() judges the one sequence at a position: it returns
 * its length when well-formed, or else how many bytes make up its maximal ill-formed subpart.
 * repairUtf8() copies ASCII runs and good sequences, and writes one U+FFFD for each bad subpart.
 * isValidUtf8() stops at the first bad sequence.
 */
#include "kit/Util/Utf8.hpp"

#include <cstring>

namespace kit {
namespace {

// Length of the well-formed sequence at `p`, or 0 when it is ill-formed; in
// that case `bad` is the length of its maximal ill-formed subpart (at least 1).
std::size_t sequenceAt(const std::uint8_t* p, std::size_t left, std::size_t& bad)
{
    const std::uint8_t b0 = p[0];
    bad = 1;
    if (b0 < 0x80) {
        return 1;
    }
    std::size_t need = 0;
    std::uint8_t lo = 0x80;
    std::uint8_t hi = 0xBF;
    // C0 and C1 are never leads because they would only encode overlong forms; bytes F5 and up are
    // never leads either.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        // E0 needs a second byte of A0 or more to exclude overlongs. ED allows at most 9F to
        // exclude surrogates.
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        // F0 needs 90 or more (no overlongs), and F4 allows at most 8F, so code points stay at or
        // below U+10FFFF.
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    for (std::size_t i = 1; i <= need; ++i) {
        if (i >= left) {
            // A sequence cut off by the end of input counts all its bytes present as one bad
            // subpart.
            bad = i;
            return 0;
        }
        const std::uint8_t b = p[i];
        const std::uint8_t min = i == 1 ? lo : std::uint8_t{0x80};
        const std::uint8_t max = i == 1 ? hi : std::uint8_t{0xBF};
        if (b < min || b > max) {
            // The bad subpart is the lead plus the continuation bytes accepted so far, so the
            // rejected byte starts the next sequence. For example, E2 82 41 gives bad = 2, then
            // "A".
            bad = i;
            return 0;
        }
    }
    return need + 1;
}

}  // namespace

std::string repairUtf8(ByteView bytes)
{
    std::string out;
    // Only a first guess: each bad byte can grow to three bytes of U+FFFD.
    out.reserve(bytes.size());
    const std::uint8_t* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        // Copy runs of ASCII quickly.
        std::size_t ascii = 0;
        while (ascii < left && p[ascii] < 0x80) {
            ++ascii;
        }
        out.append(reinterpret_cast<const char*>(p), ascii);
        p += ascii;
        left -= ascii;
        if (left == 0) {
            break;
        }
        std::size_t bad = 1;
        const std::size_t n = sequenceAt(p, left, bad);
        if (n > 0) {
            out.append(reinterpret_cast<const char*>(p), n);
            p += n;
            left -= n;
        } else {
            // The UTF-8 encoding of U+FFFD.
            out.append("\xEF\xBF\xBD");
            p += bad;
            left -= bad;
        }
    }
    return out;
}

bool isValidUtf8(ByteView bytes)
{
    const std::uint8_t* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        std::size_t bad = 1;
        const std::size_t n = sequenceAt(p, left, bad);
        if (n == 0) {
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

}  // namespace kit
