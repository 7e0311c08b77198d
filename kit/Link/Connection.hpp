#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

#include "kit/Crypto/RecordCipher.hpp"
#include "kit/Crypto/SymmetricKey.hpp"
#include "kit/Link/CloseLimits.hpp"
#include "kit/Link/PassWriter.hpp"
#include "kit/Link/ReceiveTimeout.hpp"
#include "kit/Link/RecordWriter.hpp"
#include "kit/Link/SendClass.hpp"
#include "kit/Net/IPAddr.hpp"
#include "kit/Util/Bytes.hpp"
#include "kit/Util/MonotonicClock.hpp"
#include "kit/Util/TollivaneError.hpp"
#include "kit/Wire/RawMessage.hpp"
#include "kit/Wire/WireMessage.hpp"

namespace kit {

class TCPSocket;

// The framed, sealed message connection over one connected TCP socket. Every
// message travels as one record: five header bytes (type, payload length) and
// the payload, sealed with AES-GCM once a direction's key has been switched
// on. Record 0 of each direction is always plain; from record 1 on, incoming
// records are opened with the receiving key.
//
// Two threads of its own do the socket work: a writer ("Tollivane writer")
// drains two send queues (control messages and key switches, then bulk file
// data) in passes, and a reader ("Tollivane reader") reads records, through a
// read-ahead of at most RecordReader::kReadAhead bytes, into an inbox that
// receive() hands out. Callers never touch the socket: send() only queues,
// receive() takes what the reader has read.
//
// Input never waits for file data longer than one short record: the control
// messages of a pass go first, and the writer writes its file data in
// records sized to the line, giving way between them to a control message
// that waits (PassWriter). The kernel holds only a little unsent data at a
// time (the socket's unsent mark), and the file data it holds unsent and in
// flight together stays near what the line needs for the rate the file gets,
// and a little room (BulkWindow), so file data waits in the bulk queue
// rather than in the kernel or in a router's queue on the line.
//
// Ownership: callers share the connection through shared_ptr; each thread
// keeps it alive until its loop has ended, so an open connection goes on
// working when its callers let go. The owner ends it with close() or
// flushAndClose() (after draining both queues). Nothing reopens a connection.
//
// Closing: close() never waits. The file data and the all-or-nothing
// messages (a copied text) queued and not begun are dropped (a transfer cut
// off by the close is abandoned anyway, and either would hold the input
// back); the record being written finishes while the peer keeps taking
// bytes, the other control messages queued (keys, pointer) follow in order,
// and the writer ends the stream (a half-close), so the last input of a
// session reaches the peer and the peer reads the end between two records.
// The reader meanwhile reads and throws away what comes until the peer ends
// its side: the system answers a socket closed while received bytes lie
// unread in it with a reset, which drops whatever it still had to send, the
// end included. A third thread ("Tollivane closer") keeps the close's limits
// (CloseLimits: the peer takes nothing for a few of its line's
// retransmission time-outs, or the close has taken 4.5 s, longer while an
// all-or-nothing message on its way goes out) and shuts the socket down when
// one passes, inside a record if need be, since nothing else ends a write
// into a peer that stopped reading. The descriptor is closed once the reader
// and the writer have ended. A program that exits waits for all that with
// awaitAllThreadsEnded(). A failure (below) drops everything queued and
// shuts the socket down at once, whenever it comes.
//
// Threads: every public member may be called from any thread; only
// waitForWriter, receive and flushAndClose block. One mutex guards all
// mutable state; no socket call, encoding or sealing happens while holding
// it. Each kind of waiter (the writer, the reader, receive(), those waiting
// for a writer pass or the threads' ends) sleeps on a condition variable of
// its own, so a change wakes only the thread it concerns. At most one thread
// may wait in receive() at a time.
//
// Errors: the first error that ends an open connection (a write or read
// failure, a record over its size limit, a record that fails to open, the
// queues passing 48 MiB) is kept and thrown by receive() once the inbox is
// empty. A close by the owner is no failure, nor is anything after it.
// Sending never throws.
class Connection : public std::enable_shared_from_this<Connection>
{
public:
    // Selects the size limit of incoming records after the sign-in: a host
    // reads from a viewer, a viewer from a host.
    enum class Role
    {
        viewer,
        host
    };

    // An entry of the control send queue: a message, or a key switch.
    using Pending = RecordWriter::Pending;

    // More than this many accounted bytes in the queues fails the connection
    // with tooSlow: the peer is not reading fast enough.
    static constexpr std::int64_t kMaxQueuedBytes = std::int64_t{48} * 1024 * 1024;
    // The reader stops reading while the inbox holds more messages or bytes.
    static constexpr std::size_t kMaxInboxMessages = 7;
    static constexpr std::int64_t kMaxInboxBytes = std::int64_t{8} * 1024 * 1024;
    // How long a program that quits waits, once, for the ends of all the
    // connections it has closed (awaitAllThreadsEnded): every one ends within
    // CloseLimits::kMostSeconds of its close unless a copied text is still
    // going out, which the quit then cuts; the rest is time for the threads
    // to go.
    static constexpr double kQuitSeconds = CloseLimits::kMostSeconds + 0.5;

    // Takes over a connected socket, reads both ends' addresses and starts the
    // two threads. `clock` times waitForWriter, close and flushAndClose;
    // `receiveTimeout` is the first receive time-out (setReceiveTimeout()),
    // in force from the reader's first read. Throws TollivaneError::io only
    // when the system cannot start a thread; the socket is then closed.
    static std::shared_ptr<Connection> start(
        std::shared_ptr<TCPSocket> socket, Role role,
        std::shared_ptr<MonotonicClock> clock = SystemClock::shared(), double receiveTimeout = 0);

    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    const std::shared_ptr<TCPSocket>& socket() const { return m_socket; }
    Role role() const { return m_role; }
    // The peer's address and port, and this end's address, as read when the
    // connection started; absent when the system could not tell.
    const std::optional<IPEndpoint>& remote() const { return m_remote; }
    const std::optional<IPAddr>& localAddress() const { return m_localAddress; }

    // Queues one control message, carried as `sendClass` says (a copied
    // text is all or nothing, a keep-alive ping asks for an answer). Never
    // blocks, never throws; dropped silently once sending is closed (closed
    // or flushing).
    void send(std::uint8_t type, Bytes payload, SendClass sendClass = SendClass::ordinary);
    template <WireMessage M>
    void send(const M& message, SendClass sendClass = SendClass::ordinary)
    {
        send(codeOf(M::kType), payloadOf(message), sendClass);
    }
    // The same on the bulk queue (file data), which the writer sends after
    // the control messages of each pass. With `splitAfter`, the writer sends
    // the message in records of its type sized to the line
    // (PassWriter::bulkRecordFor()), each with the payload's first
    // `splitAfter` bytes and the next piece of the rest: file data with its
    // id.
    void sendBulk(std::uint8_t type, Bytes payload,
                  std::optional<std::size_t> splitAfter = std::nullopt);
    template <WireMessage M>
    void sendBulk(const M& message)
    {
        sendBulk(codeOf(M::kType), payloadOf(message));
    }

    // Drops every bulk message queued that `matches` picks, and the unwritten
    // rest of one the writer has begun (its records written so far stay
    // whole: a split message goes a record at a time), so that a message the
    // caller queues next follows the last record already written of them:
    // a transfer's cancel goes out without waiting for the file data queued
    // ahead of it. A pass the writer is writing ends between two records for
    // it. Never blocks on the socket; `matches` is called with the
    // connection's lock held and must not call back into it. Their bytes
    // leave queuedByteCount(), and the split ones both counts of
    // splitBytes(), as if never queued.
    using BulkMatch = std::function<bool(const RawMessage&)>;
    void dropBulk(BulkMatch matches);

    // A payload buffer of `size` bytes for sendBulk(): one whose message the
    // writer has written, when there is one, so a steady stream of file data
    // neither allocates nor clears a buffer per message. Its bytes are left
    // as they were; the caller overwrites them all.
    Bytes bulkBuffer(std::size_t size);

    // Written bulk payloads kept for bulkBuffer(), and the smallest capacity
    // worth keeping.
    static constexpr std::size_t kSpareBulkBuffers = 6;
    static constexpr std::size_t kSpareBulkMinimum = std::size_t{64} * 1024;

    // Seals every message queued after this call with `key`; messages queued
    // before go out as before, even in the same writer pass. A direction is
    // keyed once: a second switch fails the connection with protocolViolation,
    // because it would restart the nonce count under a key already used.
    void enableSendEncryption(const SymmetricKey& key);
    // Lets the reader read record 1, which it opens with `key`, and every later
    // record. A second call fails the connection as above.
    void enableReceiveEncryption(const SymmetricKey& key);
    // The sign-in has finished: lets the reader read record 2 and later ones,
    // at the session's size limit.
    void beginSession();
    // A read that waits longer fails the connection with timeout. 0 = never.
    // The wait counts only time in which the peer could have answered
    // (ReceiveTimeout): from when the peer acknowledged the
    // first message asking for an answer (SendClass::asksAnswer) written
    // after its last bytes arrived, and until then not while the peer keeps
    // taking this side's bytes.
    void setReceiveTimeout(double seconds);

    // Blocks until the next message arrives and returns it, or returns nothing
    // once the reader has ended cleanly (end of stream between records, or a
    // close by this side) and every message read has been taken. Throws the
    // connection's failure after the inbox is empty. Stopping `stop` while
    // waiting throws cancelled and closes the connection.
    std::optional<RawMessage> receive(std::stop_token stop = {});
    // The same, and when no message has come by `deadline` on `clock`, closes
    // the connection (as close() without a reason) and returns nothing, as it
    // would for a peer that hung up.
    std::optional<RawMessage> receiveBefore(double deadline, MonotonicClock& clock,
                                            std::stop_token stop = {});

    // Blocks until the writer finishes its next pass, `timeout` seconds pass on
    // the clock, the connection closes or `stop` is requested; whichever comes
    // first. A pass that finished while nobody waited is used up by the next
    // call, which returns at once.
    void waitForWriter(double timeout, std::stop_token stop = {});

    // Accounted bytes (payload + 21 per message) in both queues, and in the
    // bulk queue alone, including the writer's pass in progress. After a
    // close by the owner, only the control messages left to write and that
    // pass count; after a failure, nothing.
    std::int64_t queuedByteCount() const;
    std::int64_t queuedBulkByteCount() const;

    // The rate at which the peer has lately taken what was written, in bytes
    // per second (PassWriter::sendRate()); 0 before it is known.
    double sendRate() const;
    // Fixes the socket's unsent mark, which then no longer follows the rate
    // (PassWriter::fixUnsentMark()); for benchmarks that compare them.
    void fixUnsentMark(std::optional<int> bytes);
    // Turns the file window off (false), so file data goes as the socket's
    // unsent mark alone lets it, or on again (PassWriter::setWindow()); for
    // benchmarks and tests that compare the window with nothing held back.
    void setFileWindow(bool on);

    // The bytes after the prefix of every bulk message queued with a split
    // (file data without its ids), counted since the start: queued, and
    // written to the socket. They are written in the order they were queued,
    // so a sender that notes `queued` before it queues its own knows how
    // much of them has gone once `written` passes that. Those dropped by a
    // close are never written.
    struct SplitBytes
    {
        std::uint64_t queued = 0;
        std::uint64_t written = 0;
    };
    SplitBytes splitBytes() const;

    bool isClosed() const;
    // True when the reader has ended or the connection is closed; otherwise
    // whether the socket reports the peer gone, without blocking.
    bool peerGone() const;
    // The first reason given to close() or flushAndClose().
    std::optional<std::string> closeReason() const;

    // Closes, and returns at once, never waiting for the socket: drops the
    // file data and the all-or-nothing messages queued and not begun, and
    // every message sent from now on, and wakes every waiter. The writer then
    // finishes the record being written, writes the other control messages
    // queued before the call, in order, and ends the stream, so the peer
    // reads its end between two records; the reader throws away what
    // arrives until the peer ends its side. The socket is shut down once
    // both have ended, or when a limit of CloseLimits passes: the peer has
    // taken nothing for a few of its line's retransmission time-outs (0.6 s
    // on a LAN), or 4.5 s passed since the first call (the
    // peer then gets the end inside a record, and what was not written is
    // lost); an all-or-nothing message begun before the close goes on while
    // the peer takes it, up to two minutes after the close, and what follows
    // it has 4.5 s after the peer acknowledged its end. Any number of calls
    // from any thread; the first reason is kept.
    void close(std::optional<std::string> reason = std::nullopt);
    // Stops taking new messages, lets the writer drain the queues for up to
    // 1.5 s, half-closes so the peer sees the end after the last record, waits
    // up to 1 s for the peer to end its side, then closes. Incoming records
    // are discarded meanwhile. Blocks the caller for at most about 2.5 s: not
    // for the main thread.
    void flushAndClose(std::optional<std::string> reason = std::nullopt);

    // Blocks until no thread of any connection in this process is running,
    // or `seconds` pass; returns whether none is. A closed connection's
    // threads end once its stream has ended (see close()), so a program that
    // quits closes all its connections and then waits here once, for
    // kQuitSeconds: their ends run together. A thread counts as ended
    // only once it has let go of its connection and of what OpenSSL keeps for
    // it, so a program that returns from main after this (a test program)
    // does not exit under a thread that is still ending. Connections that are
    // still open keep their threads running.
    static bool awaitAllThreadsEnded(double seconds);

private:
    struct PassKey
    {
    };

public:
    Connection(PassKey, std::shared_ptr<TCPSocket> socket, Role role,
               std::shared_ptr<MonotonicClock> clock);

private:
    // Where the connection is in its life. It only moves forward.
    enum class State : std::uint8_t
    {
        // Messages go both ways.
        open,
        // flushAndClose(): nothing new is queued, the queues drain, and
        // incoming records are thrown away.
        flushing,
        // close(): the record being written finishes, the control messages
        // queued follow, then the stream's end; what comes in is drained
        // until the peer's end.
        closing,
        // Failed, ended by the peer, or cut by the close's limits: nothing
        // more is written or read, the socket is shut down.
        over
    };

    // Queues a control message with its send class, or a bulk one with its
    // split (see sendBulk).
    void enqueue(RawMessage message, SendClass sendClass, bool bulk,
                 std::optional<std::size_t> splitAfter);
    // Records `error` as the failure when the connection is open or
    // flushing, and ends it: see cut().
    void fail(const TollivaneError& error);
    // Ends the connection at once (State::over): drops everything queued,
    // wakes every waiter and shuts the socket down. Any thread, without the
    // lock; only the first call does anything.
    void cut();
    // The state change of cut(); returns whether this call made it. Needs
    // m_mutex held.
    bool overLocked();
    void beginFlushing(std::optional<std::string> reason);
    // Counts a finished pass (or a close) for waitForWriter callers; the
    // caller wakes them. Needs m_mutex held.
    void handOverLocked();
    // Wakes every waiter of every kind (a close, the end of a thread). Needs
    // m_mutex held.
    void notifyAllLocked();
    // Waits on `cv` until `ready()`, with `blocked` set meanwhile. The hot
    // paths (queuing, delivering, taking a message, ending a pass) notify only
    // when the waiter they serve is asleep, and only after unlocking. Needs
    // m_mutex held.
    template <class Ready>
    void waitLocked(std::unique_lock<std::mutex>& lock, std::condition_variable_any& cv,
                    bool& blocked, std::stop_token stop, Ready ready);
    // The same for at most `seconds` of real time.
    template <class Ready>
    void waitLockedFor(std::unique_lock<std::mutex>& lock, std::condition_variable_any& cv,
                       bool& blocked, double seconds, Ready ready);
    // Settles a written pass under the lock: its bytes leave the counts, the
    // bulk messages it did not finish go back to the front of the bulk queue
    // (or are dropped once the connection is closing), drops asked for
    // meanwhile (dropBulk) take what they match of them, and written bulk
    // payloads are kept for bulkBuffer(). Writer thread only.
    void settlePassLocked(RecordWriter::Pass& pass, PassWriter::BulkProgress progress);
    // Takes the bulk messages `matches` picks out of the bulk queue and its
    // counts. Needs m_mutex held.
    void dropBulkLocked(const BulkMatch& matches);
    // Whether the pass being written ends its file data: a control message
    // waits, or a drop asks for its messages. Needs m_mutex held.
    bool passEndsLocked() const { return !m_sendQueue.empty() || !m_passDrops.empty(); }
    void releaseIfDone();
    // Whether the reader and the writer have both ended. Needs m_mutex held.
    bool endedLocked() const { return m_readerDone && m_writerDone; }

    // Starts one of the connection's threads, which holds it until `loop`
    // returns. Throws TollivaneError::io when the system cannot start it.
    static void startThread(const std::shared_ptr<Connection>& connection, const char* name,
                            void (Connection::*loop)());
    void writerMain();
    // Started by the owner's close: keeps its limits (CloseLimits) until the
    // reader and the writer have ended, and cuts the connection when one
    // passes.
    void closerMain();
    void readerMain();
    // After a close by the owner: reads and throws away what arrives until
    // the peer ends its side or the socket is shut down. Reader thread only.
    void drainToEnd();
    // receive() and receiveBefore(); no deadline when `clock` is null.
    std::optional<RawMessage> receiveUntil(MonotonicClock* clock, double deadline,
                                           std::stop_token stop);
    // Returns whether the reader may go on (false: end cleanly). Needs the
    // lock; waits in the record gates and under back-pressure.
    bool readerMayReadLocked(std::unique_lock<std::mutex>& lock, std::uint64_t record);
    void deliver(RawMessage message);
    void finishReading(std::optional<TollivaneError> error);

    const std::shared_ptr<TCPSocket> m_socket;
    const Role m_role;
    const std::shared_ptr<MonotonicClock> m_clock;
    std::optional<IPEndpoint> m_remote;
    std::optional<IPAddr> m_localAddress;
    // The reader's reads; the writer tells it of pings.
    ReceiveTimeout m_receiveTimeout;
    // The writer thread's, but for its counters, which any thread reads.
    PassWriter m_passWriter;

    mutable std::mutex m_mutex;
    // The writer waits for work; the reader in its record gates and under
    // back-pressure; receive() for a message; waitForWriter and
    // flushAndClose for a pass to end, the queues to drain or the reader to
    // end; the closer for both threads' ends.
    std::condition_variable_any m_writerCv;
    std::condition_variable_any m_readerCv;
    std::condition_variable_any m_receiveCv;
    std::condition_variable_any m_passCv;
    std::condition_variable_any m_closerCv;

    // Written under m_mutex; the writer reads it between records, and the
    // draining reader between reads, without the lock.
    std::atomic<State> m_state{State::open};
    // When the owner closed it, on m_clock: the close's limits count from it.
    std::optional<double> m_closedAt;            // Guarded by m_mutex.
    std::deque<Pending> m_sendQueue;             // Guarded by m_mutex.
    std::deque<RecordWriter::Bulk> m_bulkQueue;  // Guarded by m_mutex.
    std::vector<Bytes> m_spareBulk;              // Guarded by m_mutex.
    std::int64_t m_queuedBytes = 0;              // Guarded by m_mutex.
    std::int64_t m_queuedBulk = 0;               // Guarded by m_mutex.
    std::uint64_t m_splitQueued = 0;             // Guarded by m_mutex.
    bool m_sendKeyQueued = false;                // Guarded by m_mutex.
    std::optional<std::string> m_closeReason;    // Guarded by m_mutex.
    std::optional<TollivaneError> m_failure;     // Guarded by m_mutex.
    std::optional<SymmetricKey> m_receiveKey;    // Guarded by m_mutex.
    bool m_sessionStarted = false;               // Guarded by m_mutex.
    std::deque<RawMessage> m_inbox;              // Guarded by m_mutex.
    std::int64_t m_inboxBytes = 0;               // Guarded by m_mutex.
    bool m_receiving = false;                    // Guarded by m_mutex.
    bool m_receiverWaiting = false;              // Guarded by m_mutex.
    bool m_readerWaiting = false;                // Guarded by m_mutex.
    bool m_writerIdle = false;                   // Guarded by m_mutex.
    // The writer has taken a pass and not settled it yet; drops asked for
    // meanwhile wait for its settling to take what they match of it.
    bool m_passTaken = false;            // Guarded by m_mutex.
    std::vector<BulkMatch> m_passDrops;  // Guarded by m_mutex.
    int m_passWaiters = 0;               // Guarded by m_mutex.
    // Which of the connection's own two threads have ended.
    bool m_readerDone = false;  // Guarded by m_mutex.
    bool m_writerDone = false;  // Guarded by m_mutex.
    // Bytes the reader has read ahead of the record it waits to read.
    std::size_t m_readAhead = 0;       // Guarded by m_mutex.
    bool m_handedOver = false;         // Guarded by m_mutex.
    std::int64_t m_handovers = 0;      // Guarded by m_mutex.
    std::int64_t m_writerWaiters = 0;  // Guarded by m_mutex.
};

template <class Ready>
void Connection::waitLocked(std::unique_lock<std::mutex>& lock, std::condition_variable_any& cv,
                            bool& blocked, std::stop_token stop, Ready ready)
{
    blocked = true;
    cv.wait(lock, stop, ready);
    blocked = false;
}

template <class Ready>
void Connection::waitLockedFor(std::unique_lock<std::mutex>& lock, std::condition_variable_any& cv,
                               bool& blocked, double seconds, Ready ready)
{
    blocked = true;
    cv.wait_for(lock, std::chrono::duration<double>(seconds), ready);
    blocked = false;
}

}  // namespace kit
