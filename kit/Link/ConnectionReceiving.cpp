// The receiving half of Connection: the reader thread, its record gates and
// back-pressure, the inbox and receive().

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "kit/Crypto/FrameHeader.hpp"
#include "kit/Link/Connection.hpp"
#include "kit/Link/RecordReader.hpp"
#include "kit/Net/TCPSocket.hpp"
#include "kit/Wire/Proto.hpp"

namespace kit {
namespace {

constexpr std::int64_t kTagSize = static_cast<std::int64_t>(RecordCipher::kTagSize);
// What the reader reads at a time while it throws away what arrives after a
// close.
constexpr std::size_t kDrainChunk = std::size_t{64} * 1024;

// The largest payload length a record header may announce: the sign-in's two
// records are small; after it, a host accepts viewer-sized records and a
// viewer host-sized ones (frames).
std::uint32_t recordLimit(std::uint64_t record, Connection::Role role)
{
    if (record < 2) {
        return static_cast<std::uint32_t>(proto::kMaxHandshakeMessage);
    }
    return static_cast<std::uint32_t>(role == Connection::Role::host ? proto::kMaxClientMessage
                                                                     : proto::kMaxHostMessage);
}

}  // namespace

void Connection::enableReceiveEncryption(const SymmetricKey& key)
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_receiveKey) {
            m_receiveKey.emplace(key);
            m_readerCv.notify_all();
            return;
        }
    }
    fail(TollivaneError::protocolViolation("second key switch"));
}

void Connection::beginSession()
{
    std::lock_guard lock(m_mutex);
    m_sessionStarted = true;
    m_readerCv.notify_all();
}

void Connection::setReceiveTimeout(double seconds) { m_receiveTimeout.set(seconds); }

bool Connection::peerGone() const
{
    {
        std::lock_guard lock(m_mutex);
        if (m_readerDone || m_state >= State::closing) {
            return true;
        }
        // Bytes the reader has taken ahead count as unread, as in the socket.
        if (m_readAhead > 0) {
            return false;
        }
    }
    return m_socket->peerClosed();
}

bool Connection::readerMayReadLocked(std::unique_lock<std::mutex>& lock, std::uint64_t record)
{
    // Record 1 is sealed with a key the sign-in has yet to install; later
    // records may be session-sized and wait until the sign-in has finished.
    // Until then they stay unread, in the socket or the read-ahead.
    if (record == 1 || record == 2) {
        const auto open = [&] { return record == 1 ? m_receiveKey.has_value() : m_sessionStarted; };
        waitLocked(lock, m_readerCv, m_readerWaiting, {},
                   [&] { return open() || m_state != State::open; });
        if (!open() && m_state != State::flushing) {
            return false;
        }
    }
    waitLocked(lock, m_readerCv, m_readerWaiting, {}, [&] {
        return m_state != State::open ||
               (m_inbox.size() <= kMaxInboxMessages && m_inboxBytes < kMaxInboxBytes);
    });
    return m_state < State::closing;
}

void Connection::readerMain()
{
    // Only this thread reads the socket and touches the receiving cipher.
    std::optional<RecordCipher> cipher;
    std::optional<TollivaneError> error;
    RecordReader reader([this](std::span<std::uint8_t> first, std::span<std::uint8_t> second) {
        return m_receiveTimeout.receiveSome(first, second);
    });
    std::uint64_t record = 0;
    bool closedByOwner = false;
    try {
        while (true) {
            bool draining = false;
            {
                std::unique_lock lock(m_mutex);
                m_readAhead = reader.buffered();
                if (!readerMayReadLocked(lock, record)) {
                    closedByOwner = m_state == State::closing;
                    break;
                }
                // A key stored after record 1 never replaces the cipher.
                if (record == 1 && m_receiveKey && !cipher) {
                    cipher.emplace(*m_receiveKey);
                }
            }

            const FrameHeader::Bytes header = reader.header();
            const std::uint8_t type = header[0];
            const std::uint32_t length = static_cast<std::uint32_t>(header[1]) |
                                         static_cast<std::uint32_t>(header[2]) << 8 |
                                         static_cast<std::uint32_t>(header[3]) << 16 |
                                         static_cast<std::uint32_t>(header[4]) << 24;
            // Checked before anything is allocated for the body; a length with
            // its top bit set is above every limit.
            if ((length & 0x80000000U) != 0 || length > recordLimit(record, m_role)) {
                throw TollivaneError::protocolViolation("message too large");
            }

            draining = m_state == State::flushing;
            const std::int64_t sealedExtra = record == 0 ? 0 : kTagSize;
            if (draining) {
                reader.skip(static_cast<std::int64_t>(length) + sealedExtra);
                ++record;
                continue;
            }
            const std::size_t tag = cipher ? RecordCipher::kTagSize : 0;
            Bytes body = reader.body(length + tag);
            if (cipher) {
                cipher->openInto(header, body, std::span<std::uint8_t>(body).first(length));
                body.resize(length);
            }
            ++record;
            deliver(RawMessage{type, std::move(body)});
        }
    } catch (const TollivaneError& e) {
        // An end of stream between two records is a clean end.
        if (!(e.kind() == TollivaneError::Kind::closed && !e.hasReason())) {
            error = e;
        }
    }
    if (closedByOwner) {
        drainToEnd();
    }
    finishReading(std::move(error));
}

void Connection::drainToEnd()
{
    Bytes sink(kDrainChunk);
    try {
        while (m_state != State::over && m_receiveTimeout.receiveSome(sink, {}) > 0) {
        }
    } catch (const TollivaneError&) {
        // A reset or a time-out ends the drain as the peer's end would.
    }
}

void Connection::deliver(RawMessage message)
{
    bool wake = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_state == State::flushing) {
            return;
        }
        m_inboxBytes += static_cast<std::int64_t>(message.payload.size());
        m_inbox.push_back(std::move(message));
        // Only a sleeping receive() needs waking; the writer does not care.
        wake = m_receiverWaiting;
    }
    if (wake) {
        m_receiveCv.notify_all();
    }
}

void Connection::finishReading(std::optional<TollivaneError> error)
{
    bool cutNow = false;
    {
        std::lock_guard lock(m_mutex);
        if (error && !m_failure && m_state < State::closing) {
            m_failure = std::move(error);
        }
        m_readerDone = true;
        // The peer ended its side or the link failed: what is still queued is
        // dropped, in the same step, so nobody sees the reader gone and the
        // connection still open. After the owner's close the writer still
        // finishes; its closer keeps the limits.
        cutNow = m_state != State::closing && overLocked();
        notifyAllLocked();
    }
    if (cutNow) {
        m_socket->shutdown();
    }
    releaseIfDone();
}

std::optional<RawMessage> Connection::receive(std::stop_token stop)
{
    return receiveUntil(nullptr, 0, std::move(stop));
}

std::optional<RawMessage> Connection::receiveBefore(double deadline, MonotonicClock& clock,
                                                    std::stop_token stop)
{
    return receiveUntil(&clock, deadline, std::move(stop));
}

std::optional<RawMessage> Connection::receiveUntil(MonotonicClock* clock, double deadline,
                                                   std::stop_token stop)
{
    std::unique_lock lock(m_mutex);
    if (m_receiving) {
        std::fputs("Connection::receive called from two threads at once\n", stderr);
        std::abort();
    }
    m_receiving = true;
    std::optional<RawMessage> message;
    std::optional<TollivaneError> failure;
    bool cancelled = false;
    bool expired = false;
    bool wakeReader = false;
    const auto ready = [&] {
        return !m_inbox.empty() || m_readerDone || m_state >= State::closing;
    };
    while (true) {
        if (!m_inbox.empty()) {
            message = std::move(m_inbox.front());
            m_inbox.pop_front();
            m_inboxBytes -= static_cast<std::int64_t>(message->payload.size());
            // The reader may be held back by a full inbox.
            wakeReader = m_readerWaiting;
            break;
        }
        if (stop.stop_requested()) {
            cancelled = true;
            break;
        }
        if (m_readerDone || m_state >= State::closing) {
            failure = m_failure;
            break;
        }
        if (clock == nullptr) {
            waitLocked(lock, m_receiveCv, m_receiverWaiting, stop, ready);
            continue;
        }
        if (!(clock->now() < deadline)) {
            expired = true;
            break;
        }
        m_receiverWaiting = true;
        clock->waitUntil(lock, m_receiveCv, deadline, stop, ready);
        m_receiverWaiting = false;
    }
    m_receiving = false;
    lock.unlock();
    if (wakeReader) {
        m_readerCv.notify_all();
    }

    if (expired) {
        close();
        return std::nullopt;
    }
    if (cancelled) {
        close("Cancelled");
        throw TollivaneError::cancelled();
    }
    if (failure) {
        throw *failure;
    }
    return message;
}

}  // namespace kit
