#include "kit/Util/DurableRename.hpp"

#include <unistd.h>

#include <cerrno>

#include "kit/Util/TollivaneError.hpp"

namespace kit {

int DurableRename::systemSync(int fd) { return ::fsync(fd) == 0 ? 0 : errno; }

int DurableRename::apply(int folder, const std::function<int()>& renaming, const Sync& sync)
{
    const int renamed = renaming();
    if (renamed != 0) {
        return renamed;
    }
    const int synced = sync ? sync(folder) : systemSync(folder);
    if (synced != 0 && synced != EINVAL) {
        throw TollivaneError::io(kSyncCall, synced);
    }
    return 0;
}

}  // namespace kit
