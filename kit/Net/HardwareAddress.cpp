/*
 * Parses, checks and formats six-byte hardware addresses. parse() checks the text layout, then
 * passes the bytes to isUsable(); normalize() feeds parse() into format(), so every accepted
 * spelling comes out lower-case with colons.
 */
#include "kit/Net/HardwareAddress.hpp"

#include <algorithm>

namespace kit {
namespace {

// -1 marks a non-hexadecimal character so the caller can reject it with one sign test.
int hexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace

std::optional<HardwareAddress::Bytes> HardwareAddress::parse(std::string_view text)
{
    if (text.size() != 17) {
        return std::nullopt;
    }
    Bytes bytes{};
    for (std::size_t i = 0; i < kSize; ++i) {
        // Each group takes three characters, the digits first and then a separator. For example,
        // group 5 has its digits at 15 and 16 and its separator at 14, which is why the length
        // must be 6*3-1 = 17.
        const std::size_t at = i * 3;
        if (i > 0 && text[at - 1] != ':' && text[at - 1] != '-') {
            return std::nullopt;
        }
        const int high = hexValue(text[at]);
        const int low = hexValue(text[at + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    if (!isUsable(bytes)) {
        return std::nullopt;
    }
    return bytes;
}

bool HardwareAddress::isUsable(ByteView bytes)
{
    if (bytes.size() != kSize) {
        return false;
    }
    const bool restZero =
        std::all_of(bytes.begin() + 1, bytes.end(), [](std::uint8_t b) { return b == 0; });
    // The broadcast address (all 0xFF) is a group address too.
    const bool group = (bytes[0] & 1) != 0;
    return !restZero && !group;
}

std::string HardwareAddress::format(ByteView bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    // Two digits per byte plus one colon fewer than the bytes; the empty case is guarded so that
    // 0*3-1 is never computed.
    out.reserve(bytes.empty() ? 0 : bytes.size() * 3 - 1);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) {
            out.push_back(':');
        }
        // High nibble first: 0xA5 gives 'a' then '5'.
        out.push_back(kDigits[bytes[i] >> 4]);
        out.push_back(kDigits[bytes[i] & 0x0F]);
    }
    return out;
}

std::optional<std::string> HardwareAddress::normalize(std::string_view text)
{
    const auto bytes = parse(text);
    if (!bytes) {
        return std::nullopt;
    }
    return format(*bytes);
}

}  // namespace kit
