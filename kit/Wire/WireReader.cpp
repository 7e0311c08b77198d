/*
 * Decodes the fields WireWriter appends, keeping one cursor, m_offset, into borrowed bytes. Every
 * read first calls need(), so a payload too short for the field throws protocolViolation before
 * the cursor moves or any byte is read. Integers are assembled little-endian byte by byte, strings
 * through a LEB128 length and blobs through a 16-bit count. view() and restView() hand out spans
 * into the borrowed bytes, while take() and rest() copy those spans.
 */
#include "kit/Wire/WireReader.hpp"

#include "kit/Util/TollivaneError.hpp"
#include "kit/Util/Utf8.hpp"

namespace kit {

// Comparing n with remaining() avoids adding n to the offset, so a huge n cannot wrap around.
void WireReader::need(std::size_t n) const
{
    if (n > remaining()) {
        throw TollivaneError::protocolViolation("truncated message");
    }
}

std::uint8_t WireReader::u8()
{
    need(1);
    return m_bytes[m_offset++];
}

bool WireReader::boolean() { return u8() != 0; }

std::uint16_t WireReader::u16()
{
    need(2);
    const auto* p = m_bytes.data() + m_offset;
    m_offset += 2;
    // Low byte first: the bytes 34 12 read as 0x1234.
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t WireReader::u32()
{
    need(4);
    const auto* p = m_bytes.data() + m_offset;
    m_offset += 4;
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::int64_t WireReader::i64()
{
    need(8);
    const auto* p = m_bytes.data() + m_offset;
    m_offset += 8;
    std::uint64_t v = 0;
    // Starting at the last byte shifts it to the top, so the bytes 01 00 00 00 00 00 00 00 give 1.
    for (int i = 7; i >= 0; --i) {
        v = (v << 8) | p[i];
    }
    return static_cast<std::int64_t>(v);
}

std::string WireReader::str()
{
    need(1);
    std::uint32_t length = 0;
    for (int i = 0; i < 5; ++i) {
        const std::uint8_t b = u8();
        if (i == 4) {
            // The fifth byte keeps the length below 2^31.
            if (b > 7) {
                throw TollivaneError::protocolViolation("bad string length");
            }
            length |= static_cast<std::uint32_t>(b) << 28;
            break;
        }
        // Each byte adds seven bits, lowest group first: AC 02 gives 0x2C + (2 << 7) = 300, and
        // the clear high bit of 02 ends the count.
        length |= static_cast<std::uint32_t>(b & 0x7F) << (7 * i);
        if ((b & 0x80) == 0) {
            break;
        }
        need(1);
    }
    // view() throws "truncated message" when fewer than length bytes remain.
    return repairUtf8(view(length));
}

Bytes WireReader::blob(std::size_t max)
{
    const std::uint16_t count = u16();
    if (count > max) {
        throw TollivaneError::protocolViolation("field too large");
    }
    return take(count);
}

ByteView WireReader::view(std::size_t n)
{
    need(n);
    ByteView out = m_bytes.subspan(m_offset, n);
    m_offset += n;
    return out;
}

Bytes WireReader::take(std::size_t n)
{
    const ByteView v = view(n);
    return {v.begin(), v.end()};
}

ByteView WireReader::restView()
{
    ByteView out = m_bytes.subspan(m_offset);
    m_offset = m_bytes.size();
    return out;
}

Bytes WireReader::rest()
{
    const ByteView v = restView();
    return {v.begin(), v.end()};
}

}  // namespace kit
