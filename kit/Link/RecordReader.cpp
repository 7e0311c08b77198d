/*
 * Keeps unread stream bytes in m_buffer[m_begin, m_end). header() and skip() refill that buffer
 * through fill(). body() first copies what is buffered, then reads the rest straight into the
 * returned bytes, and any overflow lands in the buffer.
 */
#include "kit/Link/RecordReader.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "kit/Util/TollivaneError.hpp"

namespace kit {

RecordReader::RecordReader(Source source) : m_source(std::move(source)), m_buffer(kReadAhead) {}

bool RecordReader::fill()
{
    // When the buffer is empty, restart at zero so the read gets all of it. When only its tail is
    // used up, slide the unread bytes to the front.
    if (m_begin == m_end) {
        m_begin = 0;
        m_end = 0;
    } else if (m_end == m_buffer.size()) {
        std::memmove(m_buffer.data(), m_buffer.data() + m_begin, m_end - m_begin);
        m_end -= m_begin;
        m_begin = 0;
    }
    const std::size_t got = m_source(std::span<std::uint8_t>(m_buffer).subspan(m_end), {});
    m_end += got;
    return got > 0;
}

FrameHeader::Bytes RecordReader::header()
{
    while (buffered() < FrameHeader::kSize) {
        // A stream that ends after some but not all header bytes is cutShort, not a clean close.
        const bool started = buffered() > 0;
        if (!fill()) {
            if (!started) {
                throw TollivaneError::closed();
            }
            throw TollivaneError::cutShort();
        }
    }
    FrameHeader::Bytes bytes{};
    std::memcpy(bytes.data(), m_buffer.data() + m_begin, bytes.size());
    m_begin += bytes.size();
    return bytes;
}

Bytes RecordReader::body(std::size_t count)
{
    Bytes bytes(count);
    std::size_t have = std::min(count, buffered());
    if (have > 0) {
        std::memcpy(bytes.data(), m_buffer.data() + m_begin, have);
        m_begin += have;
    }
    while (have < count) {
        // The buffer is empty here: the rest of the body goes straight into
        // place, and what comes after it into the buffer.
        m_begin = 0;
        m_end = 0;
        const std::size_t got = m_source(std::span<std::uint8_t>(bytes).subspan(have), m_buffer);
        if (got == 0) {
            throw TollivaneError::cutShort();
        }
        // Example: count 100, have 40, got 70. Then 60 bytes complete the body and the 10 beyond
        // it stay in the buffer as m_end.
        const std::size_t taken = std::min(got, count - have);
        have += taken;
        m_end = got - taken;
    }
    return bytes;
}

void RecordReader::skip(std::int64_t count)
{
    while (count > 0) {
        if (buffered() == 0 && !fill()) {
            throw TollivaneError::cutShort();
        }
        const auto dropped = static_cast<std::size_t>(
            std::min<std::int64_t>(count, static_cast<std::int64_t>(buffered())));
        m_begin += dropped;
        count -= static_cast<std::int64_t>(dropped);
    }
}

}  // namespace kit
