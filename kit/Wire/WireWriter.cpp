/*
 * Encodes the fields WireWriter does not write inline, in the byte order and length formats that
 * WireReader reads back.
 */
#include "kit/Wire/WireWriter.hpp"

#include <cassert>
#include <cstdlib>

namespace kit {

void WireWriter::i64(std::int64_t v)
{
    const auto u = static_cast<std::uint64_t>(v);
    // Low byte first: -2 is written FE FF FF FF FF FF FF FF.
    for (int i = 0; i < 8; ++i) {
        m_bytes.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
    }
}

void WireWriter::str(std::string_view text)
{
    // No message can hold a string past 4 GiB; treat it as a programming error.
    if (text.size() > 0xFFFFFFFFu) {
        std::abort();
    }
    auto count = static_cast<std::uint32_t>(text.size());
    // 300 is written AC 02: the low seven bits with the high bit set, then the remaining bits.
    while (count >= 0x80) {
        m_bytes.push_back(static_cast<std::uint8_t>((count & 0x7F) | 0x80));
        count >>= 7;
    }
    m_bytes.push_back(static_cast<std::uint8_t>(count));
    raw(text);
}

void WireWriter::blob(ByteView bytes)
{
    assert(bytes.size() <= 0xFFFF && "blob over 65535 bytes");
    // The abort also stops builds where the assert is compiled out, before the count could wrap in
    // the 16-bit field.
    if (bytes.size() > 0xFFFF) {
        std::abort();
    }
    u16(static_cast<std::uint16_t>(bytes.size()));
    raw(bytes);
}

}  // namespace kit
