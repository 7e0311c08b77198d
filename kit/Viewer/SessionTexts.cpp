/*
 * Builds the texts a remote session shows from counters, errors and host payloads. Numbers go
 * through std::to_chars and decimalText, never stream output, so no locale separator enters them.
 * closeReason and isLostLink both sort a TollivaneError by kind, but with different lists: a
 * timeout or tooSlow error counts as a lost link yet still shows its own description.
 */
#include "kit/Viewer/SessionTexts.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

#include "kit/Net/NetPolicy.hpp"
#include "kit/Util/Decimal.hpp"
#include "kit/Util/TollivaneError.hpp"
#include "kit/Util/Utf8.hpp"
#include "kit/Wire/WireReader.hpp"

namespace kit {
namespace {

// Fixed notation with one digit after the point, so 12.345 gives "12.3". A value whose fixed form
// does not fit in 64 bytes, such as 1e300, gives "0.0".
std::string oneDecimal(double value)
{
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
    if (result.ec != std::errc()) {
        return "0.0";
    }
    return {buffer, result.ptr};
}

// Halves away from zero, as the figures are read.
std::int64_t rounded(double value)
{
    // NaN and infinities become 0 instead of reaching llround, whose result for them is
    // unspecified.
    if (!std::isfinite(value)) {
        return 0;
    }
    return static_cast<std::int64_t>(std::llround(value));
}

}  // namespace

std::string SessionTexts::stats(const SessionCounters::Snapshot& figures, double seconds, int width,
                                int height, const std::string& method)
{
    // A span of at least 0.1 s keeps a zero or negative tick length from dividing by zero. For
    // example, 30 frames over 0 s read as 300 fps.
    const double span = std::max(seconds, 0.1);
    const auto frames = static_cast<double>(figures.frames);
    // Decimal megabits: 2,500,000 bytes over 2 s is 20 Mbit, shown as "10.0 Mbit/s".
    const double megabits = static_cast<double>(figures.bytes) * 8 / 1'000'000;
    std::string roundTrip;
    // A negative round trip is unknown and shows a dash. Anything under 1 ms shows "<1" rather
    // than rounding to 0 or 1.
    if (figures.rtt < 0) {
        roundTrip = "\u2013";
    } else if (figures.rtt < 1) {
        roundTrip = "<1";
    } else {
        roundTrip = decimalText(rounded(figures.rtt));
    }
    std::string text = decimalText(rounded(frames / span)) + " fps \u00b7 " +
                       oneDecimal(megabits / span) + " Mbit/s \u00b7 " + roundTrip + " ms";
    // The size and method appear only once a width is known; the height is not checked on its own.
    if (width > 0) {
        text += " \u00b7 " + decimalText(width) + "\u00d7" + decimalText(height);
        if (!method.empty()) {
            text += " " + method;
        }
    }
    return text;
}

std::string SessionTexts::closeReason(const std::exception& error)
{
    if (const auto* failure = dynamic_cast<const TollivaneError*>(&error)) {
        // closed, io and cutShort share the generic lost-connection text. Other kinds keep their
        // own description, and a foreign exception falls back to what().
        switch (failure->kind()) {
            case TollivaneError::Kind::closed:
            case TollivaneError::Kind::io:
            case TollivaneError::Kind::cutShort:
                return kConnectionLost;
            default:
                return failure->description();
        }
    }
    return error.what();
}

bool SessionTexts::isLostLink(const std::exception& error)
{
    const auto* failure = dynamic_cast<const TollivaneError*>(&error);
    if (failure == nullptr) {
        return false;
    }
    switch (failure->kind()) {
        case TollivaneError::Kind::closed:
        case TollivaneError::Kind::io:
        case TollivaneError::Kind::timeout:
        case TollivaneError::Kind::tooSlow:
        case TollivaneError::Kind::cutShort:
            return true;
        default:
            return false;
    }
}

std::string SessionTexts::hostText(ByteView payload)
{
    // The payload is cut to kMaxNoticeBytes before the UTF-8 repair, so a character split by the
    // cut is repaired. The text is then limited to kMaxNoticeLength characters.
    const ByteView head = payload.first(std::min(payload.size(), kMaxNoticeBytes));
    return NetPolicy::cleanName(repairUtf8(head), kMaxNoticeLength, "");
}

std::string SessionTexts::refusalText(ByteView payload)
{
    // The reason starts after the first four bytes, so a payload of four bytes or fewer carries
    // none. A malformed string read by WireReader also gives an empty text.
    if (payload.size() <= 4) {
        return {};
    }
    try {
        WireReader reader(payload.subspan(4));
        return NetPolicy::cleanName(reader.str(), kMaxNoticeLength, "Unknown");
    } catch (const TollivaneError&) {
        return {};
    }
}

}  // namespace kit
