#include "kit/Transfer/FreeSpace.hpp"

#include <sys/statvfs.h>

#include <limits>

namespace kit {

std::optional<std::int64_t> chooseFreeSpace(
    std::optional<std::int64_t> plain, std::int64_t need,
    const std::function<std::optional<std::int64_t>()>& important)
{
    if (plain && need <= *plain) {
        return plain;
    }
    const auto forImportantUse = important();
    if (!forImportantUse || *forImportantUse < 1) {
        return plain;
    }
    if (plain && *plain > *forImportantUse) {
        return plain;
    }
    return forImportantUse;
}

std::optional<std::int64_t> freeBytes(const struct statvfs& info)
{
    if (info.f_blocks == 0) {
        return std::nullopt;
    }
    // Blocks free to an unprivileged user, not those kept for root.
    const unsigned long long blocks = info.f_bavail;
    const unsigned long long size = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
    constexpr auto kMax = static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max());
    return size != 0 && blocks > kMax / size ? std::numeric_limits<std::int64_t>::max()
                                             : static_cast<std::int64_t>(blocks * size);
}

std::optional<std::int64_t> freeSpace(const std::filesystem::path& folder, std::int64_t need)
{
    std::optional<std::int64_t> plain;
    struct statvfs info = {};
    if (::statvfs(folder.c_str(), &info) == 0) {
        plain = freeBytes(info);
    }
    // Linux file systems keep no space that the system frees on demand, so
    // there is no second figure to consult.
    return chooseFreeSpace(plain, need, [] { return std::nullopt; });
}

}  // namespace kit
