#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

#include "kit/Link/BulkWindow.hpp"
#include "kit/Link/RecordWriter.hpp"
#include "kit/Link/SendRate.hpp"

namespace kit {

class ReceiveTimeout;
class TCPSocket;

// Writes a connection's writer passes to its socket, one record at a time:
// the pass's control records first, each message that finishes once begun
// (SendClass::allOrNothing: a copied text) on its own, then its file data in
// records sized to the line.
//
// Input never waits for file data longer than one short record: file data
// goes in records of about kBulkRecordSeconds of the line each
// (bulkRecordFor() at the measured send rate), the writer choosing each
// next one only once the kernel takes it at once (TCPSocket::awaitRoom()),
// and a pass ends its file data early, between two records, when a control
// message is waiting. The first file record of a pass goes without that
// wait and that look: the pass's control records were written just ahead of
// it, and a pass that gave way to every waiting message would move no file
// while the pointer moves (a move every few milliseconds).
//
// File data the kernel holds, unsent and in flight together, stays near
// what the line needs for the rate the file gets, and a little room
// (BulkWindow): a router's queue never fills with it, and input, pings and
// texts wait at most that room behind it, while the kernel's congestion
// control wins the file its share of the line. A writer held back by the
// window sleeps for the time the line needs to take the excess, and gives
// way at once to a control message or a drop that comes meanwhile. The
// control records of a pass are never corked ahead of its file data: the
// window may hold that back, and the last of them would then wait in the
// kernel for the next acknowledgement.
//
// The kernel holds only about kUnsentSeconds of data that it has not sent
// yet at the rate the peer has been taking it (SendRate), and never less
// than TCPSocket::kUnsentMark bytes (the socket's unsent mark): a write
// blocks while more are waiting, although the send buffer has room. What the
// writer holds back stays in the connection's queues, where a message
// written later may still go first, instead of waiting behind up to 2 MiB in
// the kernel, which takes two seconds to drain at 8 Mbit/s. On a fast link
// the mark grows with the rate, so the kernel keeps enough queued to ride
// out a writer that waits for a processor.
//
// File data and copied text are sealed one record at a time, just before
// they are written: a close leaves out those not begun, and a sealed record
// left out would break the count of the peer's cipher for every record
// after it, the control messages the close still writes.
//
// Threads: write() and trim() belong to the connection's writing thread,
// which alone touches the sending cipher; splitWritten(), finishingUntil(),
// sendRate() and fixUnsentMark() may be called by any thread.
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

    // The unsent data the mark allows, in seconds at the measured rate. On a
    // loaded machine a fixed 32 KiB held an unshaped loopback transfer to
    // 0.43-0.49 of a plain copy's speed, against 0.55-0.67 without a mark
    // (bench/transfer_bench): with so little queued in the kernel, the link
    // idles whenever the writer waits for a processor. 20 ms is 32 KiB at
    // 13 Mbit/s, 250 KiB at 100 Mbit/s. The least, TCPSocket::kUnsentMark,
    // is 41 ms at 200 kbit/s, where a key written during a file transfer
    // then reaches the host 0.14-0.2 s later over a line that queues 50 ms
    // (tests/kit/Transfer/SlowLinkTest); the 32 KiB it was once, before the
    // mark followed the rate, took 1.3 s to drain there. A fast line is known
    // within a few milliseconds (see SendRate), and the mark grows with it.
    static constexpr double kUnsentSeconds = 0.02;
    // Above the send buffer: no mark in effect.
    static constexpr int kMostUnsentMark = 4 * 1024 * 1024;
    // The mark for a peer that takes `bytesPerSecond`.
    static int unsentMarkFor(double bytesPerSecond);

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
        // A control message waits, or file data of the pass was dropped
        // (Connection::dropBulk): the pass's file data ends for it.
        std::function<bool()> passEnds;
        // Waits up to the given seconds, less when the pass's file data is
        // to end (passEnds) or the close begins.
        std::function<void(double)> pause;
    };

    // How far a pass got with its bulk messages: the first `done` were
    // written whole, and `sent` bytes of the rest of the next one.
    struct BulkProgress
    {
        std::size_t done = 0;
        std::size_t sent = 0;
    };

    // `receiveTimeout` is told when a message that asks for an answer went;
    // it outlives the writer.
    PassWriter(std::shared_ptr<TCPSocket> socket, ReceiveTimeout& receiveTimeout, Gates gates);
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

    // The rate in bytes per second at which the peer has lately taken what
    // was written (SendRate, looked at as the writer writes); 0 until the
    // second look. While the writer keeps the socket full that is the
    // line's rate; while it writes little, less.
    double sendRate() const { return m_rate.load(std::memory_order_relaxed); }
    // Fixes the socket's unsent mark (TCPSocket::setUnsentMark()), which
    // then no longer follows the rate; for benchmarks that compare them.
    // The rate is still measured.
    void fixUnsentMark(std::optional<int> bytes);
    // Turns the window off (false), so nothing is held back beyond the
    // socket's unsent mark, or on again; for benchmarks and tests that
    // compare the window with nothing held back. Any thread; the writer
    // follows from its next file record.
    void setWindow(bool on) { m_windowOn.store(on, std::memory_order_relaxed); }

private:
    // Looks at the rate when one is due (SendRate) and, unless the mark was
    // fixed, sets the mark for the rate of the window that look ended.
    void followRate();
    // Waits until the next file record fits in the window (BulkWindow), and
    // returns its size: `wanted` bytes, or for a record that may be split
    // (`splittable`) no more than BulkWindow::largestPiece(). Nothing when the pass's
    // file data is to end (Gates::passEnds) or the close began meanwhile.
    std::optional<std::size_t> awaitWindow(std::size_t wanted, bool splittable);
    // Encodes `entries` and writes their records, each with a send of its
    // own, the kernel told that more follow all but the last (and that one
    // too when `more`); tells the window of each write (file data where
    // `bulk`), and the receive time-out when one that asks for an answer
    // went. Returns whether it wrote them all: once the connection is over,
    // the record being written is finished and no other begun.
    bool writeEntries(std::span<const RecordWriter::Pending> entries, bool more, bool bulk = false);

    const std::shared_ptr<TCPSocket> m_socket;
    ReceiveTimeout& m_receiveTimeout;
    const Gates m_gates;
    RecordWriter m_encoder;
    std::atomic<std::uint64_t> m_splitWritten{0};
    // 0 = none: a record is never empty.
    std::atomic<std::uint64_t> m_finishingUntil{0};
    // The writing thread's: the window, the rate's looks and the mark they
    // set.
    BulkWindow m_window;
    SendRate m_sendRate;
    int m_mark;
    // m_sendRate.rate(): written by the writing thread, read by any.
    std::atomic<double> m_rate{0};
    // Serialises the mark's setting with fixUnsentMark(), so a mark fixed
    // meanwhile stays fixed.
    std::mutex m_markMutex;
    bool m_markFollowsRate = true;  // Guarded by m_markMutex.
    std::atomic<bool> m_windowOn{true};
};

}  // namespace kit
