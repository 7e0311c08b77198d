#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace kit::test {

// Runs one test of this test program in a child process of its own, for what
// only a whole process shows: how it exits, or what a SIGKILL leaves behind.
// The child is this program started again (no fork of a process whose other
// threads may hold locks), running only the disabled test named, with
// kVariable set in its environment next to `environment` ("NAME=value"), and
// `fds` as its descriptors 3, 4 and so on; its standard output goes to
// /dev/null, its errors to this program's. The child test's body checks
// isChild() and does nothing otherwise, so a run that asks for disabled
// tests passes over it.
class ChildTest
{
public:
    static constexpr const char* kVariable = "TOLLIVANE_TEST_CHILD";

    static bool isChild() { return std::getenv(kVariable) != nullptr; }

    // The child's process id, or -1 (with a test failure) when it cannot be
    // started. `test` is "Suite.DISABLED_Name".
    static pid_t start(const std::string& test, const std::vector<int>& fds,
                       const std::vector<std::string>& environment = {})
    {
        std::vector<std::string> variables = environment;
        variables.push_back(std::string(kVariable) + "=1");
        std::vector<char*> envp;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            envp.push_back(*entry);
        }
        for (std::string& variable : variables) {
            envp.push_back(variable.data());
        }
        envp.push_back(nullptr);

        std::string program = "/proc/self/exe";
        std::string filter = "--gtest_filter=" + test;
        std::string disabled = "--gtest_also_run_disabled_tests";
        std::vector<char*> argv{program.data(), filter.data(), disabled.data(), nullptr};

        // Copies above every target number first, so that no copy is
        // overwritten before it is moved into place, and none keeps its
        // close-on-exec flag by being moved onto itself.
        std::vector<int> copies;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's report would only repeat the test's name.
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        for (std::size_t i = 0; i < fds.size(); ++i) {
            const int copy = ::fcntl(fds[i], F_DUPFD_CLOEXEC, 64);
            EXPECT_GE(copy, 0);
            copies.push_back(copy);
            posix_spawn_file_actions_adddup2(&actions, copy, 3 + static_cast<int>(i));
        }
        pid_t child = -1;
        const int started =
            ::posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        for (const int copy : copies) {
            ::close(copy);
        }
        EXPECT_EQ(started, 0) << "cannot start " << test;
        return started == 0 ? child : -1;
    }

    // Waits for the child; its wait status.
    static int wait(pid_t child)
    {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0) {
            if (errno != EINTR) {
                ADD_FAILURE() << "waitpid failed";
                return -1;
            }
        }
        return status;
    }
};

}  // namespace kit::test
