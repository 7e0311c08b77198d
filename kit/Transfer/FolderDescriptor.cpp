#include "kit/Transfer/FolderDescriptor.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "kit/Util/Decimal.hpp"
#include "kit/Util/TollivaneError.hpp"

namespace kit {
namespace {

constexpr mode_t kFolderMode = 0755;
constexpr mode_t kFileMode = 0644;

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

FolderDescriptor FolderDescriptor::open(const std::filesystem::path& path)
{
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) {
        throw TollivaneError::io("open", errno);
    }
    return FolderDescriptor(std::move(fd));
}

bool FolderDescriptor::makeFolder(const std::string& name) const
{
    if (::mkdirat(get(), name.c_str(), kFolderMode) == 0) {
        return true;
    }
    if (errno == EEXIST) {
        return false;
    }
    throw TollivaneError::io("mkdir", errno);
}

std::optional<FolderDescriptor> FolderDescriptor::folder(const std::string& name) const
{
    UniqueFd fd(::openat(get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd) {
        return FolderDescriptor(std::move(fd));
    }
    if (errno == ENOENT) {
        return std::nullopt;
    }
    throw TollivaneError::io("open", errno);
}

FolderDescriptor FolderDescriptor::folder(const std::string& name, bool& made) const
{
    made = false;
    if (auto existing = folder(name)) {
        return std::move(*existing);
    }
    made = makeFolder(name);
    if (auto created = folder(name)) {
        return std::move(*created);
    }
    // Removed again between making and opening it.
    throw TollivaneError::io("open", ENOENT);
}

UniqueFd FolderDescriptor::createUnnamedLocked() const
{
    UniqueFd unnamed(::openat(get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, kFileMode));
    if (!unnamed) {
        // EISDIR and EINVAL: a kernel or file system without O_TMPFILE.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            throw TollivaneError::io("open", errno);
        }
        return {};
    }
    // No other process can reach the file yet, so the lock is taken at once
    // and is in place the moment a name appears.
    if (::flock(unnamed.get(), LOCK_EX) != 0) {
        throw TollivaneError::io("open", errno);
    }
    return unnamed;
}

int FolderDescriptor::linkIn(int file, const std::string& name) const
{
    // Linking a descriptor by its /proc entry needs no privilege, unlike
    // AT_EMPTY_PATH.
    const std::string self = "/proc/self/fd/" + decimalText(file);
    return ::linkat(AT_FDCWD, self.c_str(), get(), name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0
                                                                                         : errno;
}

UniqueFd FolderDescriptor::createLocked(const std::string& name) const
{
    if (UniqueFd unnamed = createUnnamedLocked()) {
        const int linked = linkIn(unnamed.get(), name);
        if (linked == 0) {
            return unnamed;
        }
        if (linked == EEXIST) {
            return {};
        }
        // Without /proc, or where links are refused, the plain way below.
    }

    // Between creating and locking, another process may find the file
    // unlocked and remove it as a leftover; then the name no longer leads to
    // this file, and it is made again.
    constexpr int kAttempts = 10;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        UniqueFd fd(::openat(get(), name.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode));
        if (!fd) {
            if (errno == EEXIST) {
                return {};
            }
            throw TollivaneError::io("open", errno);
        }
        if (::flock(fd.get(), LOCK_EX) != 0) {
            throw TollivaneError::io("open", errno);
        }
        struct stat opened = {};
        struct stat named = {};
        if (::fstat(fd.get(), &opened) == 0 &&
            ::fstatat(get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            sameFile(opened, named)) {
            return fd;
        }
    }
    return {};
}

int FolderDescriptor::renameNoReplace(const std::string& from, const std::string& to,
                                      RenameWay start) const
{
    const int dir = get();
    if (start == RenameWay::exclusive) {
        if (::renameat2(dir, from.c_str(), dir, to.c_str(), RENAME_NOREPLACE) == 0) {
            return 0;
        }
        // EINVAL: the file system cannot rename exclusively; ENOSYS: the
        // kernel cannot.
        if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
            return errno;
        }
        start = RenameWay::link;
    }
    if (start == RenameWay::link) {
        if (::linkat(dir, from.c_str(), dir, to.c_str(), 0) == 0) {
            ::unlinkat(dir, from.c_str(), 0);
            return 0;
        }
        // EPERM and EOPNOTSUPP: a file system without hard links.
        if (errno != EPERM && errno != EOPNOTSUPP) {
            return errno;
        }
    }
    struct stat existing = {};
    if (::fstatat(dir, to.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        return EEXIST;
    }
    return ::renameat(dir, from.c_str(), dir, to.c_str()) == 0 ? 0 : errno;
}

void FolderDescriptor::removeFile(const std::string& name) const
{
    ::unlinkat(get(), name.c_str(), 0);
}

void FolderDescriptor::removeEmptyFolder(const std::string& name) const
{
    ::unlinkat(get(), name.c_str(), AT_REMOVEDIR);
}

}  // namespace kit
