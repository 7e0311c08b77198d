#include "tests/support/Util/LockHolder.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace kit::test {

LockHolder::LockHolder(const std::filesystem::path& file)
{
    int ready[2];
    int release[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    if (::pipe2(release, O_CLOEXEC) != 0) {
        ::close(ready[0]);
        ::close(ready[1]);
        throw std::runtime_error("pipe failed");
    }
    m_child = ::fork();
    if (m_child == 0) {
        // Only the parent may hold the write end, or the read below never
        // ends. The child keeps to calls that are safe after fork().
        ::close(release[1]);
        ::close(ready[0]);
        const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        const char ok = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? '1' : '0';
        (void)!::write(ready[1], &ok, 1);
        char ignored = 0;
        (void)!::read(release[0], &ignored, 1);  // returns once the parent lets go
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    m_release = release[1];
    char ok = 0;
    const bool locked = m_child > 0 && ::read(ready[0], &ok, 1) == 1 && ok == '1';
    ::close(ready[0]);
    if (!locked) {
        letGo();
        throw std::runtime_error("the child could not lock the file");
    }
}

LockHolder::~LockHolder() { letGo(); }

void LockHolder::letGo()
{
    if (m_release >= 0) {
        ::close(m_release);
        m_release = -1;
    }
    if (m_child > 0) {
        int status = 0;
        ::waitpid(m_child, &status, 0);
        m_child = -1;
    }
}

}  // namespace kit::test
