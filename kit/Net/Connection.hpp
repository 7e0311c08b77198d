#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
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
#include "kit/Net/IPAddr.hpp"
#include "kit/Net/RecordWriter.hpp"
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
// data) in passes of one write each, and a reader ("Tollivane reader") reads
// records, through a read-ahead of at most RecordReader::kReadAhead bytes,
// into an inbox that receive() hands out. Callers never touch the
// socket: send() only queues, receive() takes what the reader has read.
// The socket takes only a little unsent data at a time (TCPSocket's unsent
// mark), so file data waits in the bulk queue rather than in the kernel, and
// a control message queued during a transfer goes out right after the bulk
// message being written.
//
// Ownership: callers share the connection through shared_ptr; each thread
// keeps it alive until its loop has ended, so an open connection goes on
// working when its callers let go. The owner ends it with close() or
// flushAndClose() (after draining both queues). close() never waits, and
// the control messages it finds queued (keys, pointer, clipboard) still go
// after the record being written, so the last input of a session reaches
// the peer; the file data queued is dropped, since a transfer cut off by
// the close is abandoned anyway, and a bulk pass would hold the input back.
// Either way a peer that keeps reading finds the end of the stream between
// two records, so it can tell a close from a broken link (one that stopped
// reading until the deadline ran out can find it inside a record). A
// failure (below) drops everything queued and cuts the stream at once.
//
// The end of the stream must reach the peer before the descriptor goes: the
// system answers a socket closed while received bytes lie unread in it with
// a reset, which drops whatever it still had to send, the end included. So
// after a close the writer writes what the close left it and ends the
// stream (a half-close), the reader reads on and throws away what comes
// until the peer ends its side, and only then, or at the close's deadline,
// is the socket shut down and the descriptor closed, once both threads have
// ended. A close that leaves the writer something to write (a pass it is
// inside, one write of one or more records, or control messages waiting)
// starts a third thread ("Tollivane closer") that keeps the deadline, since
// only a shutdown ends a write into a peer that stopped reading; otherwise
// the writer ends the stream at once and keeps the deadline itself. A
// program that exits waits for all that with awaitAllThreadsEnded().
// Nothing reopens a connection.
//
// Threads: every public member may be called from any thread; only
// waitForWriter, receive and flushAndClose block. One mutex
// guards all mutable state; no socket call, encoding or sealing happens while
// holding it. Each kind of waiter (the writer, the reader, receive(), those
// waiting for a writer pass) sleeps on a condition variable of its own, so a
// change wakes only the thread it concerns. At most one thread may wait in
// receive() at a time.
//
// Errors: the first error that ends an open connection (a write or read
// failure, a record over its size limit, a record that fails to open, the
// queues passing 48 MiB) is kept and thrown by receive() once the inbox is
// empty. A close by the owner is no failure. Sending never throws.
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
    // How long a close lets the writer finish the record being written and
    // the control messages queued, and the peer end its side, before the
    // socket is shut down, inside a record if need be.
    // The kernel takes a record only as fast as the peer takes the bytes
    // before it (TCPSocket's unsent mark), so a bulk record, a 256 KiB file
    // chunk, needs 0.26 s at 8 Mbit/s, the slowest link
    // bench/interactivity_bench shapes; 0.5 s lets it finish down to about
    // 4 Mbit/s. A peer slower than that counts as stalled: the stream's end
    // waits no longer for it. Control records can be far larger (a copied
    // text of a million UTF-16 code units is a clipboard record of up to
    // 3 MB, and a peer's limits allow 4 MiB from a viewer, 64 MiB from a
    // host), and no deadline short enough for a quit lets those finish on a
    // slow link: a close during one, or with one queued, ends the stream
    // inside it, and the peer takes that as a broken link.
    static constexpr double kCloseSeconds = 0.5;
    // How long a program that quits waits, once, for the ends of all the
    // connections it has closed (awaitAllThreadsEnded): every one ends by its
    // own deadline, kCloseSeconds after its close, and the rest is time for
    // the threads to go.
    static constexpr double kQuitSeconds = kCloseSeconds + 0.5;

    // Takes over a connected socket, reads both ends' addresses and starts the
    // two threads. `clock` times waitForWriter, close and flushAndClose. Throws
    // TollivaneError::io only when the system cannot start a thread; the
    // socket is then closed.
    static std::shared_ptr<Connection> start(
        std::shared_ptr<TCPSocket> socket, Role role,
        std::shared_ptr<MonotonicClock> clock = SystemClock::shared());

    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    const std::shared_ptr<TCPSocket>& socket() const { return m_socket; }
    Role role() const { return m_role; }
    // The peer's address and port, and this end's address, as read when the
    // connection started; absent when the system could not tell.
    const std::optional<IPEndpoint>& remote() const { return m_remote; }
    const std::optional<IPAddr>& localAddress() const { return m_localAddress; }

    // Queues one control message. Never blocks, never throws; dropped
    // silently once sending is closed (closed or draining).
    void send(std::uint8_t type, Bytes payload);
    template <WireMessage M>
    void send(const M& message)
    {
        send(codeOf(M::kType), payloadOf(message));
    }
    // The same on the bulk queue (file data), which the writer sends after
    // the control messages of each pass.
    void sendBulk(std::uint8_t type, Bytes payload);
    template <WireMessage M>
    void sendBulk(const M& message)
    {
        sendBulk(codeOf(M::kType), payloadOf(message));
    }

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

    bool isClosed() const;
    // True when the reader has ended or the connection is closed; otherwise
    // whether the socket reports the peer gone, without blocking.
    bool peerGone() const;
    // The first reason given to close() or flushAndClose().
    std::optional<std::string> closeReason() const;

    // Closes, and returns at once, never waiting for the socket: drops the
    // file data queued and every message sent from now on, and wakes every
    // waiter. The writer then finishes the record being written, writes the
    // control messages queued before the call, in order, begins no file
    // data, and ends the stream, so the peer reads its end between two
    // records; the reader throws away what arrives until the peer ends its
    // side. The socket is shut down then, or kCloseSeconds after the first
    // call, whichever comes first (a peer that stopped reading gets the end
    // inside a record then, and what was not written by then is lost). Any
    // number of calls from any thread; the first reason is kept.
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
    void enqueue(std::uint8_t type, Bytes payload, bool bulk);
    void fail(const TollivaneError& error);
    void beginDraining(std::optional<std::string> reason);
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
    // The state change of a close; returns whether this call closed it.
    // Queued file data is dropped. The owner's close (`keepControl`) leaves
    // the control messages to the writer, which ends the stream after them;
    // a failure drops them too, and its caller shuts the socket down after
    // unlocking. Needs m_mutex held.
    bool closeLocked(std::optional<std::string> reason, bool keepControl);
    // Encodes and writes one pass: its control records, then its file data,
    // of which a close lets the record being written finish and begins no
    // other. Writer thread only.
    void writePass(RecordWriter& writer, const RecordWriter::Pass& pass);
    // Writes encoded records, each with a send of its own, the kernel told
    // that more follow all but the last (and that one too when `more`).
    // Once a close's deadline has passed, or after a failure, the record
    // being written is finished and no other begun. Writer thread only.
    void writeRecords(std::span<const std::uint8_t> bytes, std::span<const std::size_t> ends,
                      bool more);
    void releaseIfDone();

    // Starts one of the connection's threads, which holds it until `loop`
    // returns. Throws TollivaneError::io when the system cannot start it.
    static void startThread(const std::shared_ptr<Connection>& connection, const char* name,
                            void (Connection::*loop)());
    void writerMain();
    // After a close by the owner: half-closes once the writer has written
    // what the close left it, and waits for the reader to find the peer's
    // end, until the close's deadline. Writer thread only, with `lock` held.
    void endStreamLocked(std::unique_lock<std::mutex>& lock);
    // Started by a close that leaves the writer something to write (the
    // record it is in, control messages queued): shuts the socket down when
    // the writer has not written it by the close's deadline, since nothing
    // but that ends a write into a peer that stopped reading.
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

    mutable std::mutex m_mutex;
    // The writer waits for work; the reader in its record gates and under
    // back-pressure; receive() for a message; waitForWriter, close and
    // flushAndClose for a pass to end, the queues to drain or the reader to
    // end.
    std::condition_variable_any m_writerCv;
    std::condition_variable_any m_readerCv;
    std::condition_variable_any m_receiveCv;
    std::condition_variable_any m_passCv;

    std::deque<Pending> m_sendQueue;           // Guarded by m_mutex.
    std::deque<RawMessage> m_bulkQueue;        // Guarded by m_mutex.
    std::vector<Bytes> m_spareBulk;            // Guarded by m_mutex.
    std::int64_t m_queuedBytes = 0;            // Guarded by m_mutex.
    std::int64_t m_queuedBulk = 0;             // Guarded by m_mutex.
    bool m_sendClosed = false;                 // Guarded by m_mutex.
    bool m_closed = false;                     // Guarded by m_mutex.
    bool m_draining = false;                   // Guarded by m_mutex.
    bool m_sendKeyQueued = false;              // Guarded by m_mutex.
    std::optional<std::string> m_closeReason;  // Guarded by m_mutex.
    std::optional<TollivaneError> m_failure;   // Guarded by m_mutex.
    std::optional<SymmetricKey> m_receiveKey;  // Guarded by m_mutex.
    bool m_sessionStarted = false;             // Guarded by m_mutex.
    std::deque<RawMessage> m_inbox;            // Guarded by m_mutex.
    std::int64_t m_inboxBytes = 0;             // Guarded by m_mutex.
    bool m_receiving = false;                  // Guarded by m_mutex.
    bool m_receiverWaiting = false;            // Guarded by m_mutex.
    bool m_readerWaiting = false;              // Guarded by m_mutex.
    bool m_writerIdle = false;                 // Guarded by m_mutex.
    // The writer is handing a pass to the socket.
    bool m_writing = false;  // Guarded by m_mutex.
    // Set with m_closed: no more file data is sealed and written. The writer
    // looks at it between records without the lock.
    std::atomic<bool> m_stopBulk{false};
    // Set by a failure, or when a close's deadline passes: no record is
    // begun, and no pass taken.
    std::atomic<bool> m_stopWriting{false};
    // Set when the socket is shut down after a close; the reader, draining,
    // looks at it between reads without the lock.
    std::atomic<bool> m_stopDraining{false};
    // When a close by the owner stops waiting for the record being written.
    std::optional<double> m_closeBy;  // Guarded by m_mutex.
    int m_passWaiters = 0;            // Guarded by m_mutex.
    bool m_readerDone = false;        // Guarded by m_mutex.
    // Bytes the reader has read ahead of the record it waits to read.
    std::size_t m_readAhead = 0;       // Guarded by m_mutex.
    bool m_writerDone = false;         // Guarded by m_mutex.
    bool m_handedOver = false;         // Guarded by m_mutex.
    std::int64_t m_handovers = 0;      // Guarded by m_mutex.
    std::int64_t m_writerWaiters = 0;  // Guarded by m_mutex.
};

}  // namespace kit
