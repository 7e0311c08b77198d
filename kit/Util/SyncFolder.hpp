#pragma once

#include <functional>

namespace kit {

// Forces a descriptor's data to stable storage: 0 or an errno. The callers
// that sync take one, so that a test can see which descriptors are synced,
// and in which order, or make a sync fail.
using FileSync = std::function<int(int fd)>;

// The call name of a failed folder sync in TollivaneError::io.
inline constexpr const char* kSyncFolderCall = "sync folder";

// The system's sync (fsync()): 0 or an errno.
int systemSync(int fd);

// Syncs the folder open as `folder` with `sync` (the system's when empty),
// after a change of the names inside it. A rename, or a new folder, changes
// only the folder that holds the name, and that change is on the disk once
// that folder is synced, not when the file is: a file written, synced and
// renamed into place can come back after a power loss as the old file, or as
// none, until its folder has been synced as well. So every rename by which
// the kit puts a finished file in place (the settings and secrets files, a
// received file under its final name), and every folder made for a received
// batch, is followed by a sync of its folder through here.
//
// Throws TollivaneError::io(kSyncFolderCall, errno) when the sync fails; the
// new name is in place then, but may not outlast a power cut. A folder whose
// file system cannot be synced (EINVAL, as on some network file systems)
// counts as synced: nothing more can be done for it. Blocks; any thread.
void syncFolder(int folder, const FileSync& sync = {});

}  // namespace kit
