#include "kit/Store/FileIO.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "kit/Store/RandomUuid.hpp"
#include "kit/Util/TollivaneError.hpp"

namespace kit {
namespace {

constexpr auto kLockRetryDelay = std::chrono::milliseconds(20);

}  // namespace

struct stat FileIO::writeAtomically(ByteView data, const std::filesystem::path& path)
{
    const std::string name = path.filename().string();
    const std::filesystem::path temporary =
        path.parent_path() / ("." + name + "." + randomUuidText());
    const std::string failure = "write " + name;

    UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd) {
        throw TollivaneError::io(failure, errno);
    }
    const auto fail = [&](int errorNumber, const std::string& call) {
        fd.reset();
        ::unlink(temporary.c_str());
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
    if (::fsync(fd.get()) != 0) {
        throw fail(errno, failure);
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
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        throw fail(errno, "rename");
    }
    return status;
}

std::optional<std::string> FileIO::readWhole(const std::filesystem::path& path)
{
    const std::string failure = "read " + path.filename().string();
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        throw TollivaneError::io(failure, errno);
    }
    std::string content;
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
        content.append(buffer, static_cast<std::size_t>(n));
    }
    return content;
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
