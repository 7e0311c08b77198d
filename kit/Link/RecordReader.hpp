#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "kit/Crypto/FrameHeader.hpp"
#include "kit/Util/Bytes.hpp"

namespace kit {

// Reads a connection's records from the stream through a small read-ahead
// buffer, so that one read takes the end of a body together with the next
// header and the start of its body, and several small records come in one
// read. A body is read straight into its own bytes; only what arrives beyond
// it goes to the buffer. At most kReadAhead bytes are ever taken from the
// stream beyond the record being read.
//
// Threads: one instance belongs to the one thread that reads the socket.
class RecordReader
{
public:
    // Reads whatever has arrived, at least one byte, into `first` and then,
    // once it is full, into `second`; returns the count, 0 at the end of the
    // stream. Throws what the socket throws.
    using Source =
        std::function<std::size_t(std::span<std::uint8_t> first, std::span<std::uint8_t> second)>;

    static constexpr std::size_t kReadAhead = std::size_t{32} * 1024;

    explicit RecordReader(Source source);

    // The next record's header. Throws TollivaneError::closed (without a
    // reason) when the stream ends before its first byte, cutShort when it
    // ends inside it.
    FrameHeader::Bytes header();
    // The next `count` bytes (a record's body). Throws cutShort when the
    // stream ends before them.
    Bytes body(std::size_t count);
    // Reads and drops the next `count` bytes (nothing for count <= 0), with
    // body()'s errors.
    void skip(std::int64_t count);

    // Bytes read from the stream and not handed out yet.
    std::size_t buffered() const { return m_end - m_begin; }

private:
    // Reads into the free end of the buffer; false at the end of the stream.
    bool fill();

    Source m_source;
    std::vector<std::uint8_t> m_buffer;
    // The unread bytes are m_buffer[m_begin, m_end).
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
};

}  // namespace kit
