#include "kit/Link/PassWriter.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <variant>

#include "kit/Link/ReceiveTimeout.hpp"
#include "kit/Net/AwaitSocket.hpp"
#include "kit/Net/TCPSocket.hpp"

namespace kit {

bool PassWriter::isAllOrNothing(const RecordWriter::Pending& entry)
{
    const auto* outgoing = std::get_if<RecordWriter::Outgoing>(&entry);
    return outgoing != nullptr && outgoing->sendClass == SendClass::allOrNothing;
}

std::optional<std::uint64_t> PassWriter::finishingUntil() const
{
    const std::uint64_t end = m_finishingUntil.load(std::memory_order_relaxed);
    return end > 0 ? std::optional(end) : std::nullopt;
}

std::size_t PassWriter::bulkRecordFor(double bytesPerSecond)
{
    const double bytes = std::isfinite(bytesPerSecond) ? bytesPerSecond * kBulkRecordSeconds : 0;
    // Far beyond any payload, and well inside what size_t holds.
    return static_cast<std::size_t>(std::clamp(bytes, double{kSmallestBulkRecord}, 1e12));
}

int PassWriter::unsentMarkFor(double bytesPerSecond)
{
    const double mark = std::isfinite(bytesPerSecond) ? bytesPerSecond * kUnsentSeconds : 0;
    return static_cast<int>(
        std::clamp(mark, double{TCPSocket::kUnsentMark}, double{kMostUnsentMark}));
}

PassWriter::PassWriter(std::shared_ptr<TCPSocket> socket, ReceiveTimeout& receiveTimeout,
                       Gates gates)
    : m_socket(std::move(socket)),
      m_receiveTimeout(receiveTimeout),
      m_gates(std::move(gates)),
      m_mark(TCPSocket::kUnsentMark)
{}

void PassWriter::fixUnsentMark(std::optional<int> bytes)
{
    std::lock_guard lock(m_markMutex);
    m_markFollowsRate = false;
    m_socket->setUnsentMark(bytes);
}

void PassWriter::followRate()
{
    const double now = socketSeconds();
    const std::uint64_t written = m_socket->written();
    if (!m_sendRate.due(now, written)) {
        return;
    }
    const std::optional<TCPInfo> info = m_socket->info();
    if (!info) {
        return;
    }
    // Written, less what the peer acknowledged: what the send queue holds.
    const std::optional<double> window =
        m_sendRate.look(now, written, written - std::min(written, info->bytesAcked));
    m_rate.store(m_sendRate.rate(), std::memory_order_relaxed);
    // After a pause the window's rate comes out low, which only makes the
    // mark small until the next look.
    const int mark = window ? unsentMarkFor(*window) : m_mark;
    if (mark != m_mark) {
        m_mark = mark;
        std::lock_guard lock(m_markMutex);
        if (m_markFollowsRate) {
            m_socket->setUnsentMark(mark);
        }
    }
}

PassWriter::BulkProgress PassWriter::write(RecordWriter::Pass& pass)
{
    const std::span<const RecordWriter::Pending> control(pass.control);
    for (std::size_t begin = 0; begin < control.size();) {
        std::size_t end = begin + 1;
        if (isAllOrNothing(control[begin])) {
            if (m_gates.closing()) {
                begin = end;
                continue;
            }
        } else {
            while (end < control.size() && !isAllOrNothing(control[end])) {
                ++end;
            }
        }
        // The kernel is told that more follow only where more control
        // records do: file data after them may be held back by the window,
        // and the last of them would then wait in the kernel, corked, for
        // the next acknowledgement.
        if (!writeEntries(control.subspan(begin, end - begin), end < control.size())) {
            return {};
        }
        begin = end;
    }

    bool first = true;
    for (std::size_t k = 0; k < pass.bulk.size(); ++k) {
        RecordWriter::Bulk& entry = pass.bulk[k];
        const std::size_t size = entry.message.payload.size();
        const std::size_t prefix = std::min(entry.splitAfter.value_or(size), size);
        std::size_t at = prefix + entry.sent;
        do {
            const BulkProgress stopped{k, at - prefix - entry.sent};
            if (m_gates.closing()) {
                return stopped;
            }
            if (!first) {
                // The next record is chosen once the kernel takes it at once,
                // so input queued meanwhile goes first and waits for no more
                // than the record written before it.
                followRate();
                m_socket->awaitRoom();
                if (m_gates.passEnds()) {
                    return stopped;
                }
            }
            first = false;
            const std::size_t left = size - at;
            const std::optional<std::size_t> admitted =
                awaitWindow(entry.splitAfter ? std::min(left, bulkRecordFor(sendRate())) : left,
                            entry.splitAfter.has_value());
            if (!admitted) {
                return stopped;
            }
            const std::size_t piece = *admitted;
            // Not held back for more: the writer may wait for room next, and
            // the kernel would keep a partly filled packet meanwhile.
            bool wrote = false;
            if (at == prefix && piece == left) {
                // Written as it is, and kept for the connection's buffer
                // reuse; a failure drops the whole pass anyway.
                RecordWriter::Pending whole(RecordWriter::Outgoing{std::move(entry.message)});
                wrote = writeEntries(std::span(&whole, 1), false, true);
                entry.message = std::move(std::get<RecordWriter::Outgoing>(whole).message);
            } else {
                const auto& payload = entry.message.payload;
                Bytes part(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(prefix));
                part.insert(part.end(), payload.begin() + static_cast<std::ptrdiff_t>(at),
                            payload.begin() + static_cast<std::ptrdiff_t>(at + piece));
                const RecordWriter::Pending record(
                    RecordWriter::Outgoing{RawMessage{entry.message.type, std::move(part)}});
                wrote = writeEntries(std::span(&record, 1), false, true);
            }
            if (!wrote) {
                // Cut: what was not written is not counted as gone.
                return stopped;
            }
            at += piece;
            if (entry.splitAfter) {
                m_splitWritten.fetch_add(piece, std::memory_order_relaxed);
            }
        } while (at < size);
    }
    return {pass.bulk.size(), 0};
}

std::optional<std::size_t> PassWriter::awaitWindow(std::size_t wanted, bool splittable)
{
    if (!m_windowOn.load(std::memory_order_relaxed)) {
        return wanted;
    }
    for (;;) {
        const std::optional<TCPInfo> info = m_socket->info();
        const std::uint64_t written = m_socket->written();
        m_window.look(socketSeconds(), info);
        if (!info) {
            // The system cannot tell what lies ahead: nothing is held back.
            return wanted;
        }
        const std::uint64_t ahead = written - std::min(written, info->bytesAcked);
        const std::size_t piece =
            splittable ? std::min(wanted, std::max<std::size_t>(kSmallestBulkRecord,
                                                                m_window.largestPiece()))
                       : wanted;
        // A record larger than the window goes once nothing is ahead of it.
        if (m_window.admits(ahead, piece) || ahead == 0) {
            return piece;
        }
        if (m_gates.closing() || m_gates.passEnds()) {
            return std::nullopt;
        }
        m_gates.pause(m_window.pauseFor(ahead + piece - m_window.bytes()));
    }
}

bool PassWriter::writeEntries(std::span<const RecordWriter::Pending> entries, bool more, bool bulk)
{
    const std::span<const std::uint8_t> bytes = m_encoder.encode(entries);
    const std::span<const std::size_t> ends = m_encoder.recordEnds();
    const std::span<const SendClass> sendClasses = m_encoder.recordSendClasses();
    // A send per record, so that a cut finds the writer between two of them
    // soon; the kernel is told that more follow, so a pass of small records
    // still leaves in full packets.
    std::size_t begin = 0;
    for (std::size_t i = 0; i < ends.size(); ++i) {
        if (m_gates.over()) {
            return false;
        }
        const std::span<const std::uint8_t> record = bytes.subspan(begin, ends[i] - begin);
        if (sendClasses[i] == SendClass::allOrNothing) {
            m_finishingUntil.store(m_socket->written() + record.size(), std::memory_order_relaxed);
        }
        if (sendClasses[i] == SendClass::asksAnswer) {
            m_receiveTimeout.answerAsking(record.size());
        }
        followRate();
        m_socket->write(record, more || i + 1 < ends.size());
        m_window.wrote(socketSeconds(), m_socket->written(), bulk);
        begin = ends[i];
    }
    return true;
}

}  // namespace kit
