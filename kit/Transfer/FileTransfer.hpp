#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <unordered_set>
#include <vector>

#include "kit/Messages/FileStart.hpp"
#include "kit/Transfer/FolderDescriptor.hpp"
#include "kit/Transfer/Incoming.hpp"
#include "kit/Transfer/MadeFolder.hpp"
#include "kit/Transfer/OutgoingFile.hpp"
#include "kit/Transfer/TransferItem.hpp"
#include "kit/Transfer/TransferNames.hpp"
#include "kit/Transfer/TransferStatus.hpp"
#include "kit/Util/Bytes.hpp"
#include "kit/Util/MonotonicClock.hpp"
#include "kit/Util/SerialQueue.hpp"
#include "kit/Util/WaitGroup.hpp"
#include "kit/Wire/RawMessage.hpp"
#include "kit/Wire/WireMessage.hpp"

namespace kit {

class Connection;

// The file-transfer engine of one connection. It takes every file message
// that arrives through handle() and sends its own through the functions it
// was given (it never touches the connection itself). Incoming files are
// admitted one by one (the refusal function decides per batch), written as
// locked part files inside one receive folder, flushed to stable storage and
// renamed to free final names without ever replacing a file; their progress
// and outcome go to one status handler. Answers to this side's offers
// (accept, done, cancel) are set on the OutgoingFile registered for the id.
//
// Outgoing files go one batch at a time, on a thread of the batch's own:
// each file is offered (FileStart) and waits for the peer's accept, is
// streamed in chunks while at most about 1 MiB waits in the bulk queue, and
// ended; the peer's FileDone confirms it. Offers run up to four files ahead
// of the file being streamed, and at most four ended files wait for their
// confirmation. Every message of a batch goes through the bulk queue, so it
// keeps its order with the data. A batch ends with exactly one report, sent
// or failed; a failure first cancels, towards the peer, every offered file
// the peer has neither confirmed nor cancelled itself.
//
// Threads: handle() runs on the session's receive thread, which also writes
// received data. Opening incoming files runs on the "open" queue, completing
// them and removing empty folders on the "finish" queue, and each flush on a
// thread of its own; descriptors are closed on one shared queue. Every member
// may be called from any thread. One mutex guards the tables; it is never
// held while calling out (handler, send functions, file system). Incoming
// reports pass one at a time through reportIncoming(), which holds its own
// mutex while calling the handler, so a handler must not report itself.
//
// Never throws out of handle(): every failure becomes a FileCancel to the
// peer and/or a failed status. Owned through shared_ptr: queued work holds it.
class FileTransfer : public std::enable_shared_from_this<FileTransfer>
{
public:
    // The connection as the engine sees it.
    struct Link
    {
        // Queues one control message.
        std::function<void(RawMessage)> send;
        // Queues one bulk message (file data); empty: through `send`.
        std::function<void(RawMessage)> sendBulk;
        // Bytes of bulk messages still waiting to be written.
        std::function<std::int64_t()> queuedBytes;
        // True once the link is closed.
        std::function<bool()> isClosed;
        // Waits up to the given seconds for the writer to make progress;
        // empty: a 0.002 s sleep on the engine's clock.
        std::function<void(double, std::stop_token)> waitForWriter;
        // A payload buffer of the given size for sendBulk, its bytes to be
        // overwritten (Connection::bulkBuffer); empty: a new one.
        std::function<Bytes(std::size_t)> bulkBuffer;
        // File data (the chunks without their ids) queued and written to the
        // socket so far, counted from the link's start, written in the order
        // queued (Connection::splitBytes); empty: data counts as sent once
        // queued.
        struct DataCount
        {
            std::uint64_t queued = 0;
            std::uint64_t written = 0;
        };
        std::function<DataCount()> dataCount;
        // Drops the file data and file ends of these files that are queued
        // and not yet written (Connection::dropBulk), so that their cancel,
        // queued next, goes at once; the data count leaves them out.
        // Empty: nothing is dropped.
        std::function<void(std::vector<std::uint32_t>)> dropQueued;
    };

    // The link over a session's connection. It keeps the connection alive.
    static Link linkTo(const std::shared_ptr<Connection>& connection);

    // Asked once per incoming file with its batch: nothing accepts, a text
    // refuses.
    using Refusal = std::function<std::optional<std::string>(std::uint32_t batch)>;
    // Free bytes on the volume of a folder, given the bytes needed.
    using FreeSpace =
        std::function<std::optional<std::int64_t>(const std::filesystem::path&, std::int64_t)>;
    using StatusHandler = std::function<void(const TransferStatus&)>;

    struct Options
    {
        Refusal refusal;  // empty: accept every batch
        std::shared_ptr<MonotonicClock> clock = SystemClock::shared();
        FreeSpace freeSpace;  // empty: kit::freeSpace
    };

    static std::shared_ptr<FileTransfer> create(Link link, std::filesystem::path receiveFolder,
                                                Options options);
    static std::shared_ptr<FileTransfer> create(Link link, std::filesystem::path receiveFolder);
    ~FileTransfer();
    FileTransfer(const FileTransfer&) = delete;
    FileTransfer& operator=(const FileTransfer&) = delete;

    const std::filesystem::path& receiveFolder() const { return m_receiveFolder; }

    // Called with every status, on the thread that produced it.
    void setOnStatus(StatusHandler handler);
    StatusHandler onStatus() const;
    // Replaces how received files, and then their folders once they have
    // their final names, are forced to stable storage (fsync; an empty
    // handler restores it). With fsync, the disk is also asked to start
    // writing each received span as it is written.
    void setSyncHandler(Incoming::Sync sync);

    // Takes one received message of the file types. A FileCancel for id 0 is
    // the host's answer to a file request and stays with the session.
    void handle(const RawMessage& message);

    std::shared_ptr<OutgoingFile> outgoingFile(std::uint32_t id) const;
    // Registers a new file offer under the next id (never 0) and returns the
    // id. For the sending side.
    std::uint32_t registerOutgoing(const std::shared_ptr<OutgoingFile>& file);
    // Forgets offers; absent ids are ignored. For the sending side.
    void unregisterOutgoing(const std::vector<std::uint32_t>& ids);

    // Ends the transfer when the connection ends: every waiting offer is
    // answered "The connection was closed.", every incoming file discarded,
    // and the folders made for them removed while empty. Nothing is sent and
    // nothing reported. Only the first call does anything.
    void close();
    bool isClosed() const;
    // Whether a batch is being sent now (the status line lets a message
    // cover its progress only for a while). Already false when the batch's
    // final report is made.
    bool isSending() const;

    // Lists the files of a batch on the batch's thread, so that listing a
    // large folder never blocks the caller; returns nothing once `stop` is
    // requested.
    using Lister = std::function<std::vector<TransferItem>(std::stop_token stop)>;
    // Starts sending the batch that `list` gives. False, and nothing done,
    // while a batch is being sent or once the transfer is closed. Throws
    // TollivaneError::io when the system cannot start a thread.
    bool startSending(Lister list);
    // Sends the files and folders the user chose (TransferNames::items).
    bool send(std::vector<std::filesystem::path> selection);
    // Sends the given files as one batch.
    bool sendBatch(std::vector<TransferItem> items);
    // The user's cancel of the batch being sent, if any: the peer is told
    // "The sender cancelled the transfer." and the report is
    // "Transfer cancelled.".
    void cancelOutgoing();

    // Waits up to `timeout` seconds until every removal of empty folders
    // scheduled so far (after a failed batch or a close) has run; true when
    // none is left. A failed status is never reported before its removal is
    // scheduled.
    bool waitForCleanUps(double timeout, MonotonicClock& clock = *SystemClock::shared());

    // The one gate of the receiving side's reports: after a failed status of
    // a batch, nothing more of that batch is reported but further failures;
    // progress passes at most every 0.25 s unless `always`; any other status
    // passes at once and lets the next progress through at once.
    void reportIncoming(const TransferStatus& status, std::uint32_t batch, bool always);

    // Hands a status to the handler: progress at most every 0.25 s unless
    // `always`; any other status at once, letting the next progress through
    // at once.
    void report(const TransferStatus& status, bool always);

    // The text shown for an error.
    static std::string message(const std::exception& error);
    static std::string message(const std::exception_ptr& error);

    // Waits for every part-file removal left to a flush (Incoming::discards);
    // the application waits for them when quitting (10 s).
    static bool waitForDiscards(double timeout, MonotonicClock& clock = *SystemClock::shared());
    // Serialises, across all transfers, making folders and part files and
    // removing empty folders. Taken before any transfer's own mutex.
    static std::mutex& foldersMutex();
    // A random first id for offers: 1 to 2^30 - 1.
    static std::uint32_t randomFirstId();

    static constexpr double kProgressInterval = 0.25;
    // Files open or being opened at once, and in the pipeline with those
    // completing.
    static constexpr std::size_t kMaxOpenFiles = 4;
    static constexpr std::size_t kMaxPipelineFiles = 16;
    // Room kept free on the receiving volume besides the announced size and
    // the bytes still expected for files being received.
    static constexpr std::int64_t kSpaceReserve = std::int64_t{64} * 1024 * 1024;
    // How many bytes of the peer's FileCancel reason are shown at most.
    static constexpr std::size_t kMaxReasonLength = 300;

    // Sending: how long an offer waits for its accept; how many bytes may
    // wait in the bulk queue before the next chunk, and how long one wait for
    // the writer lasts before the queue is looked at again; how many files
    // are offered beyond the one being streamed, and how many ended files may
    // wait for their confirmation.
    static constexpr double kAcceptWait = 15;
    static constexpr std::int64_t kBulkRoom = std::int64_t{1024} * 1024;
    static constexpr double kRoomRecheck = 0.1;
    static constexpr int kOffersAhead = 3;
    static constexpr int kMaxUnconfirmed = 4;
    // The wait for a file's confirmation: kConfirmBase seconds, plus one
    // second per kConfirmRate bytes sent and not yet confirmed (the file's
    // and those ended after it), up to kConfirmMaxExtra seconds more.
    static constexpr double kConfirmBase = 120;
    static constexpr std::int64_t kConfirmRate = std::int64_t{5} * 1024 * 1024;
    static constexpr std::int64_t kConfirmMaxExtra = 3480;
    static double confirmWait(std::int64_t unconfirmedBytes);
    // The index written in the FileStart of file `index` of a batch of
    // `files` files: the count is capped at 65535, the last file always
    // carries count - 1 and the others stay below it.
    static std::uint16_t offerIndex(std::size_t index, std::size_t files);

private:
    FileTransfer(Link link, std::filesystem::path receiveFolder, Options options);

    template <WireMessage M>
    void sendMessage(const M& message) const
    {
        m_link.send(RawMessage::of(message));
    }
    bool linkClosed() const;

    // The sending side; SendRun is one batch's record, owned by its thread.
    struct SendRun;
    TransferStatus runBatch(const std::vector<TransferItem>& items, const std::stop_token& stop);
    void offer(SendRun& run, std::size_t index);
    void stream(SendRun& run, std::size_t index, const std::stop_token& stop);
    void waitForRoom(SendRun& run, const std::stop_token& stop);
    // Reports how much of the batch has gone: the file data written to the
    // socket, not the data queued, which runs about kBulkRoom ahead of the
    // line (40 s of a 200 kbit/s line). Called as the batch queues data and
    // while it waits, so that a stalled line shows its rate falling.
    // Returns whether data of the batch is still unwritten.
    bool reportSent(SendRun& run);
    // Goes on after a plain yes; throws the answer's text, the time-out's
    // text (`timedOut`, or the lost connection's once the link is closed) or
    // the cancellation.
    void settle(const Answer::Wait& wait, const std::function<std::string()>& timedOut) const;
    void confirm(SendRun& run, std::size_t index, const std::stop_token& stop);
    void cancelStarted(const SendRun& run, const std::string& reason);
    void forget(const SendRun& run);
    template <WireMessage M>
    void sendBulkMessage(const M& message) const
    {
        m_link.sendBulk(RawMessage::of(message));
    }

    // The receiving side's steps, entered from handle() on the receive thread.
    void admit(const Bytes& payload);
    void receiveData(std::uint32_t id, ByteView bytes);
    void endFile(std::uint32_t id);
    void peerCancel(const Bytes& payload);
    // Refuses a file: FileCancel to the peer when the link is open, and a
    // failed status for its batch.
    void refuse(std::uint32_t id, std::uint32_t batch, const std::string& text);

    // The steps on the queues: opening an admitted file (open queue) and
    // completing one whose end arrived (finish queue).
    void open(const FileStart& start, std::vector<std::string> parts);
    void complete(const std::shared_ptr<Incoming>& file);
    // Called under the folders mutex: the folders of `parts` made and the
    // part file created and locked. Returns the file, not yet in any table.
    std::shared_ptr<Incoming> makePartFile(const FileStart& start, std::vector<std::string> parts);
    // The local name of a top-level component for the current batch; a
    // folder is made at once, so that no other transfer can take its name.
    std::string topLevelName(const FolderDescriptor& root, const std::string& first, bool isFile,
                             std::uint32_t batch);
    void recordMadeFolder(std::uint32_t batch, const std::string& name);
    // An admitted file that could not be opened: the sender gets `remote`,
    // the status `local`. Nothing when it was cancelled meanwhile.
    void refuseOpen(std::uint32_t id, std::uint32_t batch, const std::string& remote,
                    const std::string& local);
    // Ends an open file with `remote` for the sender and `local` for the
    // status (this computer's own failure is not the other computer's);
    // nothing when it was ended already.
    void failFile(const std::shared_ptr<Incoming>& file, const std::string& remote,
                  const std::string& local);
    // The receive folder as a plain absolute path, without a trailing "/".
    std::string rootPath() const;

    // Schedules removing the empty folders made for `batch` (all batches when
    // none), after every open and completion queued before and every pending
    // part-file removal.
    void removeFolders(std::optional<std::uint32_t> batch);
    void removeEmptyFolders(std::optional<std::uint32_t> batch);

    const std::filesystem::path m_receiveFolder;
    const Link m_link;
    const Refusal m_refusal;
    const std::shared_ptr<MonotonicClock> m_clock;
    const FreeSpace m_freeSpaceIn;
    SerialQueue m_openQueue;
    SerialQueue m_finishQueue;
    // Removals of empty folders scheduled and not yet run.
    WaitGroup m_cleanUps;

    // The top-level names of the current incoming batch and the local names
    // chosen for them. Touched only on the open queue.
    std::map<std::string, std::string> m_topNames;
    std::uint32_t m_topBatch = 0;
    // The numbers given to clashing names; thread-safe itself.
    TransferNames::Numbers m_numbers;

    // Serialises incoming reports; taken before m_mutex.
    std::mutex m_reporting;
    std::optional<std::uint32_t> m_failedBatch;  // Guarded by m_reporting.

    mutable std::mutex m_mutex;
    StatusHandler m_statusHandler;  // Guarded by m_mutex.
    // Forces a received file to stable storage; each file takes a copy when
    // it is opened. Guarded by m_mutex.
    Incoming::Sync m_syncHandler;
    // Whether received files are written back ahead of their flush (with
    // fsync only). Guarded by m_mutex.
    bool m_writeBack = true;
    bool m_closed = false;  // Guarded by m_mutex.
    // Files being received, admitted and not yet opened (id to batch), and
    // completing; folders made while receiving, by batch. Guarded by m_mutex.
    std::map<std::uint32_t, std::shared_ptr<Incoming>> m_incoming;
    std::map<std::uint32_t, std::uint32_t> m_opening;
    std::map<std::uint32_t, std::shared_ptr<Incoming>> m_finishing;
    std::map<std::uint32_t, std::unordered_set<MadeFolder, MadeFolderHash>> m_made;
    double m_lastProgressAt;  // Guarded by m_mutex; seconds of m_clock.
    // Offered files by id, the running send's stop, the last id handed out.
    // Guarded by m_mutex.
    std::map<std::uint32_t, std::shared_ptr<OutgoingFile>> m_outgoing;
    std::optional<std::stop_source> m_sending;
    std::uint32_t m_nextId;
};

}  // namespace kit
