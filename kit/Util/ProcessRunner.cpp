#include "kit/Util/ProcessRunner.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kit/Util/Pidfd.hpp"
#include "kit/Util/UniqueFd.hpp"

namespace kit {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kReadChunk = 65536;
// Longer time-outs are taken as this, so that the deadline cannot overflow.
constexpr double kLongestTimeout = 86400;

Clock::time_point deadlineAfter(double seconds)
{
    // Written so that NaN counts as no time at all.
    const double wait = seconds > 0 ? std::min(seconds, kLongestTimeout) : 0;
    return Clock::now() +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(wait));
}

// For poll(): the milliseconds left until `deadline`, rounded up so that a
// wait never ends just short of it; 0 once it has passed.
int millisecondsUntil(Clock::time_point deadline)
{
    const Clock::duration left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) {
        return 0;
    }
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::min<decltype(ms)>(ms, INT_MAX));
}

// Moves `fd` above the three standard numbers, so that giving the child its
// 0, 1 and 2 cannot overwrite it when this process runs without some of
// them. An empty result when that fails.
UniqueFd aboveStdio(UniqueFd fd)
{
    if (!fd || fd.get() > STDERR_FILENO) {
        return fd;
    }
    return UniqueFd(fcntl(fd.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
}

// Owns a posix_spawn set-up object from its init to its destroy call.
template <class T, int (*kInit)(T*), int (*kDestroy)(T*)>
class SpawnSetting
{
public:
    SpawnSetting() : m_ready(kInit(&m_value) == 0) {}
    ~SpawnSetting()
    {
        if (m_ready) {
            kDestroy(&m_value);
        }
    }
    SpawnSetting(const SpawnSetting&) = delete;
    SpawnSetting& operator=(const SpawnSetting&) = delete;

    [[nodiscard]] bool ready() const { return m_ready; }
    T* get() { return &m_value; }

private:
    T m_value{};
    bool m_ready;
};

using SpawnActions = SpawnSetting<posix_spawn_file_actions_t, posix_spawn_file_actions_init,
                                  posix_spawn_file_actions_destroy>;
using SpawnAttributes =
    SpawnSetting<posix_spawnattr_t, posix_spawnattr_init, posix_spawnattr_destroy>;

// Starts the program with /dev/null as standard input and error, `output` as
// standard output, nothing else open, default signals, an empty signal mask
// and a process group of its own. Its process id, or nothing when it could
// not be started (glibc reports a failed exec here too).
std::optional<pid_t> spawn(const std::string& executable, const std::vector<std::string>& arguments,
                           int devNull, int output)
{
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    // posix_spawn takes char* for historical reasons; it writes nothing.
    argv.push_back(const_cast<char*>(executable.c_str()));
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    SpawnActions actions;
    if (!actions.ready() || posix_spawn_file_actions_adddup2(actions.get(), devNull, 0) != 0 ||
        posix_spawn_file_actions_adddup2(actions.get(), output, 1) != 0 ||
        posix_spawn_file_actions_adddup2(actions.get(), devNull, 2) != 0 ||
        posix_spawn_file_actions_addclosefrom_np(actions.get(), 3) != 0) {
        return std::nullopt;
    }

    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    SpawnAttributes attributes;
    constexpr int kFlags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP;
    if (!attributes.ready() || posix_spawnattr_setflags(attributes.get(), kFlags) != 0 ||
        posix_spawnattr_setsigmask(attributes.get(), &none) != 0 ||
        posix_spawnattr_setsigdefault(attributes.get(), &all) != 0 ||
        posix_spawnattr_setpgroup(attributes.get(), 0) != 0) {
        return std::nullopt;
    }

    pid_t pid = 0;
    if (posix_spawn(&pid, executable.c_str(), actions.get(), attributes.get(), argv.data(),
                    environ) != 0) {
        return std::nullopt;
    }
    return pid;
}

// A started program, until it has been waited for. However run() is left,
// an exception included, the destructor ends a program that was not waited
// for and waits for it, so none is left behind as a zombie.
class Child
{
public:
    // Watches the program through a pidfd. Without one (the system is out of
    // descriptors) it cannot be watched: it is killed and waited for at once,
    // and watched() is false.
    explicit Child(pid_t pid) : m_pid(pid), m_pidfd(pidfd_open(pid, 0))
    {
        if (!m_pidfd) {
            ::kill(-m_pid, SIGKILL);
            while (waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
            }
            m_reaped = true;
        }
    }
    ~Child()
    {
        if (!m_reaped) {
            end();
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    [[nodiscard]] bool watched() const { return m_pidfd.valid(); }
    // Readable once the program has exited.
    [[nodiscard]] int pidfd() const { return m_pidfd.get(); }

    // Ends the program (SIGTERM, then SIGKILL after kTermGrace) and whatever
    // is left of its group, then waits for it.
    void end()
    {
        if (!waitForExit(0)) {
            send(SIGTERM);
            waitForExit(ProcessRunner::kTermGrace);
        }
        send(SIGKILL);
        reap();
    }

    // Waits for the program, which has exited or been killed.
    void reap()
    {
        siginfo_t info{};
        while (waitid(P_PIDFD, static_cast<id_t>(m_pidfd.get()), &info, WEXITED) < 0 &&
               errno == EINTR) {
        }
        m_reaped = true;
    }

private:
    // Whether the program exits within `seconds` (0: has it exited).
    bool waitForExit(double seconds)
    {
        pollfd exit{m_pidfd.get(), POLLIN, 0};
        return poll(&exit, 1, millisecondsUntil(deadlineAfter(seconds))) > 0;
    }

    // To the program through its pidfd, which cannot reach another process
    // that got its number, and to its group, whose number cannot be given
    // out again while the program is not waited for. Failures (the program
    // or the group has gone) change nothing.
    void send(int number) const
    {
        pidfd_send_signal(m_pidfd.get(), number, nullptr, 0);
        ::kill(-m_pid, number);
    }

    const pid_t m_pid;
    const UniqueFd m_pidfd;
    bool m_reaped = false;
};

struct Collected
{
    Bytes bytes;
    bool exited = false;
    bool endOfOutput = false;
    bool overflowed = false;
    bool failed = false;

    [[nodiscard]] bool finished() const { return exited && endOfOutput && !overflowed && !failed; }
};

// One read of what the program printed; never holds more than one byte over
// the limit, which is enough to tell that it was passed.
void readSome(int output, Collected& collected)
{
    Bytes& bytes = collected.bytes;
    const std::size_t before = bytes.size();
    const std::size_t want = std::min(kReadChunk, ProcessRunner::kMaxOutputBytes + 1 - before);
    bytes.resize(before + want);
    const ssize_t got = ::read(output, bytes.data() + before, want);
    bytes.resize(before + (got > 0 ? static_cast<std::size_t>(got) : 0));
    if (got > 0) {
        collected.overflowed = bytes.size() > ProcessRunner::kMaxOutputBytes;
    } else if (got == 0) {
        collected.endOfOutput = true;
    } else if (errno != EINTR && errno != EAGAIN) {
        collected.failed = true;
    }
}

// Reads the program's output until it has exited and closed it, it printed
// too much, or the deadline has passed.
Collected collect(int output, const Child& child, Clock::time_point deadline)
{
    Collected collected;
    while (!(collected.exited && collected.endOfOutput) && !collected.overflowed &&
           !collected.failed) {
        const int wait = millisecondsUntil(deadline);
        if (wait == 0) {
            break;
        }
        std::array<pollfd, 2> watched{};
        nfds_t count = 0;
        if (!collected.endOfOutput) {
            watched.at(count++) = {output, POLLIN, 0};
        }
        if (!collected.exited) {
            watched.at(count++) = {child.pidfd(), POLLIN, 0};
        }
        if (poll(watched.data(), count, wait) < 0) {
            if (errno == EINTR) {
                continue;
            }
            collected.failed = true;
            break;
        }
        for (nfds_t i = 0; i < count; ++i) {
            if (watched.at(i).revents == 0) {
                continue;
            }
            if (watched.at(i).fd == output) {
                readSome(output, collected);
            } else {
                collected.exited = true;
            }
        }
    }
    return collected;
}

bool isBlank(const Bytes& bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t byte) {
        return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r';
    });
}

}  // namespace

std::optional<Bytes> ProcessRunner::run(const std::string& executable,
                                        const std::vector<std::string>& arguments, double timeout)
{
    if (executable.empty() || executable.front() != '/') {
        return std::nullopt;
    }
    const Clock::time_point deadline = deadlineAfter(timeout);

    std::array<int, 2> ends{};
    if (pipe2(ends.data(), O_CLOEXEC) != 0) {
        return std::nullopt;
    }
    UniqueFd readEnd = aboveStdio(UniqueFd(ends[0]));
    UniqueFd writeEnd = aboveStdio(UniqueFd(ends[1]));
    UniqueFd devNull = aboveStdio(UniqueFd(::open("/dev/null", O_RDWR | O_CLOEXEC)));
    if (!readEnd || !writeEnd || !devNull) {
        return std::nullopt;
    }

    const std::optional<pid_t> pid = spawn(executable, arguments, devNull.get(), writeEnd.get());
    // Only the program may hold the writing end, or the end of its output
    // would never be seen here.
    writeEnd.reset();
    devNull.reset();
    if (!pid) {
        return std::nullopt;
    }
    Child child(*pid);
    if (!child.watched()) {
        return std::nullopt;
    }

    Collected collected = collect(readEnd.get(), child, deadline);
    if (collected.finished()) {
        child.reap();
    } else {
        child.end();
    }
    readEnd.reset();
    if (!collected.finished() || isBlank(collected.bytes)) {
        return std::nullopt;
    }
    return std::move(collected.bytes);
}

}  // namespace kit
