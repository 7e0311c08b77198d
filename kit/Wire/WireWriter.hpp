#pragma once

#include <cstdint>
#include <string_view>

#include "kit/Util/Bytes.hpp"

namespace kit {

// Writes a message payload: little-endian integers, strings with an unsigned
// LEB128 byte count, blobs with a 16-bit count, raw bytes. Appends only.
class WireWriter
{
public:
    WireWriter() = default;
    // Reserves room for `capacity` bytes up front.
    explicit WireWriter(std::size_t capacity) { m_bytes.reserve(capacity); }

    void u8(std::uint8_t v) { m_bytes.push_back(v); }
    void boolean(bool v) { m_bytes.push_back(v ? 1 : 0); }
    void u16(std::uint16_t v) { putLittleEndian(v); }
    void i16(std::int16_t v) { putLittleEndian(static_cast<std::uint16_t>(v)); }
    void u32(std::uint32_t v) { putLittleEndian(v); }
    void i32(std::int32_t v) { putLittleEndian(static_cast<std::uint32_t>(v)); }
    void i64(std::int64_t v);
    // The UTF-8 byte count as LEB128, then the bytes. The text is written as
    // given; callers hand in UTF-8.
    void str(std::string_view text);
    // A 16-bit byte count, then the bytes. Blobs over 65535 bytes are a broken
    // precondition of the caller (keys, signatures and tokens are far shorter).
    void blob(ByteView bytes);
    void raw(ByteView bytes) { m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end()); }
    void raw(std::string_view text) { m_bytes.insert(m_bytes.end(), text.begin(), text.end()); }

    const Bytes& bytes() const& { return m_bytes; }
    Bytes bytes() && { return std::move(m_bytes); }

private:
    template <class U>
    void putLittleEndian(U v)
    {
        for (std::size_t i = 0; i < sizeof(U); ++i) {
            m_bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        }
    }

    Bytes m_bytes;
};

}  // namespace kit
