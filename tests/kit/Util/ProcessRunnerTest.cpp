#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Util/Pidfd.hpp"
#include "kit/Util/ProcessRunner.hpp"
#include "kit/Util/UniqueFd.hpp"

#include "tests/support/Util/TempDir.hpp"

namespace kit {
namespace {

namespace fs = std::filesystem;
using Seconds = std::chrono::duration<double>;

// Fake programs: small shell scripts written into a temporary folder.
class ProcessRunnerTest : public ::testing::Test
{
protected:
    std::string script(const std::string& name, const std::string& body,
                       fs::perms mode = fs::perms::owner_all)
    {
        const fs::path path = m_dir / name;
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(path, mode);
        return path.string();
    }

    std::string text(const std::optional<Bytes>& bytes)
    {
        return bytes ? std::string(bytes->begin(), bytes->end()) : "(nothing)";
    }

    // Whether this process has no child left, running or waiting to be
    // waited for. Each test runs in a process of its own.
    static bool noChildren() { return waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD; }

    // Whether the process `pid` (not a child of ours) ends within 10 s.
    static bool ends(pid_t pid)
    {
        const UniqueFd handle(pidfd_open(pid, 0));
        if (!handle) {
            return errno == ESRCH;
        }
        pollfd exit{handle.get(), POLLIN, 0};
        return poll(&exit, 1, 10000) == 1;
    }

    test::TempDir m_dir;
    ProcessRunner m_runner;
};

TEST_F(ProcessRunnerTest, ReturnsWhatTheProgramPrinted)
{
    const std::string echo = script("echo", R"(printf '%s|' "$0" "$@")");
    EXPECT_EQ(text(m_runner.run(echo, {"status", "--json", "two words"}, 5)),
              echo + "|status|--json|two words|");

    // The exit status is not looked at; output that only starts or ends with
    // white space is kept whole.
    EXPECT_EQ(text(m_runner.run(script("fails", "printf ' {}\\n'; exit 3"), {}, 5)), " {}\n");
    // Standard error is not collected.
    EXPECT_EQ(text(m_runner.run(script("stderr", "echo noise >&2; printf out"), {}, 5)), "out");
}

TEST_F(ProcessRunnerTest, GivesNothingForProgramsThatCannotRunOrSayNothing)
{
    fs::create_directory(m_dir / "folder");
    const std::string blank = script("blank", "printf ' \\t\\r\\n \\n'");
    const std::string silent = script("silent", "exit 0");
    const std::string plain = script("plain", "printf x", fs::perms::owner_read);
    const std::map<std::string, std::string> cases = {
        {"only white space", blank},
        {"no output", silent},
        {"not executable", plain},
        {"missing", (m_dir / "missing").string()},
        {"a folder", (m_dir / "folder").string()},
        {"a relative path", fs::relative(blank, fs::current_path()).string()},
        {"no path", ""},
    };
    for (const auto& [what, path] : cases) {
        SCOPED_TRACE(what + ": " + path);
        EXPECT_EQ(m_runner.run(path, {}, 5), std::nullopt);
    }
    EXPECT_TRUE(noChildren());
}

TEST_F(ProcessRunnerTest, AcceptsOutputUpToTheLimitAndNothingBeyond)
{
    const std::string dump = script("dump", R"(head -c "$1" /dev/zero)");
    const std::size_t limit = ProcessRunner::kMaxOutputBytes;

    const std::optional<Bytes> atLimit = m_runner.run(dump, {std::to_string(limit)}, 30);
    ASSERT_TRUE(atLimit);
    EXPECT_EQ(atLimit->size(), limit);
    EXPECT_EQ(m_runner.run(dump, {std::to_string(limit + 1)}, 30), std::nullopt);
    // A program that goes on printing is ended once it passes the limit.
    EXPECT_EQ(m_runner.run(script("endless", "exec cat /dev/zero"), {}, 30), std::nullopt);
    EXPECT_TRUE(noChildren());
}

TEST_F(ProcessRunnerTest, EndsAProgramAtTheDeadlineAndLeavesNoChild)
{
    struct Case
    {
        const char* what;
        const char* body;
    };
    const Case cases[] = {
        {"sleeps", "sleep 30"},
        {"printed and sleeps", "printf partial; sleep 30"},
        {"ignores SIGTERM", "trap '' TERM; printf partial; sleep 30"},
        {"closed its output and sleeps", "exec >&-; sleep 30"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(m_runner.run(script("slow", c.body), {}, 0.3), std::nullopt);
        // Far less than the 30 s the program would take.
        EXPECT_LT(Seconds(std::chrono::steady_clock::now() - start).count(), 10);
        EXPECT_TRUE(noChildren());
    }
}

TEST_F(ProcessRunnerTest, EndsWhatTheProgramLeftHoldingItsOutput)
{
    // The program exits at once, but a helper it started keeps the output
    // open past the deadline: nothing is returned and the helper is ended.
    const std::string pidFile = (m_dir / "helper").string();
    const std::string body = "sleep 30 &\necho $! > '" + pidFile + "'\nprintf partial";
    EXPECT_EQ(m_runner.run(script("forks", body), {}, 0.5), std::nullopt);
    EXPECT_TRUE(noChildren());

    pid_t helper = 0;
    ASSERT_TRUE(std::ifstream(pidFile) >> helper);
    EXPECT_TRUE(ends(helper));
}

TEST_F(ProcessRunnerTest, TheProgramGetsOnlyTheThreeStandardDescriptors)
{
    // A descriptor this process leaves open across exec on purpose.
    const int leaked = dup2(UniqueFd(::open("/dev/null", O_RDONLY)).get(), 57);
    ASSERT_EQ(leaked, 57);

    // ls holds the folder it lists open while it reads the links.
    const std::optional<Bytes> listing =
        m_runner.run(script("fds", "exec ls -ln /proc/self/fd/"), {}, 5);
    ::close(leaked);
    ASSERT_TRUE(listing);

    std::map<int, std::string> open;
    std::istringstream lines(std::string(listing->begin(), listing->end()));
    for (std::string line; std::getline(lines, line);) {
        const std::size_t arrow = line.find(" -> ");
        if (arrow == std::string::npos) {
            continue;
        }
        const std::size_t number = line.rfind(' ', arrow - 1) + 1;
        open[std::stoi(line.substr(number, arrow - number))] = line.substr(arrow + 4);
    }
    SCOPED_TRACE(std::string(listing->begin(), listing->end()));
    EXPECT_EQ(open[0], "/dev/null");
    EXPECT_EQ(open[1].rfind("pipe:", 0), 0U);
    EXPECT_EQ(open[2], "/dev/null");
    for (const auto& [fd, target] : open) {
        if (fd > 2) {
            EXPECT_EQ(target.rfind("/proc/", 0), 0U) << "descriptor " << fd << " -> " << target;
        }
    }
    EXPECT_EQ(open.count(57), 0U);
}

TEST_F(ProcessRunnerTest, RunsFromSeveralThreadsWithoutWaitingForEachOther)
{
    // Were the output pipe of one run inherited by the program of another,
    // the quick runs would see the end of their output only when the slow
    // program ends. The slow one says it runs through "ready" and waits for
    // a line on "go".
    const fs::path ready = m_dir / "ready";
    const fs::path go = m_dir / "go";
    ASSERT_EQ(mkfifo(ready.c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(go.c_str(), 0600), 0);
    const UniqueFd readyFd(::open(ready.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    const UniqueFd goFd(::open(go.c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_TRUE(readyFd && goFd);

    const std::string slow = script("slow", "echo > '" + ready.string() + "'; read line < '" +
                                                go.string() + "'; printf \"$line\"");
    const std::string quick = script("quick", R"(printf '%s' "$1")");
    auto slowRun = std::async(std::launch::async, [&] { return m_runner.run(slow, {}, 60); });
    pollfd started{readyFd.get(), POLLIN, 0};
    ASSERT_EQ(poll(&started, 1, 10000), 1);

    for (int i = 0; i < 8; ++i) {
        const std::string word = "quick" + std::to_string(i);
        EXPECT_EQ(text(m_runner.run(quick, {word}, 15)), word);
    }
    EXPECT_EQ(slowRun.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    ASSERT_EQ(::write(goFd.get(), "slow\n", 5), 5);
    EXPECT_EQ(text(slowRun.get()), "slow");
}

}  // namespace
}  // namespace kit
