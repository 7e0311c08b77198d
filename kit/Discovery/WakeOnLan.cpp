#include "kit/Discovery/WakeOnLan.hpp"

#include <array>
#include <cstdint>

namespace kit {
namespace {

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

std::optional<std::string> WakeOnLan::normalize(std::string_view text)
{
    if (text.size() != 17) {
        return std::nullopt;
    }
    std::array<std::uint8_t, 6> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const std::size_t at = i * 3;
        const int high = hexValue(text[at]);
        const int low = hexValue(text[at + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        if (i + 1 < bytes.size() && text[at + 2] != ':' && text[at + 2] != '-') {
            return std::nullopt;
        }
        bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    bool restZero = true;
    bool allOnes = bytes[0] == 0xff;
    for (std::size_t i = 1; i < bytes.size(); ++i) {
        restZero = restZero && bytes[i] == 0;
        allOnes = allOnes && bytes[i] == 0xff;
    }
    // The broadcast address has the group bit set too; it is named for clarity.
    if (restZero || allOnes || (bytes[0] & 1) != 0) {
        return std::nullopt;
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(17);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) {
            out.push_back(':');
        }
        out.push_back(kDigits[bytes[i] >> 4]);
        out.push_back(kDigits[bytes[i] & 0x0f]);
    }
    return out;
}

}  // namespace kit
