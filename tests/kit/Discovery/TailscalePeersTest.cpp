/*
 * Tests TailscalePeers: how it reads `tailscale status --json` output into TailscalePeer records,
 * how it builds candidate program paths from a search path plus its install places, and how
 * refresh runs the command through a CommandRunner at most once per interval on a clock. Parse
 * tests feed byte buffers taken from fixture files or built JSON strings. The fixture-based tests
 * use a FakeRunner and callbacks that record lookups, with state guarded by one mutex because
 * refresh can run on another thread. A last test runs shell scripts through the real ProcessRunner
 * in a temporary folder.
 */
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Discovery/TailscalePeer.hpp"
#include "kit/Discovery/TailscalePeers.hpp"
#include "kit/Net/IPAddr.hpp"
#include "kit/Util/CommandRunner.hpp"
#include "kit/Util/MonotonicClock.hpp"
#include "kit/Util/ProcessRunner.hpp"

#include "tests/support/Net/AddressText.hpp"
#include "tests/support/Util/TempDir.hpp"

namespace kit {

// Lets gtest print a TailscalePeer in failure messages, found by argument-dependent lookup in
// namespace kit; the relayed flag appears only when it is true.
void PrintTo(const TailscalePeer& peer, std::ostream* out)
{
    *out << "{" << peer.hostName << ", " << peer.dnsName << ", " << peer.address
         << (peer.relayed ? ", relayed}" : "}");
}

namespace {

namespace fs = std::filesystem;
using test::addr;
using Peers = std::vector<TailscalePeer>;

// TOLLIVANE_SOURCE_DIR must be defined when building; running.json and stopped.json are read from
// this folder.
const fs::path kFixtures = fs::path(TOLLIVANE_SOURCE_DIR) / "tests/kit/Discovery/TailscaleStatus";

// Copies the characters one by one into Bytes, with no terminator added.
Bytes bytes(std::string_view text) { return {text.begin(), text.end()}; }

Bytes fixture(const std::string& name)
{
    std::ifstream in(kFixtures / name, std::ios::binary);
    // Reads the whole file; a missing file leaves the stream failed and gives empty Bytes, which
    // the parse cases below show yields no peers.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What running.json holds that the lookup keeps, in node-key order.
Peers runningPeers()
{
    // Fields are hostName, dnsName, address and relayed; an empty host or DNS name is kept rather
    // than dropped.
    return {
        {"nas", "nas.example-net.ts.net", addr("100.64.0.7"), true},
        {"idlebox", "", addr("100.80.1.1"), false},
        {"", "", addr("100.90.0.1"), false},
        {"desk", "desk.example-net.ts.net", addr("100.101.2.3"), false},
    };
}

// One online peer with `address`, as the command prints it.
std::string peerJson(const std::string& name, const std::string& address)
{
    // Name and address are pasted in without escaping, so they must not contain quotes or
    // backslashes.
    return R"({"HostName":")" + name + R"(","TailscaleIPs":[")" + address + R"("],"Online":true})";
}

std::string statusJson(const std::string& name, const std::string& address)
{
    // Wraps the one peer in a Running backend state under the key "nodekey:1", the smallest output
    // refresh accepts.
    return R"({"BackendState":"Running","Peer":{"nodekey:1":)" + peerJson(name, address) + "}}";
}

TEST(TailscaleStatus, ReadsTheOutputOfARunningNetwork)
{
    EXPECT_EQ(TailscalePeers::parse(fixture("running.json")), runningPeers());
    // The same peers, but the network is not running.
    EXPECT_EQ(TailscalePeers::parse(fixture("stopped.json")), Peers());
}

TEST(TailscaleStatus, ReadsOnlyAnObjectWithAPeerObject)
{
    const std::string good = peerJson("good", "100.64.1.1");
    // The expected result for `good`: no DNS name in its JSON gives an empty dnsName, and relayed
    // is false.
    const Peers one = {{"good", "", addr("100.64.1.1"), false}};
    struct Case
    {
        std::string output;
        Peers expected;
    };
    // The `good.substr(0, good.size() - 1)` cases drop the peer's closing brace so an "ID" field
    // can be appended. Only a Self object whose string ID equals the peer's ID removes that peer;
    // a Self that is a string, or a numeric ID, keeps it.
    const Case cases[] = {
        {"", {}},
        {"not json", {}},
        {"null", {}},
        {"[" + good + "]", {}},
        {R"("Running")", {}},
        {R"({"Peer":{"k":)" + good + "}", {}},  // cut short
        {"{}", {}},
        {R"({"Peer":[)" + good + "]}", {}},
        {R"({"Peer":null})", {}},
        {R"({"Peer":{}})", {}},
        {R"({"Peer":{"k":)" + good + "}}", one},
        {R"({"BackendState":"NeedsLogin","Peer":{"k":)" + good + "}}", {}},
        {R"({"BackendState":"running","Peer":{"k":)" + good + "}}", {}},
        // A state that is not a text is no reason to stop.
        {R"({"BackendState":3,"Peer":{"k":)" + good + "}}", one},
        {R"({"BackendState":null,"Peer":{"k":)" + good + "}}", one},
        // Without a usable own id no peer counts as this computer.
        {R"({"Self":"good","Peer":{"k":)" + good.substr(0, good.size() - 1) + R"(,"ID":"x"}}})",
         one},
        {R"({"Self":{"ID":5},"Peer":{"k":)" + good.substr(0, good.size() - 1) + R"(,"ID":5}}})",
         one},
        {R"({"Self":{"ID":"x"},"Peer":{"k":)" + good.substr(0, good.size() - 1) + R"(,"ID":"x"}}})",
         {}},
        // Text that is not UTF-8 is not JSON.
        {R"({"Peer":{"k":)" + peerJson("bad\xff", "100.64.1.1") + "}}", {}},
    };
    for (const Case& c : cases) {
        // Prints the input with any failure, so the failing case can be told apart.
        SCOPED_TRACE(c.output);
        EXPECT_EQ(TailscalePeers::parse(bytes(c.output)), c.expected);
    }
}

TEST(TailscaleStatus, KeepsTheFirstPeersInNodeKeyOrder)
{
    // Written in descending key order, with a peer that does not count
    // among them.
    std::string peers;
    // Keys below 10 get a leading zero so that text order matches number order: "nodekey:09" sorts
    // before "nodekey:10".
    for (int i = 99; i >= 0; --i) {
        const std::string key = (i < 10 ? "nodekey:0" : "nodekey:") + std::to_string(i);
        const std::string address = "100.64.0." + std::to_string(i + 1);
        // Key 3 gets an empty object, which is not counted as a peer, so index 3 of the result
        // holds nodekey:04.
        peers += "\"" + key + "\":" + (i == 3 ? "{}" : peerJson(key, address)) + ",";
    }
    // Removes the comma after the last entry, which would make the object invalid JSON.
    peers.pop_back();
    const Peers found = TailscalePeers::parse(bytes(R"({"Peer":{)" + peers + "}}"));

    // Assert first so the indexing below never reads past the end. With 03 skipped, keys 00 to 64
    // make 64 peers, which is what these checks expect of kMaxPeers.
    ASSERT_EQ(found.size(), TailscalePeers::kMaxPeers);
    EXPECT_EQ(found.front().hostName, "nodekey:00");
    EXPECT_EQ(found[3].hostName, "nodekey:04");
    EXPECT_EQ(found.back().hostName, "nodekey:64");
    EXPECT_EQ(found.back().address, addr("100.64.0.65"));
}

TEST(TailscaleStatus, CutsLongNamesAndSkipsDeepNesting)
{
    const std::string longName(300, 'n');
    // 100000 nested arrays under a key the parser does not use; TailscaleIPs after it must still
    // be read.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    const std::string output = R"({"Peer":{"k":{"HostName":")" + longName + R"(","DNSName":")" +
                               longName + R"(...","Deep":)" + deep +
                               R"(,"TailscaleIPs":["100.64.1.1"],"Online":true}}})";
    const Peers found = TailscalePeers::parse(bytes(output));
    ASSERT_EQ(found.size(), 1U);
    // 300 characters cut to 64 for the host name and to 253 for the DNS name; the "..." after the
    // DNS name falls beyond the cut.
    EXPECT_EQ(found[0].hostName, std::string(64, 'n'));
    EXPECT_EQ(found[0].dnsName, std::string(253, 'n'));
}

TEST(TailscaleCommand, LooksOnlyInAbsoluteFoldersThenTheInstallPlaces)
{
    const std::vector<std::string> places(TailscalePeers::kInstallPlaces.begin(),
                                          TailscalePeers::kInstallPlaces.end());
    // Candidates from the search path come first, then every install place in its order.
    const auto withPlaces = [&](std::vector<std::string> found) {
        found.insert(found.end(), places.begin(), places.end());
        return found;
    };
    struct Case
    {
        std::optional<std::string> path;
        std::vector<std::string> expected;
    };
    // Only absolute entries count: "bin", the empty entry, "./tools", "relative/dir" and "." are
    // dropped. "/opt/ts/" gives the same path as "/opt/ts", and the duplicate is kept.
    const Case cases[] = {
        {std::nullopt, places},
        {"", places},
        {":", places},
        {"/usr/local/bin:/usr/bin", withPlaces({"/usr/local/bin/tailscale", "/usr/bin/tailscale"})},
        {"bin::./tools:/opt/ts/:relative/dir:.:/opt/ts",
         withPlaces({"/opt/ts/tailscale", "/opt/ts/tailscale"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.value_or("(no PATH)"));
        EXPECT_EQ(TailscalePeers::candidates(c.path), c.expected);
    }
}

TEST(TailscaleCommand, RunsOnlyRegularExecutableFiles)
{
    const test::TempDir dir;
    std::ofstream(dir / "program") << "#!/bin/sh\n";
    std::ofstream(dir / "data") << "text\n";
    // The script is owner-readable, -writable and -executable; the data file gets no execute bit.
    fs::permissions(dir / "program", fs::perms::owner_all);
    fs::permissions(dir / "data", fs::perms::owner_read | fs::perms::owner_write);
    fs::create_directory(dir / "folder");
    // "link" points at the executable so it is followed, "dangling" points at nothing, and
    // "missing" is never created.
    fs::create_symlink(dir / "program", dir / "link");
    fs::create_symlink(dir / "missing", dir / "dangling");

    const std::pair<const char*, bool> cases[] = {
        {"program", true}, {"link", true},      {"data", false},
        {"folder", false}, {"dangling", false}, {"missing", false},
    };
    for (const auto& [name, executable] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(TailscalePeers::isExecutableFile((dir / name).string()), executable);
    }
}

// Answers runs with what a test sets, and counts them.
class FakeRunner final : public CommandRunner
{
public:
    using Answer = std::function<std::optional<Bytes>()>;

    // Records the call and copies the answer under the lock, then calls the answer outside it. An
    // answer that blocks, as in the concurrency test, then leaves runs() and last() readable
    // meanwhile.
    std::optional<Bytes> run(const std::string& executable,
                             const std::vector<std::string>& arguments, double timeout) override
    {
        Answer answer;
        {
            std::lock_guard lock(m_mutex);
            ++m_runs;
            m_last = {executable, arguments, timeout};
            answer = m_answer;
        }
        return answer();
    }

    void answer(Answer answer)
    {
        std::lock_guard lock(m_mutex);
        m_answer = std::move(answer);
    }
    void print(const std::string& output)
    {
        // Every later run returns the same bytes until the answer is replaced.
        answer([bytes = bytes(output)] { return std::optional(bytes); });
    }

    int runs()
    {
        std::lock_guard lock(m_mutex);
        return m_runs;
    }

    struct Call
    {
        std::string executable;
        std::vector<std::string> arguments;
        double timeout = 0;
    };
    // Returns a copy, so the caller can read it while other threads run.
    Call last()
    {
        std::lock_guard lock(m_mutex);
        return m_last;
    }

private:
    std::mutex m_mutex;
    // By default a run fails, as a command that printed nothing usable would.
    Answer m_answer = [] { return std::nullopt; };
    int m_runs = 0;
    Call m_last;
};

class TailscalePeersTest : public ::testing::Test
{
protected:
    // The clock starts at 1000. Both callbacks read fixture fields under m_mutex because refresh
    // may run on another thread. With the default m_installed, /opt/ts/tailscale is looked at
    // first and fails.
    TailscalePeersTest()
        : m_runner(std::make_shared<FakeRunner>()),
          m_clock(std::make_shared<ManualClock>(1000)),
          m_peers(
              m_runner, m_clock,
              [this] {
                  std::lock_guard lock(m_mutex);
                  return m_own;
              },
              [this](const std::string& path) {
                  std::lock_guard lock(m_mutex);
                  m_looked.push_back(path);
                  return path == m_installed;
              },
              "/opt/ts:/usr/bin")
    {}

    void setOwn(std::vector<IPAddr> own)
    {
        std::lock_guard lock(m_mutex);
        m_own = std::move(own);
    }
    void setInstalled(std::string path)
    {
        std::lock_guard lock(m_mutex);
        m_installed = std::move(path);
    }
    // Hands back the paths looked at since the last call and clears them, so each check sees only
    // new lookups.
    std::vector<std::string> takeLooked()
    {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_looked, {});
    }

    static Peers peer(const std::string& name, const std::string& address)
    {
        return {{name, "", addr(address.c_str()), false}};
    }

    const std::shared_ptr<FakeRunner> m_runner;
    const std::shared_ptr<ManualClock> m_clock;
    std::mutex m_mutex;
    std::vector<IPAddr> m_own = {addr("100.100.0.1")};
    std::string m_installed = "/usr/bin/tailscale";
    std::vector<std::string> m_looked;
    // Declared last so that it is built after the mutex and fields its callbacks read.
    TailscalePeers m_peers;
};

TEST_F(TailscalePeersTest, RunsTheCommandAtMostOncePerInterval)
{
    m_runner->print(statusJson("a", "100.64.0.1"));
    EXPECT_EQ(m_peers.refresh(), peer("a", "100.64.0.1"));
    ASSERT_EQ(m_runner->runs(), 1);
    EXPECT_EQ(m_runner->last().executable, "/usr/bin/tailscale");
    EXPECT_EQ(m_runner->last().arguments, (std::vector<std::string>{"status", "--json"}));
    EXPECT_EQ(m_runner->last().timeout, TailscalePeers::kTimeout);

    m_runner->print(statusJson("b", "100.64.0.2"));
    // Clock at 1029.9 is within the 30 s after the run at 1000, so the cached list comes back; at
    // 1030 a new run happens.
    m_clock->advance(29.9);
    EXPECT_EQ(m_peers.refresh(), peer("a", "100.64.0.1"));
    EXPECT_EQ(m_runner->runs(), 1);
    m_clock->advance(0.1);
    EXPECT_EQ(m_peers.refresh(), peer("b", "100.64.0.2"));
    EXPECT_EQ(m_runner->runs(), 2);

    // A failed run empties the list, and is not tried again before the
    // interval has passed.
    m_runner->answer([] { return std::nullopt; });
    // Trace: the failed run at 1060 empties the list; at 1089 nothing runs; at 1090 the fourth run
    // gives "c".
    m_clock->advance(30);
    EXPECT_EQ(m_peers.refresh(), Peers());
    m_runner->print(statusJson("c", "100.64.0.3"));
    m_clock->advance(29);
    EXPECT_EQ(m_peers.refresh(), Peers());
    EXPECT_EQ(m_runner->runs(), 3);
    m_clock->advance(1);
    EXPECT_EQ(m_peers.refresh(), peer("c", "100.64.0.3"));
    EXPECT_EQ(m_runner->runs(), 4);
}

TEST_F(TailscalePeersTest, RunsNothingWithoutATailscaleAddress)
{
    setOwn({});
    EXPECT_EQ(m_peers.refresh(), Peers());
    EXPECT_EQ(m_runner->runs(), 0);
    // With no own Tailscale address, not even the program search happens.
    EXPECT_EQ(takeLooked(), std::vector<std::string>());

    // Not even with a list in the cache, which stays as it was.
    setOwn({addr("100.100.0.1")});
    m_runner->print(statusJson("a", "100.64.0.1"));
    EXPECT_EQ(m_peers.refresh(), peer("a", "100.64.0.1"));
    setOwn({});
    m_clock->advance(60);
    EXPECT_EQ(m_peers.refresh(), Peers());
    EXPECT_EQ(m_runner->runs(), 1);
    setOwn({addr("100.100.0.1")});
    // Going back to 1001 is one second after the run at 1000, so the cached "a" is still within
    // the interval. The empty answer given without an own address left the cache untouched.
    m_clock->advance(-59);
    EXPECT_EQ(m_peers.refresh(), peer("a", "100.64.0.1"));
    EXPECT_EQ(m_runner->runs(), 1);
}

TEST_F(TailscalePeersTest, WithoutTheCommandFindsNobodyAndWaitsTheInterval)
{
    // No candidate matches, so the whole candidate list is looked at, in order, and nothing runs.
    setInstalled("");
    m_runner->print(statusJson("a", "100.64.0.1"));
    EXPECT_EQ(m_peers.refresh(), Peers());
    EXPECT_EQ(m_runner->runs(), 0);
    EXPECT_EQ(takeLooked(), TailscalePeers::candidates("/opt/ts:/usr/bin"));

    m_clock->advance(29);
    EXPECT_EQ(m_peers.refresh(), Peers());
    EXPECT_EQ(takeLooked(), std::vector<std::string>());

    // The first place that has it wins.
    setInstalled("/opt/ts/tailscale");
    // At 30 s the search happens again and stops at the first match, so /usr/bin is not looked at.
    m_clock->advance(1);
    EXPECT_EQ(m_peers.refresh(), peer("a", "100.64.0.1"));
    EXPECT_EQ(m_runner->last().executable, "/opt/ts/tailscale");
    EXPECT_EQ(takeLooked(), std::vector<std::string>{"/opt/ts/tailscale"});
}

TEST_F(TailscalePeersTest, CallersDuringARunGetThePreviousListAtOnce)
{
    m_runner->print(statusJson("a", "100.64.0.1"));
    ASSERT_EQ(m_peers.refresh(), peer("a", "100.64.0.1"));

    // The first run waits for the test; a second one, which must not
    // start, would answer at once.
    std::promise<void> entered;
    std::promise<void> release;
    std::atomic<bool> first = true;
    // std::function needs a copyable callable, so the one-shot future is made shared before
    // capture. The first call signals `entered` and blocks until released; any later call answers
    // at once with "second".
    m_runner->answer([&, done = release.get_future().share()] {
        if (!first.exchange(false)) {
            return std::optional(bytes(statusJson("second", "100.64.0.9")));
        }
        entered.set_value();
        done.wait();
        return std::optional(bytes(statusJson("b", "100.64.0.2")));
    });
    m_clock->advance(30);
    // Runs refresh on its own thread; the run it starts, at 1030, blocks inside the answer.
    auto slow = std::async(std::launch::async, [&] { return m_peers.refresh(); });
    // Waits until the slow run is in progress before testing other callers.
    entered.get_future().wait();

    EXPECT_EQ(m_peers.refresh(), peer("a", "100.64.0.1"));
    // However long the run takes.
    m_clock->advance(60);
    EXPECT_EQ(m_peers.refresh(), peer("a", "100.64.0.1"));
    // The initial run plus the blocked one; the calls made meanwhile started nothing.
    EXPECT_EQ(m_runner->runs(), 2);

    release.set_value();
    EXPECT_EQ(slow.get(), peer("b", "100.64.0.2"));
    // The run counts from when it started, 60 s ago: the next one is due.
    m_runner->print(statusJson("c", "100.64.0.3"));
    // The clock is at 1090 and the slow run started at 1030, 60 s ago, so this call runs again.
    EXPECT_EQ(m_peers.refresh(), peer("c", "100.64.0.3"));
    EXPECT_EQ(m_runner->runs(), 3);
}

TEST_F(TailscalePeersTest, ARunThatThrowsLetsTheNextCallerTry)
{
    m_runner->answer([]() -> std::optional<Bytes> { throw std::bad_alloc(); });
    // The exception reaches the caller of refresh.
    EXPECT_THROW(m_peers.refresh(), std::bad_alloc);
    m_runner->print(statusJson("a", "100.64.0.1"));
    // At the same clock time the command runs again: a thrown run leaves no run in progress and
    // starts no wait.
    EXPECT_EQ(m_peers.refresh(), peer("a", "100.64.0.1"));
}

// Puts the calling process in `folder` until it dies.
class WorkingFolder
{
public:
    // The working folder belongs to the whole process, so every thread sees the change until the
    // destructor restores it.
    explicit WorkingFolder(const fs::path& folder) : m_before(fs::current_path())
    {
        fs::current_path(folder);
    }
    ~WorkingFolder() { fs::current_path(m_before); }
    // Copies are deleted so the old folder is restored exactly once.
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

private:
    fs::path m_before;
};

TEST(TailscaleCommandRun, AFakeInAnAbsoluteFolderWinsOverOneInARelativeFolder)
{
    const test::TempDir dir;
    const auto install = [&](const std::string& folder, const std::string& body) {
        fs::create_directories(dir / folder);
        const fs::path program = dir / folder / "tailscale";
        std::ofstream(program) << "#!/bin/sh\n" << body << "\n";
        // Without the execute bit isExecutableFile would refuse the script.
        fs::permissions(program, fs::perms::owner_all);
    };
    const fs::path args = dir / "args";
    // The scripts in relative folders print a different peer, so running one of them would fail
    // the comparison below.
    const std::string relative = "printf '" + statusJson("relative", "100.64.9.9") + "'";
    install("here", relative);
    // Placed directly in the temporary folder, where the empty entry and "." would point once it
    // is the working folder.
    install("", relative);
    // Writes each argument on its own line to `args`, then prints the running.json fixture.
    install("abs", "printf '%s\\n' \"$@\" > '" + args.string() + "'\nexec cat '" +
                       (kFixtures / "running.json").string() + "'");
    const WorkingFolder inside(dir.path());

    // Only programs in the temporary folder may run, so that a real
    // `tailscale` never does.
    std::vector<std::string> looked;
    TailscalePeers peers(
        std::make_shared<ProcessRunner>(), std::make_shared<ManualClock>(),
        [] { return std::vector<IPAddr>{addr("100.100.0.1")}; },
        [&](const std::string& path) {
            looked.push_back(path);
            return path.rfind(dir.path().string() + "/", 0) == 0 &&
                   TailscalePeers::isExecutableFile(path);
        },
        "here::.:" + (dir / "abs").string() + ":/usr/bin");

    EXPECT_EQ(peers.refresh(), runningPeers());
    // Relative entries never reach the check, and the search stops at the first match, so /usr/bin
    // is never looked at.
    EXPECT_EQ(looked, std::vector<std::string>{(dir / "abs" / "tailscale").string()});
    std::ifstream argsFile(args);
    const std::string written((std::istreambuf_iterator<char>(argsFile)),
                              std::istreambuf_iterator<char>());
    // "status" and "--json" arrive as two separate arguments.
    EXPECT_EQ(written, "status\n--json\n");
}

}  // namespace
}  // namespace kit
