#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "kit/Transfer/FolderDescriptor.hpp"
#include "kit/Transfer/PartReservation.hpp"
#include "kit/Transfer/TransferNames.hpp"
#include "kit/Util/Bytes.hpp"
#include "kit/Util/SyncFolder.hpp"
#include "kit/Util/UniqueFd.hpp"
#include "kit/Util/WaitGroup.hpp"

namespace kit {

// One file being received: where it goes, its locked part file, and how far
// it got. The part file is opened when the file is admitted, which may be
// well ahead of its data, but where the file system allows it takes its name
// only with its first bytes (an empty file: its final name when complete),
// held for it in this process from the open (PartReservation), so
// a receive killed on the spot leaves no empty part files of files opened
// ahead behind, only the one it was writing. Shared by the transfer's tables and the steps that
// write (the receive thread), flush (a thread of its own), complete (the finish queue) and discard
// it (any of them, or close()). Every member is safe from any thread; its mutex is never held while
// calling out. Owned through shared_ptr: a running flush holds it.
class Incoming : public std::enable_shared_from_this<Incoming>
{
public:
    // Forces a descriptor's data to stable storage; 0 or an errno. Used for
    // the part file and for its folder once it has its final name.
    using Sync = FileSync;

    static constexpr const char* kFileClosed = "The file was closed.";
    static constexpr const char* kTooMuchData = "More data than announced.";

    // Every this many bytes written, the system is asked to start writing
    // them to the disk, so that the flush at the end has little left to do.
    static constexpr std::int64_t kWriteBackSpan = std::int64_t{1024} * 1024;

    // `file` is the part file, open for writing and locked, inside `folder`:
    // named `final`'s name followed by the part suffix when `named`, else
    // without a name (FolderDescriptor::createUnnamedLocked), to be given
    // that name, or the first free one after it, with its first bytes;
    // `reservation` holds that name until then. `writeBack`: start
    // writing each span to the disk as it is written (with the system's own
    // flush; a replaced `sync` may not want the disk touched).
    Incoming(std::uint32_t id, std::uint32_t batch, std::int64_t size, int index, int count,
             FolderDescriptor folder, std::filesystem::path final, UniqueFd file, bool named,
             PartReservation reservation, Sync sync, bool writeBack);
    Incoming(const Incoming&) = delete;
    Incoming& operator=(const Incoming&) = delete;

    const std::uint32_t id;
    const std::uint32_t batch;
    const std::int64_t size;
    const int index;
    // At least 1.
    const int count;
    // The last component of the local relative path.
    const std::string name;
    // Where the complete file goes (or the first free name after it).
    const std::filesystem::path final;
    const Sync sync;

    // Appends `bytes` and returns the bytes written so far; a part file
    // without a name gets one after its first bytes. Throws a
    // TransferFailure once the file is discarded or when the bytes go past
    // the announced size (nothing is written then),
    // TollivaneError::io("write") when the system refuses, and io("open")
    // when the part file cannot be named.
    std::int64_t write(ByteView bytes);

    // Flushes the part file to stable storage on a thread of its own;
    // awaitFlush() waits for it.
    void startFlush();
    // The flush itself. When the file is discarded while it runs, the flush
    // removes the part file and throws "The file was closed.". Throws
    // TollivaneError::io("fsync") when the system fails.
    void flush();
    // Waits, without a time-out, for a flush started here; its error, if any.
    std::exception_ptr awaitFlush();

    // Marks the part file as downloaded, renames it to `final`, or to the
    // first free name after it, without ever replacing a file, syncs the
    // folder (syncFolder) and closes it. Returns the final path. Throws
    // TollivaneError::io("rename"), and io(kSyncFolderCall) when
    // the folder cannot be synced, after removing the renamed file.
    std::filesystem::path complete(TransferNames::Numbers* numbers);

    // Gives the file up: the part file is removed and its descriptor closed
    // off the caller's thread. When a flush is running on it, the removal is
    // left to that flush and counted in discards(). Later calls do nothing.
    void discard();

    // The part-file removals left to a running flush, of every transfer in
    // the process: a quit waits for them (FileTransfer::waitForDiscards), and
    // a transfer removes the empty folders of a batch only after them.
    static WaitGroup& discards();

    std::int64_t written() const;
    bool isDiscarded() const;

private:
    // Names the part file when it has no name yet; false when it had one.
    // Needs m_mutex held.
    bool nameLocked();
    // Where an unnamed file cannot be linked in (no /proc, or links refused):
    // makes the part file the plain way under the first free name and
    // copies the bytes written so far into it. Needs m_mutex held.
    void copyToNamedLocked();
    // Removes the part file when it has a name. Needs m_mutex held.
    void removePartLocked();

    const FolderDescriptor m_folder;
    WaitGroup m_flushed;

    mutable std::mutex m_mutex;
    UniqueFd m_file;  // Guarded by m_mutex; empty once closed.
    // The part file's name inside m_folder, and whether it has it yet.
    std::string m_tempName;  // Guarded by m_mutex.
    bool m_named;            // Guarded by m_mutex.
    // The name held until the part file has it. Guarded by m_mutex.
    PartReservation m_reservation;
    std::int64_t m_written = 0;  // Guarded by m_mutex.
    const bool m_writeBack;
    // Where the span not yet handed to the disk starts. Guarded by m_mutex.
    std::int64_t m_writtenBack = 0;
    std::exception_ptr m_flushError;  // Guarded by m_mutex.
    bool m_flushing = false;          // Guarded by m_mutex.
    bool m_discarded = false;         // Guarded by m_mutex.
};

}  // namespace kit
