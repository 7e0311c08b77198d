#pragma once

// Header-only: for tests that hold a connection's writer in a record that a
// peer does not read.

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace kit::test {

// How many connection writer threads ("Tollivane writer", cut to the 15
// bytes a thread name holds) are asleep until the socket takes more: inside
// send(), or in the poll before a file record (TCPSocket::awaitRoom()). The
// kernel takes no more of their bytes until the socket has room again.
inline int writersWaitingForRoom()
{
    int waiting = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string name;
        std::getline(std::ifstream(task.path() / "comm"), name);
        std::string call;
        std::getline(std::ifstream(task.path() / "syscall"), call);
        const bool inCall = [&] {
            for (const long number : {SYS_sendto, SYS_poll, SYS_ppoll}) {
                if (call.rfind(std::to_string(number) + " ", 0) == 0) {
                    return true;
                }
            }
            return false;
        }();
        if (name == "Tollivane write" && inCall) {
            ++waiting;
        }
    }
    return waiting;
}

inline bool writerWaitingForRoom() { return writersWaitingForRoom() > 0; }

// Bytes that arrived at a descriptor and are not read yet.
inline int unreadBytes(int fd)
{
    int count = 0;
    ::ioctl(fd, FIONREAD, &count);
    return count;
}

// Whether the kernel would take more bytes written to `fd` now.
inline bool writable(int fd)
{
    pollfd p{fd, POLLOUT, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLOUT) != 0;
}

// Whether the writer of the connection over `fd` is stuck inside a record, or
// before the next piece of a file: what it wrote lies unread at `peerFd`,
// and the kernel takes no more.
inline bool writerStuck(int fd, int peerFd)
{
    return unreadBytes(peerFd) > 0 && writerWaitingForRoom() && !writable(fd);
}

}  // namespace kit::test
