#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "kit/Net/RecordWriter.hpp"

namespace kit {

class TCPSocket;

// Writes a connection's writer passes to its socket, one record at a time:
// the pass's control records first, each message that finishes once begun
// (SendClass::allOrNothing: a copied text) on its own, then its file data in
// records sized to the line.
//
// Input never waits for file data longer than one short record: file data
// goes in records of about kBulkRecordSeconds of the line each
// (bulkRecordFor() at the socket's measured rate), the writer choosing each
// next one only once the kernel takes it at once (TCPSocket::awaitRoom()),
// and a pass ends its file data early, between two records, when a control
// message is waiting. The first file record of a pass goes without that
// wait and that look: the pass's control records were written just ahead of
// it, and a pass that gave way to every waiting message would move no file
// while the pointer moves (a move every few milliseconds).
//
// File data and copied text are sealed one record at a time, just before
// they are written: a close leaves out those not begun, and a sealed record
// left out would break the count of the peer's cipher for every record
// after it, the control messages the close still writes.
//
// Threads: write() and trim() belong to the connection's writing thread,
// which alone touches the sending cipher; splitWritten() and
// finishingUntil() may be read by any thread.
class PassWriter
{
public:
    // A bulk message that may be split goes in records of about this much
    // of the line's time each at the socket's send rate, never less than
    // kSmallestBulkRecord bytes after its prefix (41 ms at 200 kbit/s); from
    // about 84 Mbit/s up a file chunk goes whole. bulkRecordFor() gives the
    // bytes after the prefix for a rate in bytes per second; until the rate
    // is known, the smallest.
    static constexpr double kBulkRecordSeconds = 0.025;
    static constexpr std::size_t kSmallestBulkRecord = 1024;
    static std::size_t bulkRecordFor(double bytesPerSecond);

    // Whether a control queue entry is a message that a close leaves out
    // when its writing has not begun (SendClass::allOrNothing).
    static bool isAllOrNothing(const RecordWriter::Pending& entry);

    // The connection's state as the writing looks at it between records.
    struct Gates
    {
        // A close has begun: no all-or-nothing message and no file record is
        // begun.
        std::function<bool()> closing;
        // The connection is over: the record being written is the last.
        std::function<bool()> over;
        // A control message waits: the pass's file data ends for it.
        std::function<bool()> inputWaiting;
    };

    // How far a pass got with its bulk messages: the first `done` were
    // written whole, and `sent` bytes of the rest of the next one.
    struct BulkProgress
    {
        std::size_t done = 0;
        std::size_t sent = 0;
    };

    PassWriter(std::shared_ptr<TCPSocket> socket, Gates gates);
    PassWriter(const PassWriter&) = delete;
    PassWriter& operator=(const PassWriter&) = delete;

    // Encodes and writes one pass, as above. Throws the socket's errors and
    // RecordWriter's.
    BulkProgress write(RecordWriter::Pass& pass);
    // Gives back the encode buffer's memory when a huge pass grew it.
    void trim() { m_encoder.trim(); }

    // The bytes after the prefix of the split bulk messages written so far
    // (file data without its ids).
    std::uint64_t splitWritten() const { return m_splitWritten.load(std::memory_order_relaxed); }
    // Where the last all-or-nothing message whose writing has begun ends,
    // in the socket's count of bytes written (TCPSocket::written()); nothing
    // before the first. Set before its first byte is written, so a close
    // that comes during the write knows of it: the message is on its way
    // until the peer has acknowledged that many bytes (CloseLimits).
    std::optional<std::uint64_t> finishingUntil() const;

private:
    // Encodes `entries` and writes their records, each with a send of its
    // own, the kernel told that more follow all but the last (and that one
    // too when `more`); tells the socket when one that asks for an answer
    // went. Returns whether it wrote them all: once the connection is over,
    // the record being written is finished and no other begun.
    bool writeEntries(std::span<const RecordWriter::Pending> entries, bool more);

    const std::shared_ptr<TCPSocket> m_socket;
    const Gates m_gates;
    RecordWriter m_encoder;
    std::atomic<std::uint64_t> m_splitWritten{0};
    // 0 = none: a record is never empty.
    std::atomic<std::uint64_t> m_finishingUntil{0};
};

}  // namespace kit
