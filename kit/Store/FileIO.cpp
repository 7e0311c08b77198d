#include "kit/Store/FileIO.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "kit/Store/RandomUuid.hpp"
#include "kit/Util/TollivaneError.hpp"

namespace kit {
namespace {

constexpr auto kLockRetryDelay = std::chrono::milliseconds(20);

}  // namespace

struct stat FileIO::writeAtomically(ByteView data, const std::filesystem::path& path,
                                    const FileSync& sync)
{
    const std::string name = path.filename().string();
    const std::string temporary = "." + name + "." + randomUuidText();
    const std::string failure = "write " + name;

    // The temporary file, the rename and the folder's sync all go through
    // one descriptor of the folder, so they meet the same folder.
    const std::filesystem::path parent = path.has_parent_path() ? path.parent_path() : ".";
    const UniqueFd folder(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder) {
        throw TollivaneError::io(failure, errno);
    }
    UniqueFd fd(
        ::openat(folder.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd) {
        throw TollivaneError::io(failure, errno);
    }
    const auto fail = [&](int errorNumber, const std::string& call) {
        fd.reset();
        ::unlinkat(folder.get(), temporary.c_str(), 0);
        return TollivaneError::io(call, errorNumber);
    };

    std::size_t written = 0;
    while (written < data.size()) {
        const ssize_t n = ::write(fd.get(), data.data() + written, data.size() - written);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw fail(errno, failure);
        }
        written += static_cast<std::size_t>(n);
    }
    if (const int synced = sync ? sync(fd.get()) : systemSync(fd.get()); synced != 0) {
        throw fail(synced, failure);
    }
    struct stat status
    {
    };
    if (::fstat(fd.get(), &status) != 0) {
        throw fail(errno, failure);
    }
    // A failing close can report a lost write on network file systems.
    if (::close(fd.release()) != 0) {
        throw fail(errno, failure);
    }
    if (::renameat(folder.get(), temporary.c_str(), folder.get(), name.c_str()) != 0) {
        throw fail(errno, "rename");
    }
    syncFolder(folder.get(), sync);
    return status;
}

FileIO::Whole FileIO::readWhole(const std::filesystem::path& path, std::size_t limit)
{
    const std::string failure = "read " + path.filename().string();
    struct stat status
    {
    };
    // What is no file is judged before it is opened (opening a socket fails,
    // opening a device may do something), then again on what was opened.
    const auto judge = [&]() -> std::optional<Whole> {
        if (S_ISDIR(status.st_mode)) {
            throw TollivaneError::io(failure, EISDIR);
        }
        if (!S_ISREG(status.st_mode) || static_cast<std::uint64_t>(status.st_size) > limit) {
            return Whole{std::nullopt, true};
        }
        return std::nullopt;
    };
    if (::stat(path.c_str(), &status) != 0) {
        if (errno == ENOENT) {
            return {};
        }
        throw TollivaneError::io(failure, errno);
    }
    if (auto unfit = judge()) {
        return *unfit;
    }
    // Non-blocking, so that a pipe put there meanwhile opens at once; no
    // controlling terminal is taken from a terminal device.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) {
        if (errno == ENOENT) {
            return {};
        }
        throw TollivaneError::io(failure, errno);
    }
    if (::fstat(fd.get(), &status) != 0) {
        throw TollivaneError::io(failure, errno);
    }
    if (auto unfit = judge()) {
        return *unfit;
    }
    std::string content;
    content.reserve(static_cast<std::size_t>(status.st_size));
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw TollivaneError::io(failure, errno);
        }
        if (n == 0) {
            break;
        }
        // A file that grows while it is read is held to the same limit.
        if (static_cast<std::size_t>(n) > limit - content.size()) {
            return {std::nullopt, true};
        }
        content.append(buffer, static_cast<std::size_t>(n));
    }
    return {std::move(content), false};
}

std::vector<std::filesystem::path> FileIO::temporariesOf(const std::filesystem::path& path)
{
    // "." + name + "." + a UUID of 36 characters, as writeAtomically names them.
    constexpr std::size_t kUuidLength = 36;
    const std::string prefix = "." + path.filename().string() + ".";
    const auto isUuid = [](std::string_view text) {
        if (text.size() != kUuidLength) {
            return false;
        }
        for (std::size_t i = 0; i < text.size(); ++i) {
            const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
            const char c = text[i];
            if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
                return false;
            }
        }
        return true;
    };
    std::vector<std::filesystem::path> found;
    std::error_code error;
    for (std::filesystem::directory_iterator it(path.parent_path(), error), end;
         !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with(prefix) && isUuid(std::string_view(name).substr(prefix.size()))) {
            found.push_back(it->path());
        }
    }
    return found;
}

UniqueFd FileIO::lockFile(const std::filesystem::path& path, int operation, int attempts)
{
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!fd) {
        return {};
    }
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (::flock(fd.get(), operation | LOCK_NB) == 0) {
            return fd;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            break;
        }
        std::this_thread::sleep_for(kLockRetryDelay);
    }
    // The caller may name the reason; closing must not overwrite it.
    const int reason = errno;
    fd.reset();
    errno = reason;
    return {};
}

}  // namespace kit
