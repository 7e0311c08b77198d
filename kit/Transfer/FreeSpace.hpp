#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

struct statvfs;

namespace kit {

// How much room a folder's volume has for a file about to be received.

// Free bytes for `folder` (statvfs: the blocks an unprivileged user may
// take), given the bytes needed; nothing when they cannot be read.
std::optional<std::int64_t> freeSpace(const std::filesystem::path& folder, std::int64_t need);

// The free bytes in a statvfs answer: the blocks an unprivileged user may
// take. Nothing when the volume reports no size at all (no blocks), as FUSE
// file systems that cannot tell do: unknown, not full; a volume that really
// is full still fails the write.
std::optional<std::int64_t> freeBytes(const struct statvfs& info);

// The rule that picks between plain free space and space for important use
// (space the system can free on demand; asked only when the plain space is
// too small): the larger known figure, the plain one when the other is
// unknown or below 1.
std::optional<std::int64_t> chooseFreeSpace(
    std::optional<std::int64_t> plain, std::int64_t need,
    const std::function<std::optional<std::int64_t>()>& important);

}  // namespace kit
