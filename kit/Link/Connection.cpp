// The sending half of Connection and its life: construction, the threads,
// the send queues and the writer. The receiving half is in
// ConnectionReceiving.cpp, the close and flushAndClose in
// ConnectionClosing.cpp.

#include "kit/Link/Connection.hpp"

#include <algorithm>
#include <cstddef>
#include <new>
#include <utility>

#include <openssl/crypto.h>

#include "kit/Link/ConnectionThreads.hpp"
#include "kit/Net/TCPSocket.hpp"
#include "kit/Util/NamedThread.hpp"

namespace kit {
namespace {}  // namespace

Connection::Connection(PassKey, std::shared_ptr<TCPSocket> socket, Role role,
                       std::shared_ptr<MonotonicClock> clock)
    : m_socket(std::move(socket)),
      m_role(role),
      m_clock(std::move(clock)),
      m_receiveTimeout(*m_socket),
      m_passWriter(m_socket, m_receiveTimeout,
                   PassWriter::Gates{
                       .closing = [this] { return m_state >= State::closing; },
                       .over = [this] { return m_state == State::over; },
                       .passEnds =
                           [this] {
                               std::lock_guard lock(m_mutex);
                               return passEndsLocked();
                           },
                       .pause =
                           [this](double seconds) {
                               std::unique_lock lock(m_mutex);
                               waitLockedFor(lock, m_writerCv, m_writerIdle, seconds, [&] {
                                   return passEndsLocked() || m_state >= State::closing;
                               });
                           },
                   })
{
    m_remote = m_socket->remoteEndpoint();
    m_localAddress = m_socket->localAddress();
}

std::shared_ptr<Connection> Connection::start(std::shared_ptr<TCPSocket> socket, Role role,
                                              std::shared_ptr<MonotonicClock> clock,
                                              double receiveTimeout)
{
    auto connection =
        std::make_shared<Connection>(PassKey{}, std::move(socket), role, std::move(clock));
    connection->m_receiveTimeout.set(receiveTimeout);
    try {
        startThread(connection, "Tollivane reader", &Connection::readerMain);
    } catch (const TollivaneError&) {
        // Neither thread runs: nobody else will release the socket.
        connection->cut();
        connection->m_socket->release();
        throw;
    }
    try {
        startThread(connection, "Tollivane writer", &Connection::writerMain);
    } catch (const TollivaneError&) {
        {
            std::lock_guard lock(connection->m_mutex);
            connection->m_writerDone = true;
        }
        // The reader ends on the cut and then releases the socket.
        connection->cut();
        throw;
    }
    return connection;
}

void Connection::startThread(const std::shared_ptr<Connection>& connection, const char* name,
                             void (Connection::*loop)())
{
    // The thread holds the connection until its loop has ended and is never
    // joined: the last reference may well be dropped by it, and nobody else
    // should wait for it. It is counted in before it starts and out as its
    // last step, once it has let go of the connection and of what OpenSSL
    // keeps for it (its error queue). That is freed here rather than by the
    // thread's exit handlers: once the process has begun to exit, OpenSSL
    // drops its per-thread bookkeeping, and a thread that exits after that
    // leaks it.
    ConnectionThreads::countIn();
    try {
        NamedThread::start(name, NamedThread::Ending::detached,
                           [self = connection, loop](const std::stop_token&) mutable {
                               try {
                                   ((*self).*loop)();
                               } catch (...) {
                                   // Out of memory: end the connection
                                   // rather than leave it half-run.
                                   self->cut();
                               }
                               self.reset();
                               OPENSSL_thread_stop();
                               ConnectionThreads::countOut();
                           });
    } catch (const TollivaneError&) {
        ConnectionThreads::countOut();
        throw;
    }
}

Connection::~Connection() = default;

bool Connection::awaitAllThreadsEnded(double seconds)
{
    return ConnectionThreads::awaitAllEnded(seconds);
}

// ---- Sending ---------------------------------------------------------------

void Connection::send(std::uint8_t type, Bytes payload, SendClass sendClass)
{
    enqueue(RawMessage{type, std::move(payload)}, sendClass, false, std::nullopt);
}

void Connection::sendBulk(std::uint8_t type, Bytes payload, std::optional<std::size_t> splitAfter)
{
    enqueue(RawMessage{type, std::move(payload)}, SendClass::ordinary, true, splitAfter);
}

void Connection::enqueue(RawMessage message, SendClass sendClass, bool bulk,
                         std::optional<std::size_t> splitAfter)
{
    const std::int64_t size = RecordWriter::accounted(message.payload);
    bool wake = false;
    bool queued = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_state != State::open) {
            return;
        }
        // Compared before adding, so a payload of any size cannot overflow;
        // the message that would pass the cap is not queued.
        queued = size <= kMaxQueuedBytes - m_queuedBytes;
        if (queued) {
            m_queuedBytes += size;
            if (bulk) {
                m_queuedBulk += size;
                if (splitAfter) {
                    m_splitQueued +=
                        message.payload.size() - std::min(*splitAfter, message.payload.size());
                }
                m_bulkQueue.push_back(RecordWriter::Bulk{std::move(message), splitAfter});
            } else {
                m_sendQueue.emplace_back(RecordWriter::Outgoing{std::move(message), sendClass});
            }
            wake = m_writerIdle;
        }
    }
    if (!queued) {
        fail(TollivaneError::tooSlow());
    } else if (wake) {
        // After unlocking, so the writer does not wake into a held mutex.
        m_writerCv.notify_one();
    }
}

void Connection::dropBulk(BulkMatch matches)
{
    bool wake = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_state >= State::closing) {
            return;
        }
        dropBulkLocked(matches);
        if (m_passTaken) {
            m_passDrops.push_back(std::move(matches));
            // A writer paused for the window ends its pass now.
            wake = m_writerIdle;
        }
    }
    if (wake) {
        m_writerCv.notify_one();
    }
}

void Connection::dropBulkLocked(const BulkMatch& matches)
{
    std::erase_if(m_bulkQueue, [&](const RecordWriter::Bulk& entry) {
        if (!matches(entry.message)) {
            return false;
        }
        const std::int64_t size = RecordWriter::accounted(entry.message.payload);
        m_queuedBytes -= size;
        m_queuedBulk -= size;
        if (entry.splitAfter) {
            const std::size_t payload = entry.message.payload.size();
            const std::size_t split = payload - std::min(*entry.splitAfter, payload);
            m_splitQueued -= split - std::min(split, entry.sent);
        }
        return true;
    });
}

Bytes Connection::bulkBuffer(std::size_t size)
{
    Bytes buffer;
    {
        std::lock_guard lock(m_mutex);
        if (!m_spareBulk.empty()) {
            buffer = std::move(m_spareBulk.back());
            m_spareBulk.pop_back();
        }
    }
    // Bytes beyond the buffer's last size are cleared by the resize; a
    // stream of equal chunks never has any.
    buffer.resize(size);
    return buffer;
}

void Connection::enableSendEncryption(const SymmetricKey& key)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_state != State::open) {
            return;
        }
        if (!m_sendKeyQueued) {
            m_sendKeyQueued = true;
            m_sendQueue.emplace_back(RecordWriter::EncryptFromHere{key});
            m_writerCv.notify_one();
            return;
        }
    }
    fail(TollivaneError::protocolViolation("second key switch"));
}

void Connection::writerMain()
{
    // Only this thread writes passes: m_passWriter holds the sending cipher.
    std::unique_lock lock(m_mutex);
    while (true) {
        waitLocked(lock, m_writerCv, m_writerIdle, {}, [&] {
            return !m_sendQueue.empty() || !m_bulkQueue.empty() || m_state >= State::closing;
        });
        // Once closing, only the control messages queued before the close
        // go; the bulk queue is empty then.
        if (m_state == State::over || (m_state == State::closing && m_sendQueue.empty())) {
            break;
        }

        RecordWriter::Pass pass = RecordWriter::takePass(m_sendQueue, m_bulkQueue);
        m_passTaken = true;
        lock.unlock();

        std::optional<TollivaneError> error;
        PassWriter::BulkProgress progress;
        try {
            progress = m_passWriter.write(pass);
        } catch (const TollivaneError& e) {
            error = e;
        }
        m_passWriter.trim();
        if (error) {
            pass.control.clear();
            pass.bulk.clear();
            // Whenever it comes, before or after a close: nothing else would
            // shut the socket down and end the reader's drain.
            fail(*error);
            lock.lock();
            break;
        }
        lock.lock();
        settlePassLocked(pass, progress);
        handOverLocked();
        // Only waitForWriter and flushAndClose wait for a pass to end.
        const bool wakePass = m_passWaiters > 0;
        lock.unlock();
        if (wakePass) {
            m_passCv.notify_all();
        }
        // What was not kept is freed outside the lock.
        pass.control.clear();
        pass.bulk.clear();
        lock.lock();
    }
    const bool endStream = m_state == State::closing;
    lock.unlock();
    if (endStream) {
        // The peer reads the end right after the last whole record; the
        // closer waits for its answer.
        m_socket->shutdownWrite();
    }
    lock.lock();
    m_writerDone = true;
    notifyAllLocked();
    lock.unlock();
    releaseIfDone();
}

void Connection::settlePassLocked(RecordWriter::Pass& pass, PassWriter::BulkProgress progress)
{
    std::int64_t returned = 0;
    // Back to the front of the queue, last first, so in their order, the one
    // begun with what of it is written; once a close has dropped the queue,
    // these go with it.
    for (std::size_t i = pass.bulk.size(); i > progress.done; --i) {
        RecordWriter::Bulk& entry = pass.bulk[i - 1];
        if (m_state < State::closing) {
            entry.sent += i - 1 == progress.done ? progress.sent : 0;
            returned += RecordWriter::accounted(entry.message.payload);
            m_bulkQueue.push_front(std::move(entry));
        }
    }
    pass.bulk.resize(std::min(pass.bulk.size(), progress.done));
    m_passTaken = false;
    for (const BulkMatch& matches : m_passDrops) {
        dropBulkLocked(matches);
    }
    m_passDrops.clear();
    // The written bulk payloads go back to the sending side for reuse,
    // unless the connection closed meanwhile (the close emptied the pool).
    for (std::size_t i = 0; m_state < State::closing && i < pass.bulk.size(); ++i) {
        Bytes& payload = pass.bulk[i].message.payload;
        if (m_spareBulk.size() < kSpareBulkBuffers && payload.capacity() >= kSpareBulkMinimum) {
            m_spareBulk.push_back(std::move(payload));
        }
    }
    m_queuedBytes = std::max<std::int64_t>(0, m_queuedBytes - (pass.accounted - returned));
    m_queuedBulk = std::max<std::int64_t>(0, m_queuedBulk - (pass.bulkAccounted - returned));
}

void Connection::notifyAllLocked()
{
    m_writerCv.notify_all();
    m_readerCv.notify_all();
    m_receiveCv.notify_all();
    m_passCv.notify_all();
    m_closerCv.notify_all();
}

void Connection::handOverLocked()
{
    ++m_handovers;
    if (m_writerWaiters > 0) {
        // Every registered waiter sees the count move and leaves.
        m_writerWaiters = 0;
    } else {
        m_handedOver = true;
    }
}

void Connection::waitForWriter(double timeout, std::stop_token stop)
{
    std::unique_lock lock(m_mutex);
    if (m_handedOver || m_state >= State::closing || stop.stop_requested()) {
        m_handedOver = false;
        return;
    }
    const std::int64_t noted = m_handovers;
    ++m_writerWaiters;
    const double deadline = m_clock->now() + std::max(timeout, 0.0);
    ++m_passWaiters;
    m_clock->waitUntil(lock, m_passCv, deadline, stop, [&] { return m_handovers != noted; });
    --m_passWaiters;
    if (m_handovers == noted) {
        // Timed out or stopped: still registered, so take the ticket back.
        --m_writerWaiters;
    }
}

std::int64_t Connection::queuedByteCount() const
{
    std::lock_guard lock(m_mutex);
    return m_queuedBytes;
}

std::int64_t Connection::queuedBulkByteCount() const
{
    std::lock_guard lock(m_mutex);
    return m_queuedBulk;
}

Connection::SplitBytes Connection::splitBytes() const
{
    std::lock_guard lock(m_mutex);
    return {m_splitQueued, m_passWriter.splitWritten()};
}

double Connection::sendRate() const { return m_passWriter.sendRate(); }

void Connection::fixUnsentMark(std::optional<int> bytes) { m_passWriter.fixUnsentMark(bytes); }

void Connection::setFileWindow(bool on) { m_passWriter.setWindow(on); }

}  // namespace kit
