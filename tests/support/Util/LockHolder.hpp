#pragma once

#include <sys/types.h>

#include <filesystem>

namespace kit::test {

// Another process that holds an exclusive flock() on a file (made when
// missing) until this object dies, as a writer in another program would.
class LockHolder
{
public:
    explicit LockHolder(const std::filesystem::path& file);
    ~LockHolder();
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

private:
    void letGo();

    pid_t m_child = -1;
    int m_release = -1;
};

}  // namespace kit::test
