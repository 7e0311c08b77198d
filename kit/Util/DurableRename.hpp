#pragma once

#include <functional>

namespace kit {

// Renames that last through a power cut. A rename changes only the folder
// that holds the name, and that change is on the disk once the folder is
// synced, not when the file is: a file written, synced and renamed into
// place can come back after a power loss as the old file, or as none, until
// its folder has been synced as well. So every rename by which the kit puts a
// finished file in place (the settings and secrets files, a received file
// under its final name) is followed by a sync of its folder through here,
// whose failure is the rename's failure.
//
// Stateless; every call blocks, from any thread.
class DurableRename
{
public:
    // Forces a descriptor's data to stable storage: 0 or an errno. The
    // callers take one, so that a test can see which descriptors are synced,
    // and in which order, or make a sync fail.
    using Sync = std::function<int(int fd)>;

    // The call name of a failed folder sync in TollivaneError::io.
    static constexpr const char* kSyncCall = "sync folder";

    // The system's sync (fsync()): 0 or an errno.
    static int systemSync(int fd);

    // Syncs the folder open as `folder`, after a rename inside it succeeded,
    // with `sync` (the system's when empty). Throws
    // TollivaneError::io(kSyncCall, errno) when the sync fails; the new name
    // is in place then, but may not outlast a power cut. A folder whose file
    // system cannot be synced (EINVAL, as on some network file systems)
    // counts as synced: nothing more can be done for it.
    static void syncFolder(int folder, const Sync& sync = {});
};

}  // namespace kit
