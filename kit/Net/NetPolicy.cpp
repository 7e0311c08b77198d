#include "kit/Net/NetPolicy.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

namespace kit {
namespace {

bool isLanV4(std::uint32_t v)
{
    const std::uint32_t a = v >> 24;
    const std::uint32_t b = (v >> 16) & 0xFF;
    return a == 10 || a == 127 || (a == 169 && b == 254) || (a == 172 && b >= 16 && b <= 31) ||
           (a == 192 && b == 168);
}

bool isOneOf(const IPAddr& address, std::span<const IPAddr> list)
{
    return std::any_of(list.begin(), list.end(),
                       [&](const IPAddr& a) { return a.unmapped() == address; });
}

// White space and line ends, trimmed from both ends of names and endpoints:
// the space separators, tab and the line-end characters.
bool isTrimmed(UChar32 c)
{
    return c == 0x09 || (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029 ||
           u_charType(c) == U_SPACE_SEPARATOR;
}

std::string_view trim(std::string_view text)
{
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(
        std::min<std::size_t>(text.size(), std::numeric_limits<std::int32_t>::max()));
    std::int32_t begin = 0;
    while (begin < length) {
        std::int32_t next = begin;
        UChar32 c = 0;
        U8_NEXT(s, next, length, c);
        if (c < 0 || !isTrimmed(c)) {
            break;
        }
        begin = next;
    }
    std::int32_t end = length;
    while (end > begin) {
        std::int32_t previous = end;
        UChar32 c = 0;
        U8_PREV(s, begin, previous, c);
        if (c < 0 || !isTrimmed(c)) {
            break;
        }
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

bool isDropped(UChar unit)
{
    switch (u_charType(unit)) {
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
            return true;
        default:
            return false;
    }
}

std::vector<UChar> toUtf16(std::string_view text)
{
    const auto length = static_cast<std::int32_t>(
        std::min<std::size_t>(text.size(), std::numeric_limits<std::int32_t>::max() / 2));
    // A UTF-8 byte never yields more than one UTF-16 unit.
    std::vector<UChar> units(static_cast<std::size_t>(length) + 1);
    std::int32_t written = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(units.data(), static_cast<std::int32_t>(units.size()), &written,
                         text.data(), length, 0xFFFD, nullptr, &status);
    units.resize(U_SUCCESS(status) ? static_cast<std::size_t>(written) : 0);
    return units;
}

std::string toUtf8(const std::vector<UChar>& units)
{
    const auto count = static_cast<std::int32_t>(units.size());
    // Three UTF-8 bytes at most per unit, and a lone surrogate becomes U+FFFD.
    std::string out(units.size() * 3 + 1, '\0');
    std::int32_t written = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), static_cast<std::int32_t>(out.size()), &written, units.data(),
                       count, 0xFFFD, nullptr, &status);
    out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(written) : 0);
    return out;
}

std::optional<std::uint16_t> parsePort(std::string_view text)
{
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        if (text.front() == '-') {
            return std::nullopt;  // no negative number is a port, -0 included
        }
        text.remove_prefix(1);
    }
    std::uint32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end || value < 1 || value > 65535) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

}  // namespace

bool NetPolicy::isLan(const IPAddr& address)
{
    const IPAddr a = address.unmapped();
    if (a.isV4()) {
        return isLanV4(a.v4Value());
    }
    const auto& b = a.bytes();
    constexpr IPAddr::V6Bytes kLoopback = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return b == kLoopback || (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) || (b[0] & 0xFE) == 0xFC;
}

bool NetPolicy::isTailscaleRange(const IPAddr& address)
{
    const IPAddr a = address.unmapped();
    return a.isV4() && (a.v4Value() & 0xFFC00000) == 0x64400000;
}

bool NetPolicy::isAllowedPeer(const IPAddr& remote, const std::optional<IPAddr>& local,
                              std::span<const IPAddr> tailscaleAddresses)
{
    if (isLan(remote)) {
        return true;
    }
    if (!local) {
        return false;
    }
    return isTailscaleRange(remote) && isOneOf(local->unmapped(), tailscaleAddresses);
}

bool NetPolicy::isAllowedSource(const IPAddr& remote, std::span<const IPAddr> tailscaleAddresses)
{
    return isLan(remote) || (isTailscaleRange(remote) && !tailscaleAddresses.empty());
}

std::string NetPolicy::cleanName(std::string_view text, std::size_t max, std::string_view fallback)
{
    std::vector<UChar> units = toUtf16(text);
    const std::size_t window =
        max > std::numeric_limits<std::size_t>::max() / 4 ? units.size() : max * 4;
    units.resize(std::min(units.size(), window));

    std::vector<UChar> kept;
    for (const UChar unit : units) {
        if (kept.size() >= max) {
            break;
        }
        // Only the units of the Basic Multilingual Plane are judged by their
        // category; surrogate halves always stay so a pair is never split here.
        if (U16_IS_SURROGATE(unit) || !isDropped(unit)) {
            kept.push_back(unit);
        }
    }
    if (!kept.empty() && U16_IS_LEAD(kept.back())) {
        kept.pop_back();
    }
    const std::string cleaned(trim(toUtf8(kept)));
    return cleaned.empty() ? std::string(fallback) : cleaned;
}

std::optional<NetPolicy::Endpoint> NetPolicy::parseEndpoint(std::string_view text,
                                                            std::uint16_t defaultPort)
{
    text = trim(text);
    if (text.empty()) {
        return std::nullopt;
    }
    std::string_view host;
    std::uint16_t port = defaultPort;
    if (text.front() == '[') {
        const std::size_t close = text.find(']');
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        host = text.substr(1, close - 1);
        const std::string_view after = text.substr(close + 1);
        if (!after.empty()) {
            const auto parsed = after.front() == ':' ? parsePort(after.substr(1)) : std::nullopt;
            if (!parsed) {
                return std::nullopt;
            }
            port = *parsed;
        }
    } else {
        const std::size_t colon = text.rfind(':');
        const bool oneColon = colon != std::string_view::npos && text.find(':') == colon;
        if (!oneColon || colon == 0) {
            host = text;
        } else {
            const auto parsed = parsePort(text.substr(colon + 1));
            if (!parsed) {
                return std::nullopt;
            }
            host = text.substr(0, colon);
            port = *parsed;
        }
    }
    if (host.empty()) {
        return std::nullopt;
    }
    return Endpoint{std::string(host), port};
}

}  // namespace kit
