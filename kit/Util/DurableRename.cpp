/*
 * Syncs a folder after a rename, through fsync() or a supplied Sync, and throws on every errno
 * except EINVAL.
 */
#include "kit/Util/DurableRename.hpp"

#include <unistd.h>

#include <cerrno>

#include "kit/Util/TollivaneError.hpp"

namespace kit {

// fsync() sets errno only when it fails, so errno is read only after a nonzero return.
int DurableRename::systemSync(int fd) { return ::fsync(fd) == 0 ? 0 : errno; }

void DurableRename::syncFolder(int folder, const Sync& sync)
{
    const int synced = sync ? sync(folder) : systemSync(folder);
    if (synced != 0 && synced != EINVAL) {
        throw TollivaneError::io(kSyncCall, synced);
    }
}

}  // namespace kit
