// The receiving side of FileTransfer: admission, opening, data, end,
// completion, the peer's cancel, and removing the empty folders of a batch
// that failed.

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <system_error>
#include <utility>

#include "kit/Messages/FileAccept.hpp"
#include "kit/Messages/FileCancel.hpp"
#include "kit/Messages/FileDone.hpp"
#include "kit/Net/NetPolicy.hpp"
#include "kit/Transfer/DownloadMark.hpp"
#include "kit/Transfer/FileTransfer.hpp"
#include "kit/Transfer/PartReservation.hpp"
#include "kit/Transfer/TransferFailure.hpp"
#include "kit/Util/SyncFolder.hpp"
#include "kit/Util/TollivaneError.hpp"
#include "kit/Wire/WireReader.hpp"

namespace kit {
namespace {

// The sender's text for a failure on this side, followed by its error text.
constexpr const char* kCouldNotSave = "The other computer could not save the file: ";
// Texts sent to the peer in a FileCancel, shown in a failed status, or both. kTransferCancelled is
// used only when the peer's own cancel reason cannot be read.
constexpr const char* kConnectionClosed = "The connection was closed.";
constexpr const char* kTransferCancelled = "The transfer was cancelled.";
constexpr const char* kUnknownReason = "Unknown";
constexpr const char* kInvalidSize = "Invalid file size.";
constexpr const char* kInvalidName = "Invalid file name.";
constexpr const char* kInvalidId = "Invalid file id.";
constexpr const char* kTooMany = "Too many files at once.";
// kNoSpaceThere goes to the sender and kNoSpace to this side's status, so each side reads the
// failure from its own point of view.
constexpr const char* kNoSpaceThere = "There is not enough free disk space on the other computer.";
constexpr const char* kNoSpace = "There is not enough free disk space.";
constexpr const char* kIncomplete = "The file arrived incomplete.";

// More candidates a clashing name gets after the first.
constexpr int kMoreCandidates = 100;

// Clamps to the int64 maximum instead of wrapping. For example, an announced size near INT64_MAX
// plus the 64 MiB reserve gives INT64_MAX, so the space check refuses the file rather than seeing
// a negative need.
std::int64_t addSaturating(std::int64_t a, std::int64_t b)
{
    std::int64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<std::int64_t>::max() : sum;
}

// A failed status with the given text, used for every refusal and failure on the receiving side.
TransferStatus failed(const std::string& text)
{
    return TransferStatus{TransferStatus::Failed{false, text}};
}

// The index is passed separately from file.index so that complete() can announce the next file of
// the batch under this file's name and size.
TransferStatus progress(const Incoming& file, int index, std::int64_t done)
{
    return TransferStatus{
        TransferStatus::Progress{false, file.name, index, file.count, done, file.size}};
}

}  // namespace

// Rejects in a set order: undecodable payload, then the refusal function, then a negative size,
// then an unsafe name, then the table checks under the mutex. Only a file that passes all of them
// is reserved in m_opening and handed to the open queue.
void FileTransfer::admit(const Bytes& payload)
{
    FileStart start;
    try {
        start = decodePayload<FileStart>(payload);
    } catch (const std::exception& error) {
        // With at least 4 bytes, the first u32 is taken as the file id so the peer can be told
        // which file failed. A shorter payload names no id, so nothing is sent.
        if (payload.size() >= 4 && !linkClosed()) {
            WireReader reader(payload);
            sendMessage(FileCancel{reader.u32(), kCouldNotSave + message(error)});
        }
        return;
    }
    // A refusal by batch goes only to the peer. Unlike refuse(), it makes no failed status.
    if (const auto refusal = m_refusal(start.batch)) {
        if (!linkClosed()) {
            sendMessage(FileCancel{start.id, *refusal});
        }
        return;
    }
    if (start.size < 0) {
        refuse(start.id, start.batch, kInvalidSize);
        return;
    }
    auto parts = TransferNames::safeParts(start.relativePath);
    if (!parts) {
        refuse(start.id, start.batch, kInvalidName);
        return;
    }
    bool closed = false;
    const char* refusal = nullptr;
    {
        std::lock_guard lock(m_mutex);
        // A file arriving after close() is cancelled with no report, matching close(), which
        // reports nothing.
        if (m_closed) {
            closed = true;
        } else if (m_incoming.contains(start.id) || m_opening.contains(start.id) ||
                   m_finishing.contains(start.id)) {
            // An id already waiting to open, receiving or completing is a duplicate.
            refusal = kInvalidId;
        } else if (m_incoming.size() + m_opening.size() >= kMaxOpenFiles ||
                   m_incoming.size() + m_opening.size() + m_finishing.size() >= kMaxPipelineFiles) {
            refusal = kTooMany;
        } else {
            // The entry reserves the id before open() runs. Both open() and peerCancel() look for
            // it, so a cancel that arrives meanwhile makes open() discard its work.
            m_opening[start.id] = start.batch;
        }
    }
    if (closed) {
        if (!linkClosed()) {
            sendMessage(FileCancel{start.id, kConnectionClosed});
        }
        return;
    }
    if (refusal != nullptr) {
        refuse(start.id, start.batch, refusal);
        return;
    }
    // The open queue runs opens one at a time. That is why m_topNames and m_topBatch need no lock.
    m_openQueue.async(
        [self = shared_from_this(), start = std::move(start), parts = std::move(*parts)]() mutable {
            self->open(start, std::move(parts));
        });
}

// The status is reported even when the link is already closed. Only the message to the peer is
// skipped.
void FileTransfer::refuse(std::uint32_t id, std::uint32_t batch, const std::string& text)
{
    if (!linkClosed()) {
        sendMessage(FileCancel{id, text});
    }
    reportIncoming(failed(text), batch, false);
}

// Bails out if a peer cancel or close removed the reservation. Otherwise it sums the bytes still
// expected by files already receiving, so the space check counts them too.
void FileTransfer::open(const FileStart& start, std::vector<std::string> parts)
{
    std::vector<std::shared_ptr<Incoming>> receiving;
    {
        std::lock_guard lock(m_mutex);
        if (!m_opening.contains(start.id)) {
            return;  // cancelled or closed meanwhile
        }
        for (const auto& [id, file] : m_incoming) {
            receiving.push_back(file);
        }
    }
    std::int64_t pending = 0;
    for (const auto& file : receiving) {
        // For example, a 100 MiB file with 30 MiB written adds 70 MiB. A file that has written
        // more than its size adds 0, not a negative amount.
        pending = addSaturating(pending, std::max<std::int64_t>(0, file->size - file->written()));
    }

    // The parts are single safe names, so the target stays inside; checked
    // all the same before anything is made.
    const std::filesystem::path root(rootPath());
    std::filesystem::path target = root;
    for (const auto& part : parts) {
        target /= part;
    }
    // The check requires the root plus "/" as a prefix, so the path may not be the root itself and
    // may not be a sibling whose name starts with the root's name.
    if (!target.lexically_normal().string().starts_with(root.string() + "/")) {
        refuseOpen(start.id, start.batch, kInvalidName, kInvalidName);
        return;
    }

    std::shared_ptr<Incoming> file;
    // Held from making the file's folders until the file is in the table: a
    // part file has no name before its first bytes, so a batch's clean-up
    // in between would find its folder empty and take it away.
    std::unique_lock folders(foldersMutex(), std::defer_lock);
    try {
        std::error_code error;
        std::filesystem::create_directories(m_receiveFolder, error);
        if (error) {
            throw TollivaneError::io("mkdir", error.value());
        }
        // need = size + reserve + pending, each step saturating, and is passed to the free-space
        // function.
        const std::int64_t need = addSaturating(addSaturating(start.size, kSpaceReserve), pending);
        // When the free-space function gives nothing, the file is not checked. Otherwise left =
        // free − 64 MiB − pending must be at least the size. For example, 1 GiB free with 200 MiB
        // pending leaves 760 MiB, so an 800 MiB file is refused.
        if (const auto free = m_freeSpaceIn(m_receiveFolder, need)) {
            std::int64_t left = 0;
            if (__builtin_sub_overflow(*free, kSpaceReserve, &left) ||
                __builtin_sub_overflow(left, pending, &left) || left < start.size) {
                refuseOpen(start.id, start.batch, kNoSpaceThere, kNoSpace);
                return;
            }
        }
        // The folders mutex is taken only after the space query, so a slow volume query does not
        // hold up other transfers.
        folders.lock();
        file = makePartFile(start, std::move(parts));
    } catch (const std::exception& error) {
        // Released before refuseOpen() because that call reports to the handler, and this mutex is
        // never held while calling out.
        if (folders.owns_lock()) {
            folders.unlock();
        }
        refuseOpen(start.id, start.batch, kCouldNotSave + message(error), message(error));
        return;
    }

    bool kept = false;
    {
        std::lock_guard lock(m_mutex);
        // If the erase finds nothing, a peer cancel or close took the reservation while the file
        // was being made. The file then never enters m_incoming.
        if (m_opening.erase(start.id) > 0 && !m_closed) {
            m_incoming[start.id] = file;
            kept = true;
        }
    }
    folders.unlock();
    if (!kept) {
        file->discard();  // cancelled or closed while opening
        return;
    }
    // A zero-size file is reported at once, unthrottled, since no data will follow to report it.
    // FileAccept goes out only once the file is in m_incoming, so the peer's data, which follows
    // the accept, finds it.
    reportIncoming(progress(*file, file->index, 0), file->batch, file->size == 0);
    sendMessage(FileAccept{start.id});
}

// Runs on the open queue under the folders mutex. It resolves the top-level name for the batch,
// then walks or creates each inner folder through descriptors. Each new folder is recorded, marked
// and made durable by syncing its parent, before the part file is made in the last one.
std::shared_ptr<Incoming> FileTransfer::makePartFile(const FileStart& start,
                                                     std::vector<std::string> parts)
{
    FolderDescriptor folder = FolderDescriptor::open(m_receiveFolder);
    // A single part means the top-level component is the file itself, which affects how a clashing
    // name is numbered.
    parts.front() = topLevelName(folder, parts.front(), parts.size() == 1, start.batch);

    Incoming::Sync sync;
    bool writeBack = false;
    {
        std::lock_guard lock(m_mutex);
        // Copied under the mutex. The file keeps these copies, so a later setSyncHandler() affects
        // only files opened afterwards.
        sync = m_syncHandler;
        writeBack = m_writeBack;
    }

    std::string path = rootPath();
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        bool made = false;
        FolderDescriptor inner = folder.folder(parts[i], made);
        path += "/" + parts[i];
        if (made) {
            recordMadeFolder(start.batch, path);
            markDownloaded(inner.get());
            // The new folder's name lasts only once its parent is synced.
            syncFolder(folder.get(), sync);
        }
        folder = std::move(inner);
    }

    // The part file is named with its first bytes (see Incoming); until then
    // its name is held in this process, so that names still go by admission:
    // a file admitted later never takes it, even when it writes first.
    std::string name = parts.back();
    UniqueFd part = folder.createUnnamedLocked();
    // Without an unnamed locked file, a named part file is created directly. Otherwise the name is
    // only checked and held in this process until the first bytes are written.
    const bool named = !part;
    PartReservation reservation;
    // Each round tries name plus the part suffix. In named mode, creation itself is the test. In
    // unnamed mode the name must be absent (ENOENT) and not already held by PartReservation; any
    // other stat error is thrown. The first candidate and 100 more are tried, then EEXIST is
    // thrown.
    for (int tried = 0;; ++tried) {
        const std::string partName = name + std::string(TransferNames::kPartSuffix);
        if (named) {
            part = folder.createLocked(partName);
            if (part) {
                break;
            }
        } else if (struct stat status = {};
                   ::fstatat(folder.get(), partName.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) {
                throw TollivaneError::io("open", errno);
            }
            if (auto held = PartReservation::take(folder.get(), partName)) {
                reservation = std::move(*held);
                break;
            }
        }
        if (tried == kMoreCandidates) {
            throw TollivaneError::io("open", EEXIST);
        }
        // The next candidate comes from the shared Numbers, which are also used for top-level
        // clashes in this batch.
        name = TransferNames::uniqueName(name, folder.get(), true, &m_numbers);
    }
    // The final path is the folder path plus the chosen name without the part suffix; that is the
    // name the file is given when it completes.
    return std::make_shared<Incoming>(start.id, start.batch, start.size, start.index, start.count,
                                      std::move(folder), path + "/" + name, std::move(part), named,
                                      std::move(reservation), std::move(sync), writeBack);
}

// Caches the local name of each top-level component per batch. For example, "Photos/a.jpg" and
// "Photos/b.jpg" of batch 7 both land in whatever folder the first one chose. A new batch clears
// the cache and the numbers.
std::string FileTransfer::topLevelName(const FolderDescriptor& root, const std::string& first,
                                       bool isFile, std::uint32_t batch)
{
    if (batch != m_topBatch) {
        m_topNames.clear();
        m_topBatch = batch;
        m_numbers.forget();
    }
    if (const auto known = m_topNames.find(first); known != m_topNames.end()) {
        return known->second;
    }
    std::string name = TransferNames::uniqueName(first, root.get(), isFile, &m_numbers);
    // Only folders are made here. A top-level file's name is settled by the part-file loop in
    // makePartFile().
    if (!isFile) {
        // Made now, under the folders mutex, so that a transfer receiving a
        // folder of the same name at the same time picks another name
        // instead of merging into this one.
        for (int tried = 0; !root.makeFolder(name); ++tried) {
            if (tried == kMoreCandidates) {
                throw TollivaneError::io("mkdir", EEXIST);
            }
            name = TransferNames::uniqueName(first, root.get(), false, &m_numbers);
        }
        // Recorded before anything else can fail, so that a failed batch's clean-up knows to
        // remove the folder.
        recordMadeFolder(batch, rootPath() + "/" + name);
        if (const auto made = root.folder(name)) {
            markDownloaded(made->get());
        }
        Incoming::Sync sync;
        {
            std::lock_guard lock(m_mutex);
            sync = m_syncHandler;
        }
        // The batch's folder lasts only once the receive folder is synced.
        syncFolder(root.get(), sync);
    }
    m_topNames[first] = name;
    return name;
}

// Kept per batch together with the receive folder's path, so that removeEmptyFolders() can take
// the folders of a single batch.
void FileTransfer::recordMadeFolder(std::uint32_t batch, const std::string& path)
{
    const std::string root = rootPath() + "/";
    std::lock_guard lock(m_mutex);
    m_made[batch].insert(MadeFolder{path, root});
}

// Does anything only while the reservation exists. Erasing it here also prevents a second report
// for the same id.
void FileTransfer::refuseOpen(std::uint32_t id, std::uint32_t batch, const std::string& remote,
                              const std::string& local)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_opening.erase(id) == 0) {
            return;  // cancelled or closed meanwhile
        }
    }
    if (!linkClosed()) {
        sendMessage(FileCancel{id, remote});
    }
    reportIncoming(failed(local), batch, false);
}

// Data for an unknown id is dropped silently. That id may have been cancelled, failed or already
// ended.
void FileTransfer::receiveData(std::uint32_t id, ByteView bytes)
{
    std::shared_ptr<Incoming> file;
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_incoming.find(id);
        if (found == m_incoming.end()) {
            return;
        }
        file = found->second;
    }
    std::int64_t written = 0;
    try {
        written = file->write(bytes);
    } catch (const std::exception& error) {
        failFile(file, kCouldNotSave + message(error), message(error));
        return;
    }
    // write() returns the total written, so the report is forced once the last byte is in. The
    // final progress is never lost to the 0.25 s throttle.
    reportIncoming(progress(*file, file->index, written), file->batch, written == file->size);
}

// The file is discarded by every caller, but only the caller that removes it from m_incoming sends
// the cancel and reports. This way a file fails at most once.
void FileTransfer::failFile(const std::shared_ptr<Incoming>& file, const std::string& remote,
                            const std::string& local)
{
    bool ended = false;
    {
        std::lock_guard lock(m_mutex);
        ended = m_incoming.erase(file->id) > 0;
    }
    file->discard();
    if (!ended) {
        return;
    }
    if (!linkClosed()) {
        sendMessage(FileCancel{file->id, remote});
    }
    reportIncoming(failed(local), file->batch, false);
}

// Moves the file from m_incoming to m_finishing in one step. The flush starts here, on the receive
// thread, only when every byte arrived; a short file is failed on the finish queue instead.
void FileTransfer::endFile(std::uint32_t id)
{
    std::shared_ptr<Incoming> file;
    {
        std::lock_guard lock(m_mutex);
        auto node = m_incoming.extract(id);
        if (node.empty()) {
            return;
        }
        file = m_finishing[id] = std::move(node.mapped());
    }
    if (file->written() == file->size) {
        file->startFlush();
    }
    m_finishQueue.async([self = shared_from_this(), file] { self->complete(file); });
}

// Checks, in order, that every byte arrived and that the flush succeeded. It then takes the file
// out of m_finishing unless closed, completes it under its final name, reports progress or
// receipt, and finally sends FileDone.
void FileTransfer::complete(const std::shared_ptr<Incoming>& file)
{
    // Before the file has left the table: a close meanwhile has discarded
    // it and wants no word of it.
    auto failEarly = [&](const std::string& text) {
        file->discard();
        {
            std::lock_guard lock(m_mutex);
            if (m_closed) {
                return;
            }
            m_finishing.erase(file->id);
        }
        if (!linkClosed()) {
            sendMessage(FileCancel{file->id, kCouldNotSave + text});
        }
        reportIncoming(failed(text), file->batch, false);
    };
    if (file->written() != file->size) {
        failEarly(kIncomplete);
        return;
    }
    if (const auto error = file->awaitFlush()) {
        failEarly(message(error));
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        if (m_closed) {
            return;
        }
        m_finishing.erase(file->id);
    }
    try {
        file->complete(&m_numbers);
    } catch (const std::exception& error) {
        file->discard();
        if (!linkClosed()) {
            sendMessage(FileCancel{file->id, kCouldNotSave + message(error)});
        }
        reportIncoming(failed(message(error)), file->batch, false);
        return;
    }
    // For example, completing index 2 of 5 announces index 3. Completing index 4 reports the whole
    // batch received.
    if (file->index + 1 < file->count) {
        reportIncoming(progress(*file, file->index + 1, file->size), file->batch, file->size == 0);
    } else {
        reportIncoming(TransferStatus{TransferStatus::Received{file->count, m_receiveFolder}},
                       file->batch, false);
    }
    sendMessage(FileDone{file->id});
}

// The reason is cleaned and cut to at most 300 bytes, with "Unknown" when it is empty. An offer of
// this side takes precedence: both of its waits are answered with the reason. Otherwise only files
// opening or receiving are dropped; a completing file goes on.
void FileTransfer::peerCancel(const Bytes& payload)
{
    WireReader reader(payload);
    const std::uint32_t id = reader.u32();
    std::string reason;
    try {
        reason = NetPolicy::cleanName(reader.str(), kMaxReasonLength, kUnknownReason);
    } catch (const TollivaneError&) {
        reason = kTransferCancelled;
    }

    if (auto file = outgoingFile(id)) {
        file->noteWhy(reason);
        file->accepted().set(reason);
        file->finished().set(reason);
        return;
    }

    std::optional<std::uint32_t> batch;
    std::shared_ptr<Incoming> dropped;
    {
        std::lock_guard lock(m_mutex);
        if (const auto opening = m_opening.find(id); opening != m_opening.end()) {
            batch = opening->second;
            // Removing the reservation is enough: open() then discards or skips the file itself.
            m_opening.erase(opening);
        } else if (const auto incoming = m_incoming.find(id); incoming != m_incoming.end()) {
            dropped = incoming->second;
            batch = dropped->batch;
            m_incoming.erase(incoming);
        }
    }
    if (dropped) {
        dropped->discard();
    }
    if (batch) {
        reportIncoming(failed(reason), *batch, false);
    }
}

// Enters the wait group before scheduling, so waitForCleanUps() counts this removal at once. Each
// queue hop, and the wait for pending part-file removals, orders the removal after earlier opens,
// completions and discards.
void FileTransfer::removeFolders(std::optional<std::uint32_t> batch)
{
    m_cleanUps.enter();
    // Each hop lets everything queued before it on that queue run first.
    auto self = shared_from_this();
    m_openQueue.async([self, batch] {
        self->m_finishQueue.async([self, batch] {
            Incoming::discards().notify([self, batch] {
                self->m_finishQueue.async([self, batch] {
                    {
                        std::lock_guard folders(foldersMutex());
                        self->removeEmptyFolders(batch);
                    }
                    self->m_cleanUps.leave();
                });
            });
        });
    });
}

bool FileTransfer::waitForCleanUps(double timeout, MonotonicClock& clock)
{
    return m_cleanUps.wait(timeout, clock);
}

// Takes the folders of one batch, or of all batches, skipping any folder that holds a file still
// receiving or completing. It removes the rest deepest first when removable and empty, then
// forgets every record whose folder is gone, in any batch.
void FileTransfer::removeEmptyFolders(std::optional<std::uint32_t> batch)
{
    std::vector<MadeFolder> records;
    // Files still arriving, whose folders stay however empty they look: a
    // part file shows in its folder only once its first bytes are in.
    std::vector<std::string> arriving;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& [made, folders] : m_made) {
            if (!batch || *batch == made) {
                records.insert(records.end(), folders.begin(), folders.end());
            }
        }
        for (const auto* table : {&m_incoming, &m_finishing}) {
            for (const auto& [id, file] : *table) {
                arriving.push_back(file->final.string());
            }
        }
    }
    std::erase_if(records, [&arriving](const MadeFolder& record) {
        return std::any_of(arriving.begin(), arriving.end(), [&record](const std::string& file) {
            return file.starts_with(record.path + "/");
        });
    });
    if (records.empty()) {
        return;
    }
    // Deepest first, so "/r/A/B" goes before "/r/A"; otherwise A would still hold B and stay.
    std::stable_sort(records.begin(), records.end(), [](const MadeFolder& a, const MadeFolder& b) {
        return a.depth() > b.depth();
    });
    for (const auto& record : records) {
        if (record.isRemovable()) {
            record.removeIfEmpty();
        }
    }
    std::lock_guard lock(m_mutex);
    // Prunes every batch, not only this one, and drops batches left with no folders.
    for (auto it = m_made.begin(); it != m_made.end();) {
        std::erase_if(it->second, [](const MadeFolder& folder) {
            std::error_code error;
            return !std::filesystem::exists(folder.path, error);
        });
        it = it->second.empty() ? m_made.erase(it) : std::next(it);
    }
}

// If the absolute path cannot be made, the folder is used as given. Trailing slashes are trimmed
// except for a lone "/", so "recv/" under /home/u gives "/home/u/recv".
std::string FileTransfer::rootPath() const
{
    std::error_code error;
    std::filesystem::path root = std::filesystem::absolute(m_receiveFolder, error);
    if (error) {
        root = m_receiveFolder;
    }
    std::string text = root.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return text;
}

}  // namespace kit
