/*
 * Runs the given folder sync, or fsync when none is given, and throws for any errno except EINVAL.
 */
#include "kit/Util/SyncFolder.hpp"

#include <unistd.h>

#include <cerrno>

#include "kit/Util/TollivaneError.hpp"

namespace kit {

int systemSync(int fd) { return ::fsync(fd) == 0 ? 0 : errno; }

void syncFolder(int folder, const FileSync& sync)
{
    const int synced = sync ? sync(folder) : systemSync(folder);
    if (synced != 0 && synced != EINVAL) {
        throw TollivaneError::io(kSyncFolderCall, synced);
    }
}

}  // namespace kit
