#pragma once

#include <sys/stat.h>

#include <functional>
#include <mutex>
#include <vector>

#include "kit/Util/SyncFolder.hpp"

namespace kit::test {

// Stands in for the system's sync where a test hands one to the code under
// test: syncs nothing, notes every descriptor it is asked to sync (a file or
// a folder, and which one) with what `probe` said at that moment, and fails
// for folders with `folderError` when that is not 0. Safe from any thread.
class RecordedSyncs
{
public:
    struct Call
    {
        bool folder = false;
        dev_t device = 0;
        ino_t inode = 0;
        bool probe = false;
    };

    FileSync handler(std::function<bool()> probe = {}, int folderError = 0)
    {
        return [this, probe = std::move(probe), folderError](int fd) {
            struct stat status = {};
            ::fstat(fd, &status);
            const bool folder = S_ISDIR(status.st_mode);
            std::lock_guard lock(m_mutex);
            m_calls.push_back(Call{folder, status.st_dev, status.st_ino, probe && probe()});
            return folder ? folderError : 0;
        };
    }

    std::vector<Call> calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

    // Whether a call was about the file or folder at `path`.
    static bool isOf(const Call& call, const char* path)
    {
        struct stat status = {};
        return ::stat(path, &status) == 0 && status.st_dev == call.device &&
               status.st_ino == call.inode;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Call> m_calls;  // Guarded by m_mutex.
};

}  // namespace kit::test
