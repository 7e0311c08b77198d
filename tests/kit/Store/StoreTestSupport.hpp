#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "kit/Util/TollivaneError.hpp"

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

}  // namespace kit::test
