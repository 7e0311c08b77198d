#pragma once

#include <unistd.h>

#include <utility>

namespace kit {

// Owns a socket descriptor while it is being set up, so every early throw
// closes it; release() hands it on to its long-term owner.
class SocketFd
{
public:
    explicit SocketFd(int fd) : m_fd(fd) {}
    ~SocketFd()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    SocketFd(const SocketFd&) = delete;
    SocketFd& operator=(const SocketFd&) = delete;
    SocketFd(SocketFd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    SocketFd& operator=(SocketFd&& other) noexcept
    {
        SocketFd old(std::move(*this));
        m_fd = std::exchange(other.m_fd, -1);
        return *this;
    }

    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

}  // namespace kit
