#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

namespace kit {

// One file being received: where it goes, its part file and descriptor, and
// how far it got. Shared by the transfer's tables and the queue steps that
// open, write, flush and complete it.
class Incoming
{
public:
    // Forces a descriptor's data to stable storage; 0 or an errno.
    using Sync = std::function<int(int fd)>;

    Incoming(std::uint32_t id, std::uint32_t batch, std::int64_t size, int index, int count,
             std::filesystem::path final, int fd, Sync sync);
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
    // Where the complete file goes, and the part file it is written to first.
    const std::filesystem::path final;
    const std::filesystem::path temp;
    const Sync sync;

    // Gives the file up: the part file is removed and its descriptor closed
    // off the caller's thread. When a flush is running on it, the removal is
    // left to that flush and counted in the transfer's shared group of
    // pending discards. Later calls do nothing.
    void discard();

    std::int64_t written() const;
    bool isDiscarded() const;

    // The suffix of part files.
    static constexpr const char* kPartSuffix = ".tollivane-part";

private:
    mutable std::mutex m_mutex;
    int m_fd;                    // Guarded by m_mutex; -1 once closed.
    std::int64_t m_written = 0;  // Guarded by m_mutex.
    bool m_flushing = false;     // Guarded by m_mutex.
    bool m_discarded = false;    // Guarded by m_mutex.
};

}  // namespace kit
