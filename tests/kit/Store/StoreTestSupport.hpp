#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "kit/Store/Settings.hpp"
#include "kit/Util/TollivaneError.hpp"

namespace kit {

// Failures show settings in their file form.
inline void PrintTo(const Settings& settings, std::ostream* out) { *out << settings.encode(); }

}  // namespace kit

// Small helpers shared by the store's tests.
namespace kit::test {

inline std::string readText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeText(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// The permission bits of a file, or 0 (with a failure) when it is missing.
inline mode_t modeOf(const std::filesystem::path& path)
{
    struct stat st
    {
    };
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// The TollivaneError that `f` throws, or nothing.
template <class F>
std::optional<TollivaneError> thrownBy(F&& f)
{
    try {
        f();
    } catch (const TollivaneError& e) {
        return e;
    }
    return std::nullopt;
}

// Waits for a child process; whether it exited with status 0.
inline bool exitedCleanly(pid_t child)
{
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs `iteration(0)`, `iteration(1)`, … in a child process and kills it with
// SIGKILL once the first iteration is done, so it dies in the middle of a
// later one.
inline void killWhileLooping(const std::function<void(int)>& iteration)
{
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        for (int i = 0;; ++i) {
            iteration(i);
            if (i == 0) {
                (void)!::write(ready[1], "r", 1);
            }
        }
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
}

}  // namespace kit::test
