#pragma once

#include <cstdint>
#include <string>

#include "kit/Util/Bytes.hpp"

namespace kit {

// Reads a payload written by WireWriter. It borrows the bytes: they must
// outlive the reader. Every read consumes exactly what it decodes or throws
// TollivaneError::protocolViolation ("truncated message", "bad string length",
// "field too large"); after a throw the reader is to be discarded.
class WireReader
{
public:
    explicit WireReader(ByteView bytes, std::size_t offset = 0) : m_bytes(bytes), m_offset(offset)
    {}

    std::uint8_t u8();
    // True for any non-zero byte.
    bool boolean();
    std::uint16_t u16();
    std::int16_t i16() { return static_cast<std::int16_t>(u16()); }
    std::uint32_t u32();
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
    std::int64_t i64();
    // A LEB128 length of at most five bytes, then UTF-8 with every ill-formed
    // sequence replaced by U+FFFD.
    std::string str();
    // A 16-bit count (over `max` throws "field too large"), then the bytes.
    Bytes blob(std::size_t max);
    // The next `n` bytes, copied.
    Bytes take(std::size_t n);
    // The next `n` bytes without copying.
    ByteView view(std::size_t n);
    // All remaining bytes, copied; moves to the end. Never throws.
    Bytes rest();
    // All remaining bytes without copying; moves to the end.
    ByteView restView();

    std::size_t remaining() const { return m_bytes.size() - m_offset; }
    std::size_t offset() const { return m_offset; }

private:
    void need(std::size_t n) const;

    ByteView m_bytes;
    std::size_t m_offset;
};

}  // namespace kit
