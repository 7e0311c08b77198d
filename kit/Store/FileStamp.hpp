#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>

namespace kit {

// Identifies one version of a file: device, inode, size and modification
// time. A file replaced by a rename gets a new inode, so a rewrite is seen
// even within the same second and size.
struct FileStamp
{
    std::int64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t seconds = 0;
    std::int64_t nanoseconds = 0;

    static FileStamp of(const struct stat& status)
    {
        return {static_cast<std::int64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
                static_cast<std::int64_t>(status.st_size),
                static_cast<std::int64_t>(status.st_mtim.tv_sec),
                static_cast<std::int64_t>(status.st_mtim.tv_nsec)};
    }

    // The stamp of the file at `path`, or nothing when stat fails.
    static std::optional<FileStamp> of(const std::filesystem::path& path)
    {
        struct stat status
        {
        };
        if (::stat(path.c_str(), &status) != 0) {
            return std::nullopt;
        }
        return of(status);
    }

    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

}  // namespace kit
