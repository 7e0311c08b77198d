#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/Util/Bytes.hpp"
#include "kit/Util/SyncFolder.hpp"
#include "kit/Util/UniqueFd.hpp"

namespace kit {

// Whole-file reads and replacements for the settings and secrets files, and
// the advisory lock files that guard them between processes. Every call
// blocks; every failure is TollivaneError::io.
class FileIO
{
public:
    // Replaces the file at `path` with `data`: writes a temporary file
    // "." + name + "." + a random upper-case UUID beside it (mode 0600,
    // exclusive create), syncs it, renames it over `path` and syncs the
    // folder (syncFolder), so a reader, a crash or a power cut finds the
    // old file or the new one, never a mixture or none. Returns the new
    // file's status as it was just before the rename. Throws
    // io("write " + name, errno) for opening the folder and for the create,
    // write, sync, stat or close, and io("rename", errno) for the rename; the
    // old file is untouched then and the temporary file is gone. Throws
    // io(kSyncFolderCall, errno) when the folder cannot be synced
    // after the rename: the new file is in place, but may not outlast a
    // power cut. Creates no folder. `sync` forces the file and then its
    // folder to stable storage (fsync() when empty).
    static struct stat writeAtomically(ByteView data, const std::filesystem::path& path,
                                       const FileSync& sync = {});
    static struct stat writeAtomically(std::string_view data, const std::filesystem::path& path,
                                       const FileSync& sync = {})
    {
        return writeAtomically(
            ByteView(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()), path, sync);
    }

    // What readWhole found at a path.
    struct Whole
    {
        // The content of the file; absent when nothing is there or the file
        // is unfit.
        std::optional<std::string> text;
        // Something is there that is no regular file (a pipe, a device, a
        // socket) or a regular file larger than the limit. It was not read:
        // a pipe would block the reader, a device could feed it for ever, and
        // a huge file takes long to read for no use.
        bool unfit = false;
    };

    // The files this program writes stay far below this.
    static constexpr std::size_t kReadLimit = std::size_t{4} * 1024 * 1024;

    // The whole content of the regular file at `path` (a symbolic link to one
    // counts), of at most `limit` bytes, read without ever blocking on what
    // is not a file. Throws io("read " + name, errno) for every failure other
    // than nothing being there or an unfit file; a folder is EISDIR.
    static Whole readWhole(const std::filesystem::path& path, std::size_t limit = kReadLimit);

    // The temporary files that writeAtomically made for `path` and never
    // renamed (their writer was killed), in the folder of `path`. Only the
    // caller can tell whether a write is still going on.
    static std::vector<std::filesystem::path> temporariesOf(const std::filesystem::path& path);

    // Opens (creating with mode 0600) the lock file at `path` and tries to
    // take flock `operation` (LOCK_EX or LOCK_SH) up to `attempts` times,
    // 20 ms apart, as long as the lock is busy or the try was interrupted.
    // Returns the descriptor holding the lock (closing it releases the lock),
    // or an empty one when the file cannot be opened or locked. With zero
    // attempts it only opens and closes the file.
    static UniqueFd lockFile(const std::filesystem::path& path, int operation, int attempts);
};

}  // namespace kit
