/*
 * Converts bytes to and from standard base64 text, using the 64-character alphabet and a reverse
 * table built at compile time. Encoding packs each three bytes into a 24-bit value and emits four
 * 6-bit digits, padding a short last group with "="; decoding reverses this and gives nothing for
 * a wrong length or any character outside the alphabet.
 */
#include "kit/Store/Base64.hpp"

#include <array>
#include <cstdint>

namespace kit {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Every byte value maps to -1 except the 64 alphabet characters, which map to their index, so "="
// and any other stray character read as invalid.
constexpr std::array<std::int8_t, 256> makeDecodeTable()
{
    std::array<std::int8_t, 256> table{};
    for (auto& v : table) {
        v = -1;
    }
    for (int i = 0; i < 64; ++i) {
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    }
    return table;
}

constexpr std::array<std::int8_t, 256> kDecode = makeDecodeTable();

}  // namespace

std::string Base64::encode(ByteView bytes)
{
    std::string out;
    // Four characters for each started group of three bytes: 5 bytes reserve (5 + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t v = static_cast<std::uint32_t>(bytes[i]) << 16 |
                                static_cast<std::uint32_t>(bytes[i + 1]) << 8 | bytes[i + 2];
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(kAlphabet[(v >> 6) & 63]);
        out.push_back(kAlphabet[v & 63]);
    }
    // One or two bytes are left over here. One byte 0x4D gives v = 0x4D0000, the digits 19 and 16
    // ("TQ"), then "==".
    const std::size_t left = bytes.size() - i;
    if (left > 0) {
        std::uint32_t v = static_cast<std::uint32_t>(bytes[i]) << 16;
        if (left == 2) {
            v |= static_cast<std::uint32_t>(bytes[i + 1]) << 8;
        }
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(left == 2 ? kAlphabet[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

std::optional<Bytes> Base64::decode(std::string_view text)
{
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=') {
        // Only trailing "=" count as padding; an "=" anywhere else reaches kDecode and fails the
        // decode.
        padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
    }
    Bytes out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        // Only the last group drops its padded digits; zeros are shifted in for them, so v keeps
        // its 24-bit layout.
        const std::size_t digits = last ? 4 - padding : 4;
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            std::int8_t d = 0;
            if (k < digits) {
                d = kDecode[static_cast<unsigned char>(text[i + k])];
                if (d < 0) {
                    return std::nullopt;
                }
            }
            v = v << 6 | static_cast<std::uint32_t>(d);
        }
        // Two digits give one byte, three give two, four give three: "TQ==" has 2 digits, v = 19
        // << 18 | 16 << 12 = 0x4D0000, one byte 0x4D.
        out.push_back(static_cast<std::uint8_t>(v >> 16));
        if (digits > 2) {
            out.push_back(static_cast<std::uint8_t>(v >> 8));
        }
        if (digits > 3) {
            out.push_back(static_cast<std::uint8_t>(v));
        }
    }
    return out;
}

}  // namespace kit
