#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "kit/Util/Bytes.hpp"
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
    // exclusive create), syncs it and renames it over `path`, so a reader or a
    // crash sees the old file or the new one, never a mixture. Returns the new
    // file's status as it was just before the rename. On failure the old file
    // is untouched and the temporary file is gone; throws
    // io("write " + name, errno) for the create, write, sync, stat or close, and
    // io("rename", errno) for the rename. Creates no folder.
    static struct stat writeAtomically(ByteView data, const std::filesystem::path& path);
    static struct stat writeAtomically(std::string_view data, const std::filesystem::path& path)
    {
        return writeAtomically(
            ByteView(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()), path);
    }

    // The whole content of the file, or nothing when it does not exist.
    // Throws io("read " + name, errno) for every other failure.
    static std::optional<std::string> readWhole(const std::filesystem::path& path);

    // Opens (creating with mode 0600) the lock file at `path` and tries to
    // take flock `operation` (LOCK_EX or LOCK_SH) up to `attempts` times,
    // 20 ms apart, as long as the lock is busy or the try was interrupted.
    // Returns the descriptor holding the lock (closing it releases the lock),
    // or an empty one when the file cannot be opened or locked. With zero
    // attempts it only opens and closes the file.
    static UniqueFd lockFile(const std::filesystem::path& path, int operation, int attempts);
};

}  // namespace kit
