#include "kit/Transfer/Incoming.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <utility>

#include "kit/Transfer/DownloadMark.hpp"
#include "kit/Transfer/TransferFailure.hpp"
#include "kit/Util/MonotonicClock.hpp"
#include "kit/Util/NamedThread.hpp"
#include "kit/Util/SerialQueue.hpp"
#include "kit/Util/SyncFolder.hpp"
#include "kit/Util/TollivaneError.hpp"

namespace kit {

namespace {

// How many more names after the one chosen at the open are tried.
constexpr int kMoreCandidates = 100;

// Closes a descriptor off the caller's thread: a close can block on some
// file systems. One queue for the whole process.
void closeLater(UniqueFd fd)
{
    static auto* const queue = new SerialQueue("Tollivane.FileTransfer.close");
    queue->async([fd = std::make_shared<UniqueFd>(std::move(fd))] { fd->reset(); });
}

}  // namespace

WaitGroup& Incoming::discards()
{
    static auto* const group = new WaitGroup();  // lives to the end of the process
    return *group;
}

Incoming::Incoming(std::uint32_t id_, std::uint32_t batch_, std::int64_t size_, int index_,
                   int count_, FolderDescriptor folder, std::filesystem::path final_, UniqueFd file,
                   bool named, PartReservation reservation, Sync sync_, bool writeBack)
    : id(id_),
      batch(batch_),
      size(size_),
      index(index_),
      count(count_ < 1 ? 1 : count_),
      name(final_.filename().string()),
      final(std::move(final_)),
      sync(std::move(sync_)),
      m_folder(std::move(folder)),
      m_file(std::move(file)),
      m_tempName(name + std::string(TransferNames::kPartSuffix)),
      m_named(named),
      m_reservation(std::move(reservation)),
      m_writeBack(writeBack)
{}

bool Incoming::nameLocked()
{
    if (m_named) {
        return false;
    }
    // The name held since the open, or, when another program took it
    // meanwhile, the first free one after it.
    std::string candidate = name;
    for (int tried = 0;; ++tried) {
        const std::string part = candidate + std::string(TransferNames::kPartSuffix);
        const int result = m_folder.linkIn(m_file.get(), part);
        if (result == 0) {
            m_tempName = part;
            m_named = true;
            m_reservation.release();
            return true;
        }
        if (result != EEXIST) {
            copyToNamedLocked();
            return true;
        }
        if (tried == kMoreCandidates) {
            throw TollivaneError::io("open", result);
        }
        candidate = TransferNames::uniqueName(name, m_folder.get(), true);
    }
}

void Incoming::copyToNamedLocked()
{
    std::string part = name + std::string(TransferNames::kPartSuffix);
    UniqueFd named;
    for (int tried = 0; !(named = m_folder.createLocked(part)); ++tried) {
        if (tried == kMoreCandidates) {
            throw TollivaneError::io("open", EEXIST);
        }
        part = TransferNames::uniqueName(name, m_folder.get(), true) +
               std::string(TransferNames::kPartSuffix);
    }
    // Only the first write names a file, so this is one chunk at most.
    Bytes buffer(static_cast<std::size_t>(m_written));
    std::size_t copied = 0;
    while (copied < buffer.size()) {
        const ssize_t done = ::pread(m_file.get(), buffer.data() + copied, buffer.size() - copied,
                                     static_cast<off_t>(copied));
        if (done <= 0) {
            if (done < 0 && errno == EINTR) {
                continue;
            }
            const int error = done < 0 ? errno : EIO;
            m_folder.removeFile(part);
            throw TollivaneError::io("open", error);
        }
        copied += static_cast<std::size_t>(done);
    }
    for (ByteView rest(buffer); !rest.empty();) {
        const ssize_t done = ::write(named.get(), rest.data(), rest.size());
        if (done < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int error = errno;
            m_folder.removeFile(part);
            throw TollivaneError::io("write", error);
        }
        rest = rest.subspan(static_cast<std::size_t>(done));
    }
    closeLater(std::exchange(m_file, std::move(named)));
    m_tempName = part;
    m_named = true;
    m_reservation.release();
}

void Incoming::removePartLocked()
{
    if (m_named) {
        m_folder.removeFile(m_tempName);
    }
}

std::int64_t Incoming::write(ByteView bytes)
{
    std::lock_guard lock(m_mutex);
    if (m_discarded || !m_file) {
        throw TransferFailure(kFileClosed);
    }
    if (bytes.size() > static_cast<std::uint64_t>(size - m_written)) {
        throw TransferFailure(kTooMuchData);
    }
    while (!bytes.empty()) {
        const ssize_t done = ::write(m_file.get(), bytes.data(), bytes.size());
        if (done < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw TollivaneError::io("write", errno);
        }
        // What reached the file counts, even when a later part fails.
        m_written += done;
        bytes = bytes.subspan(static_cast<std::size_t>(done));
    }
    // Named after the bytes are in, so a part file is never seen empty.
    nameLocked();
    if (m_writeBack && m_written - m_writtenBack >= kWriteBackSpan) {
        // Only a start: it does not wait for the disk, and the flush at the
        // end reports any error, so a refusal here changes nothing.
        (void)::sync_file_range(m_file.get(), m_writtenBack, m_written - m_writtenBack,
                                SYNC_FILE_RANGE_WRITE);
        m_writtenBack = m_written;
    }
    return m_written;
}

void Incoming::startFlush()
{
    m_flushed.enter();
    auto run = [self = shared_from_this()] {
        try {
            self->flush();
        } catch (...) {
            std::lock_guard lock(self->m_mutex);
            self->m_flushError = std::current_exception();
        }
        self->m_flushed.leave();
    };
    try {
        // Flushes of different files run side by side; each waits on the
        // disk, not on the processor.
        NamedThread::start("Tollivane.FileTransfer.flush", NamedThread::Ending::detached,
                           [run](const std::stop_token&) { run(); });
    } catch (const TollivaneError&) {
        run();  // no thread to be had: flush here rather than not at all
    }
}

void Incoming::flush()
{
    int fd = -1;
    {
        std::lock_guard lock(m_mutex);
        if (m_discarded || !m_file) {
            throw TransferFailure(kFileClosed);
        }
        m_flushing = true;
        fd = m_file.get();
    }
    const int result = sync(fd);
    UniqueFd orphan;
    bool discarded = false;
    {
        std::lock_guard lock(m_mutex);
        m_flushing = false;
        discarded = m_discarded;
        if (discarded) {
            orphan = std::move(m_file);
            // discard() left the removal to this flush.
            removePartLocked();
        }
    }
    if (discarded) {
        closeLater(std::move(orphan));
        discards().leave();
        throw TransferFailure(kFileClosed);
    }
    if (result != 0) {
        throw TollivaneError::io("fsync", result);
    }
}

std::exception_ptr Incoming::awaitFlush()
{
    m_flushed.wait(std::numeric_limits<double>::infinity(), *SystemClock::shared());
    std::lock_guard lock(m_mutex);
    return m_flushError;
}

std::filesystem::path Incoming::complete(TransferNames::Numbers* numbers)
{
    std::string part;
    bool named = false;
    int file = -1;
    {
        std::lock_guard lock(m_mutex);
        if (m_discarded || !m_file) {
            throw TransferFailure(kFileClosed);
        }
        markDownloaded(m_file.get());
        part = m_tempName;
        named = m_named;
        file = m_file.get();
    }
    const std::string wanted = final.filename().string();
    std::string candidate = wanted;
    for (int tried = 0;; ++tried) {
        // A file that never got a name (an empty one) goes straight to its
        // final name, which a link takes as atomically as a rename.
        int result =
            named ? m_folder.renameNoReplace(part, candidate) : m_folder.linkIn(file, candidate);
        if (!named && result != 0 && result != EEXIST) {
            // Not linkable (no /proc): being empty, it is simply made there.
            const UniqueFd made = m_folder.createLocked(candidate);
            if (made) {
                markDownloaded(made.get());
            }
            result = made ? 0 : EEXIST;
        }
        if (result == 0) {
            break;
        }
        if (result != EEXIST || tried == kMoreCandidates) {
            throw TollivaneError::io("rename", result);
        }
        candidate = TransferNames::uniqueName(wanted, m_folder.get(), true, numbers);
    }
    try {
        syncFolder(m_folder.get(), sync);
    } catch (const TollivaneError&) {
        // The file may not outlast a power cut under its name, so it fails,
        // and a failed file leaves nothing behind.
        m_folder.removeFile(candidate);
        throw;
    }
    UniqueFd closing;
    {
        std::lock_guard lock(m_mutex);
        closing = std::move(m_file);
        m_reservation.release();
    }
    return final.parent_path() / candidate;
}

void Incoming::discard()
{
    UniqueFd file;
    {
        std::lock_guard lock(m_mutex);
        if (m_discarded) {
            return;
        }
        m_discarded = true;
        m_reservation.release();
        if (m_flushing) {
            // The flush holds the descriptor; it removes the part file when
            // it ends, and quitting waits for that.
            discards().enter();
            return;
        }
        file = std::move(m_file);
        removePartLocked();
    }
    if (file) {
        closeLater(std::move(file));
    }
}

std::int64_t Incoming::written() const
{
    std::lock_guard lock(m_mutex);
    return m_written;
}

bool Incoming::isDiscarded() const
{
    std::lock_guard lock(m_mutex);
    return m_discarded;
}

}  // namespace kit
