// Connection's close: close(), the closer thread that keeps its limits,
// flushAndClose(), a failure's cut, and the socket's release once both
// threads have ended.

#include <algorithm>
#include <utility>

#include "kit/Link/CloseLimits.hpp"
#include "kit/Link/Connection.hpp"
#include "kit/Net/TCPSocket.hpp"

namespace kit {
namespace {

constexpr double kFlushSeconds = 1.5;
constexpr double kPeerEndSeconds = 1.0;

}  // namespace

bool Connection::isClosed() const
{
    std::lock_guard lock(m_mutex);
    return m_state >= State::closing;
}

std::optional<std::string> Connection::closeReason() const
{
    std::lock_guard lock(m_mutex);
    return m_closeReason;
}

void Connection::fail(const TollivaneError& error)
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_failure && m_state < State::closing) {
            m_failure = error;
        }
    }
    cut();
}

void Connection::cut()
{
    bool made = false;
    {
        std::lock_guard lock(m_mutex);
        made = overLocked();
    }
    if (made) {
        m_socket->shutdown();
    }
}

bool Connection::overLocked()
{
    if (m_state == State::over) {
        return false;
    }
    m_state = State::over;
    m_sendQueue.clear();
    m_bulkQueue.clear();
    m_spareBulk.clear();
    m_queuedBytes = 0;
    m_queuedBulk = 0;
    handOverLocked();
    notifyAllLocked();
    return true;
}

void Connection::close(std::optional<std::string> reason)
{
    bool writerGone = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_state >= State::closing) {
            return;
        }
        m_state = State::closing;
        m_closedAt = m_clock->now();
        if (!m_closeReason) {
            m_closeReason = std::move(reason);
        }
        // What is still counted is the control messages left and the pass
        // being written, which the writer takes off as it goes.
        const auto drop = [&](const RawMessage& message, bool bulk) {
            const std::int64_t size = RecordWriter::accounted(message.payload);
            m_queuedBytes -= size;
            m_queuedBulk -= bulk ? size : 0;
        };
        for (const RecordWriter::Bulk& entry : m_bulkQueue) {
            drop(entry.message, true);
        }
        m_bulkQueue.clear();
        std::erase_if(m_sendQueue, [&](const Pending& entry) {
            if (!PassWriter::isAllOrNothing(entry)) {
                return false;
            }
            drop(std::get<RecordWriter::Outgoing>(entry).message, false);
            return true;
        });
        m_spareBulk.clear();
        handOverLocked();
        notifyAllLocked();
        writerGone = m_writerDone;
    }
    if (writerGone) {
        // No writer to end the stream: the reader ends on the shutdown.
        cut();
        return;
    }
    // A stalled peer may take nothing more: a thread of its own keeps the
    // close's limits, so that no caller waits for them.
    try {
        startThread(shared_from_this(), "Tollivane closer", &Connection::closerMain);
    } catch (const TollivaneError&) {
        cut();
    }
}

void Connection::beginFlushing(std::optional<std::string> reason)
{
    std::lock_guard lock(m_mutex);
    if (m_state == State::open) {
        m_state = State::flushing;
    }
    if (!m_closeReason) {
        m_closeReason = std::move(reason);
    }
    // Only the reader's gates look at the flushing state.
    m_readerCv.notify_all();
}

void Connection::flushAndClose(std::optional<std::string> reason)
{
    beginFlushing(reason);
    {
        std::unique_lock lock(m_mutex);
        ++m_passWaiters;
        m_clock->waitUntil(lock, m_passCv, m_clock->now() + kFlushSeconds, {}, [&] {
            return m_state >= State::closing ||
                   (m_queuedBytes < 1 && m_sendQueue.empty() && m_bulkQueue.empty());
        });
        --m_passWaiters;
    }
    // The peer sees the end of the stream right after the last record.
    m_socket->shutdownWrite();
    {
        std::unique_lock lock(m_mutex);
        m_clock->waitUntil(lock, m_passCv, m_clock->now() + kPeerEndSeconds, {},
                           [&] { return m_readerDone; });
    }
    close(std::move(reason));
}

void Connection::releaseIfDone()
{
    bool done = false;
    {
        std::lock_guard lock(m_mutex);
        done = m_readerDone && m_writerDone;
    }
    if (done) {
        m_socket->release();
    }
}

void Connection::closerMain()
{
    std::unique_lock lock(m_mutex);
    CloseLimits limits(*m_closedAt);
    bool passed = false;
    while (m_state != State::over && !endedLocked()) {
        lock.unlock();
        // Whether the peer took bytes since the last look: the record being
        // written, the input after it and the stream's end all wait on that.
        const std::optional<TCPInfo> acks = m_socket->info();
        lock.lock();
        const double now = m_clock->now();
        passed = limits.passed(now, acks, m_passWriter.finishingUntil());
        if (passed) {
            break;
        }
        m_clock->waitUntil(lock, m_closerCv, limits.nextLook(now), {},
                           [&] { return m_state == State::over || endedLocked(); });
    }
    lock.unlock();
    if (passed) {
        cut();
    }
}

}  // namespace kit
