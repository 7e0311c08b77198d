#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Discovery/Beacon.hpp"
#include "kit/Discovery/Discovery.hpp"
#include "kit/Store/DeviceId.hpp"
#include "kit/Util/ThreadExecutor.hpp"

#include "tests/kit/Discovery/DiscoveryTestSupport.hpp"
#include "tests/support/Net/AddressText.hpp"
#include "tests/support/Net/UdpProbe.hpp"
#include "tests/support/Util/ManualExecutor.hpp"

extern char** environ;

namespace kit {
namespace {

using namespace std::chrono_literals;
using test::addr;
using test::DiscoveryComputer;
using test::PeerListRecorder;

const IPAddr kLoopback = IPAddr::v4(127, 0, 0, 1);

Beacon answerFrom(const std::string& id, const std::string& name)
{
    Beacon beacon;
    beacon.id = id;
    beacon.name = name;
    beacon.port = 47811;
    return beacon;
}

std::string idOf(char digit) { return std::string(32, digit); }

// A service that is never started, on a manual executor and clock: datagrams
// go in through handle().
struct ManualService
{
    test::ManualExecutor executor;
    DiscoveryComputer computer{"studio"};
    std::shared_ptr<Discovery> discovery = Discovery::create(
        computer.store, std::shared_ptr<MainExecutor>(&executor, [](MainExecutor*) {}),
        {.clock = executor.sharedClock(), .interfaces = test::noInterfaces});
};

TEST(Discovery, TwoServicesOnCrossedPortsFindEachOtherAndHearTheGoodbye)
{
    const std::uint16_t portA = test::freeUdpPort();
    const std::uint16_t portB = test::freeUdpPort();
    ASSERT_NE(portA, portB);
    // The services' clock stands still: no periodic query is ever due and
    // nothing ages out, so each is found by the query sent at start, and is
    // removed only by its goodbye.
    auto clock = std::make_shared<ManualClock>(1000);
    test::WatchedDiscovery a({.port = portA,
                              .peerPort = portB,
                              .tcpPort = 47811,
                              .clock = clock,
                              .interfaces = test::noInterfaces},
                             "Studio", {"127.0.0.1"});
    test::WatchedDiscovery b({.port = portB,
                              .peerPort = portA,
                              .tcpPort = 5901,
                              .clock = clock,
                              .interfaces = test::noInterfaces},
                             "attic", {"127.0.0.1:5900"});
    const auto& discoveryA = a.discovery;
    const auto& discoveryB = b.discovery;
    const auto& seenByA = a.seen;
    const auto& seenByB = b.seen;

    discoveryA->start();
    discoveryB->start();
    const auto heardB = seenByA.await(test::listing(b.computer.id()));
    const auto heardA = seenByB.await(test::listing(a.computer.id()));
    ASSERT_TRUE(heardB && heardA);

    const std::string user = DeviceId::userName();
    // Without hosting, a computer says it takes no connections and has no
    // password; asking for approval is its setting alone.
    EXPECT_EQ(
        *test::findPeer(heardB->second, b.computer.id()),
        (Peer{b.computer.id(), "attic", user, kLoopback, 5901, false, false, true, std::nullopt}));
    EXPECT_EQ(*test::findPeer(heardA->second, a.computer.id()),
              (Peer{a.computer.id(), "Studio", user, kLoopback, 47811, false, false, true,
                    std::nullopt}));

    // The goodbye removes B.
    const std::size_t before = seenByA.count();
    discoveryB->stop();
    const auto gone = seenByA.await(test::notListing(b.computer.id()), before);
    ASSERT_TRUE(gone);
    EXPECT_EQ(discoveryA->saidGoodbye(), std::set<std::string>{b.computer.id()});

    // Started again on the same port at once, B is back.
    discoveryB->start();
    ASSERT_TRUE(seenByA.await(test::listing(b.computer.id()), gone->first));
    EXPECT_TRUE(discoveryA->saidGoodbye().empty());
}

TEST(Discovery, SendsNothingAfterStopButTheGoodbye)
{
    test::UdpProbe peer(0, kLoopback);
    const std::uint16_t port = test::freeUdpPort();
    DiscoveryComputer computer("studio", {"127.0.0.1", "printer.test"});
    // The look-up of the host name finishes only after the stop.
    std::mutex lookUpMutex;
    std::condition_variable lookUpReleased;
    bool released = false;
    auto executor = std::make_shared<ThreadExecutor>();
    auto discovery = Discovery::create(computer.store, executor,
                                       {.port = port,
                                        .peerPort = peer.port(),
                                        .interfaces = test::noInterfaces,
                                        .lookUp = [&](std::string_view) -> std::optional<IPAddr> {
                                            std::unique_lock lock(lookUpMutex);
                                            lookUpReleased.wait(lock, [&] { return released; });
                                            return IPAddr::v4(127, 0, 0, 2);
                                        }});

    discovery->start();
    const auto query = peer.receive();
    ASSERT_TRUE(query);
    EXPECT_EQ(Beacon::parse(query->bytes)->kind, Beacon::kQuery);
    EXPECT_EQ(query->from.port, port);

    discovery->stop();
    EXPECT_FALSE(discovery->isRunning());
    const auto goodbye = peer.receive();
    ASSERT_TRUE(goodbye);
    EXPECT_EQ(Beacon::parse(goodbye->bytes)->kind, Beacon::kGoodbye);
    EXPECT_EQ(goodbye->to, kLoopback);

    // A query while the socket is still open, a refresh, and the end of the
    // name look-up: none of them sends anything.
    Beacon ask = answerFrom(idOf('a'), "asker");
    ask.kind = Beacon::kQuery;
    peer.sendTo(ask.json(), kLoopback, port);
    discovery->refresh();
    {
        const std::lock_guard lock(lookUpMutex);
        released = true;
    }
    lookUpReleased.notify_all();
    const auto lastThreads = discovery->awaitThreadsEnded(10);
    EXPECT_TRUE(lastThreads);
    const auto after = peer.receive(500ms);
    EXPECT_FALSE(after) << "sent after stop: "
                        << std::string(after->bytes.begin(), after->bytes.end());

    // A start at once on the same port works and queries again.
    discovery->start();
    const auto again = peer.receive();
    ASSERT_TRUE(again);
    EXPECT_EQ(Beacon::parse(again->bytes)->kind, Beacon::kQuery);
    EXPECT_EQ(again->from.port, port);
    discovery->stop();
    EXPECT_TRUE(discovery->awaitThreadsEnded(10));
}

TEST(Discovery, ABoundPortFailsTheStartWithTheBindError)
{
    test::UdpProbe taken(0, IPAddr::any4());
    DiscoveryComputer computer("studio");
    auto discovery = Discovery::create(computer.store, std::make_shared<ThreadExecutor>(),
                                       {.port = taken.port(), .interfaces = test::noInterfaces});
    try {
        discovery->start();
        ADD_FAILURE() << "bound twice";
    } catch (const TollivaneError& error) {
        EXPECT_EQ(error, TollivaneError::io("bind", EADDRINUSE));
    }
    EXPECT_FALSE(discovery->isRunning());
    EXPECT_TRUE(discovery->awaitThreadsEnded(10));
}

TEST(Discovery, PublishesChangesTogetherAfterAFifthOfASecond)
{
    ManualService service;
    test::ManualExecutor& executor = service.executor;
    const auto& discovery = service.discovery;
    PeerListRecorder first;
    const Subscription watchFirst = discovery->watch(first.watcher());
    ASSERT_EQ(first.lists(), (std::vector<Discovery::PeerList>{{}}));

    const IPEndpoint lan{addr("192.168.1.20"), 47810};
    for (const auto& [digit, name] :
         std::vector<std::pair<char, std::string>>{{'3', "gamma"}, {'1', "beta"}, {'2', "Alpha"}}) {
        discovery->handle(answerFrom(idOf(digit), name).json(), lan, std::nullopt, {});
        executor.advance(0.05);
    }
    EXPECT_EQ(first.count(), 1U);
    executor.advance(0.049);
    EXPECT_EQ(first.count(), 1U);
    executor.advance(0.002);
    ASSERT_EQ(first.count(), 2U);
    const auto lists = first.lists();
    std::vector<std::string> names;
    for (const Peer& peer : lists.back()) {
        names.push_back(peer.name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta", "gamma"}));
    EXPECT_EQ(discovery->snapshot(), first.lists().back());

    // A new watcher gets the current list at once.
    PeerListRecorder second;
    Subscription watchSecond = discovery->watch(second.watcher());
    EXPECT_EQ(second.lists(), (std::vector<Discovery::PeerList>{first.lists().back()}));

    // A beacon that changes nothing publishes nothing; a watcher whose
    // subscription ends is told nothing more.
    discovery->handle(answerFrom(idOf('1'), "beta").json(), lan, std::nullopt, {});
    executor.advance(1);
    EXPECT_EQ(first.count(), 2U);
    watchSecond.reset();
    discovery->handle(answerFrom(idOf('4'), "delta").json(), lan, std::nullopt, {});
    executor.advance(1);
    EXPECT_EQ(first.count(), 3U);
    EXPECT_EQ(second.count(), 1U);

    // What the peer table drops does not reach anyone.
    discovery->handle(answerFrom(idOf('5'), "public").json(), {addr("203.0.113.7"), 47810},
                      std::nullopt, {});
    discovery->handle(answerFrom(service.computer.id(), "myself").json(), lan, std::nullopt, {});
    executor.advance(1);
    EXPECT_EQ(first.count(), 3U);
    EXPECT_EQ(discovery->heard(executor.clock().now() - 2.5).size(), 1U);
    EXPECT_EQ(discovery->snapshot().size(), 4U);
}

TEST(Discovery, AWatcherMayEndSubscriptionsWhileItIsCalled)
{
    ManualService service;
    test::ManualExecutor& executor = service.executor;
    const auto& discovery = service.discovery;
    int firstCalls = 0;
    int secondCalls = 0;
    int selfCalls = 0;
    Subscription second;
    Subscription self;
    // The first ends the second on its second call, before the second's turn.
    const Subscription first = discovery->watch([&](const Discovery::PeerList&) {
        if (++firstCalls == 2) {
            second.reset();
        }
    });
    second = discovery->watch([&](const Discovery::PeerList&) { ++secondCalls; });
    // This one ends itself on its second call.
    self = discovery->watch([&](const Discovery::PeerList&) {
        if (++selfCalls == 2) {
            self.reset();
        }
    });
    for (const char digit : {'1', '2'}) {
        discovery->handle(answerFrom(idOf(digit), "beta").json(), {addr("10.0.0.5"), 47810},
                          std::nullopt, {});
        executor.advance(Discovery::kPublishDelay);
    }
    EXPECT_EQ(firstCalls, 3);
    EXPECT_EQ(secondCalls, 1);
    EXPECT_EQ(selfCalls, 2);
}

// A host name that does not resolve is looked up again after 60, 120, 240,
// 480 and then every 600 s; once found it is queried at once and looked up
// again 300 s later.
TEST(Discovery, LooksUpTypedNamesAgainWithBackOff)
{
    test::UdpProbe peer(0, IPAddr::any4());
    auto clock = std::make_shared<ManualClock>(1000);
    std::mutex mutex;
    std::condition_variable lookedUp;
    std::vector<double> lookUps;  // Guarded by mutex.
    DiscoveryComputer computer("studio", {"printer.test:5900", "127.0.0.1"});
    auto discovery =
        Discovery::create(computer.store, std::make_shared<ThreadExecutor>("Tollivane main", clock),
                          {.port = 0,
                           .peerPort = peer.port(),
                           .clock = clock,
                           .interfaces = test::noInterfaces,
                           .lookUp = [&](std::string_view name) -> std::optional<IPAddr> {
                               EXPECT_EQ(name, "printer.test");
                               const std::lock_guard lock(mutex);
                               lookUps.push_back(clock->now());
                               lookedUp.notify_all();
                               if (lookUps.size() < 7) {
                                   return std::nullopt;
                               }
                               return IPAddr::v4(127, 0, 0, 2);
                           }});
    const auto countLookUps = [&] {
        const std::lock_guard lock(mutex);
        return lookUps.size();
    };
    // A query with name look-ups at `t`, run to its end.
    const auto refreshAt = [&](double t) {
        clock->advance(t - clock->now());
        discovery->refresh();
        EXPECT_TRUE(discovery->awaitThreadsEnded(10));
    };

    // Not running: the queries go nowhere, but names are looked up.
    const double t0 = 1000;
    refreshAt(t0);
    for (const double due : {60.0, 180.0, 420.0, 900.0, 1500.0, 2100.0}) {
        SCOPED_TRACE(due);
        const std::size_t count = countLookUps();
        refreshAt(t0 + due - 1);
        EXPECT_EQ(countLookUps(), count);
        if (due == 2100.0) {
            break;
        }
        refreshAt(t0 + due);
        EXPECT_EQ(countLookUps(), count + 1);
    }

    // Running, the name that is found at last is queried at once.
    discovery->start();
    const test::StopsAtEnd stopping{discovery};
    clock->advance(1);
    discovery->refresh();
    bool queriedAtOnce = false;
    while (const auto datagram = peer.receive(5s)) {
        if (datagram->to == IPAddr::v4(127, 0, 0, 2)) {
            queriedAtOnce = true;
            break;
        }
    }
    EXPECT_TRUE(queriedAtOnce);
    // Then it is kept as a target by every query, and looked up again after
    // 300 s.
    clock->advance(Discovery::kResolvedFor - 1);
    bool keptAsTarget = false;
    while (const auto datagram = peer.receive(5s)) {
        if (datagram->to == IPAddr::v4(127, 0, 0, 2)) {
            keptAsTarget = true;
            break;
        }
    }
    EXPECT_TRUE(keptAsTarget);
    clock->advance(1);
    discovery->refresh();
    std::unique_lock lock(mutex);
    lookedUp.wait_for(lock, 10s, [&] { return lookUps.size() >= 8; });
    EXPECT_EQ(lookUps, (std::vector<double>{t0, t0 + 60, t0 + 180, t0 + 420, t0 + 900, t0 + 1500,
                                            t0 + 2100, t0 + 2400}));
}

// The helper computer of KilledComputerAgesOut: the test program started
// again with TOLLIVANE_DISCOVERY_HELPER="<port> <peer port> <folder>" runs a
// discovery service until it is killed (or a minute has passed).
constexpr const char* kHelperVariable = "TOLLIVANE_DISCOVERY_HELPER";

class DiscoveryHelper : public ::testing::Test
{
public:
    void TestBody() override
    {
        unsigned port = 0;
        unsigned peerPort = 0;
        char folder[4096] = {};
        ASSERT_EQ(
            std::sscanf(std::getenv(kHelperVariable), "%u %u %4095s", &port, &peerPort, folder), 3);
        DiscoveryComputer computer("helper", {"127.0.0.1"}, folder);
        auto discovery = Discovery::create(computer.store, std::make_shared<ThreadExecutor>(),
                                           {.port = static_cast<std::uint16_t>(port),
                                            .peerPort = static_cast<std::uint16_t>(peerPort),
                                            .interfaces = test::noInterfaces});
        discovery->start();
        std::this_thread::sleep_for(60s);
    }
};

[[maybe_unused]] const bool kHelperRegistered = [] {
    if (std::getenv(kHelperVariable) == nullptr) {
        return false;
    }
    ::testing::RegisterTest("DiscoveryHelper", "Serves", nullptr, nullptr, __FILE__, __LINE__,
                            []() -> ::testing::Test* { return new DiscoveryHelper; });
    return true;
}();

TEST(Discovery, AKilledComputerAgesOutAfterSevenSecondsAndIsPublishedPromptly)
{
    const std::uint16_t port = test::freeUdpPort();
    const std::uint16_t helperPort = test::freeUdpPort();
    test::TempDir helperFolder;
    const std::string helperId = [&] {
        DiscoveryComputer helper("helper", {}, helperFolder.path());
        return helper.id();
    }();

    // This computer's clock stands still unless the test moves it.
    auto clock = std::make_shared<ManualClock>(1000);
    auto executor = std::make_shared<ThreadExecutor>("Tollivane main", clock);
    DiscoveryComputer computer("studio", {"127.0.0.1"});
    auto discovery = Discovery::create(
        computer.store, executor,
        {.port = port, .peerPort = helperPort, .clock = clock, .interfaces = test::noInterfaces});
    const test::StopsAtEnd stopping{discovery};
    PeerListRecorder seen;
    const Subscription watch = executor->call([&] { return discovery->watch(seen.watcher()); });
    discovery->start();

    const std::string setting = std::to_string(helperPort) + " " + std::to_string(port) + " " +
                                helperFolder.path().string();
    std::vector<std::string> environment = {std::string(kHelperVariable) + "=" + setting};
    for (char** e = environ; *e != nullptr; ++e) {
        environment.emplace_back(*e);
    }
    std::vector<char*> envp;
    for (std::string& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    std::string program = "/proc/self/exe";
    std::string filter = "--gtest_filter=DiscoveryHelper.Serves";
    char* argv[] = {program.data(), filter.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t helper = 0;
    ASSERT_EQ(::posix_spawn(&helper, program.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);

    const bool heard = test::awaitSnapshot(*discovery, test::listing(helperId), 30);
    ::kill(helper, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(helper, &status, 0), helper);
    ASSERT_TRUE(heard) << "the helper was never heard";
    EXPECT_TRUE(WIFSIGNALED(status));

    // Whatever the helper sent before it died is queued before this marker,
    // so once the marker is in the table, so is everything of the helper's,
    // all of it at the clock's time now.
    test::UdpProbe marker(0, kLoopback);
    const std::string markerId = idOf('e');
    marker.sendTo(answerFrom(markerId, "marker").json(), kLoopback, port);
    ASSERT_TRUE(test::awaitSnapshot(*discovery, test::listing(markerId)));
    // Let the list of both out, so that nothing is waiting to be published.
    clock->advance(0.25);
    ASSERT_TRUE(seen.await(test::listing(markerId)));

    // Heard exactly seven seconds ago: still there.
    clock->advance(PeerTable::kForgetAfter - 0.25);
    std::this_thread::sleep_for(Discovery::kReceiveTimeout * 3s);
    EXPECT_TRUE(test::findPeer(discovery->snapshot(), helperId));

    // Just over seven seconds: gone at the next pass of the receive loop, and
    // published 0.2 s after that pass.
    const std::size_t before = seen.count();
    clock->advance(0.0625);
    EXPECT_TRUE(test::awaitSnapshot(*discovery, test::notListing(helperId)));
    clock->advance(0.125);
    executor->call([] {});
    EXPECT_EQ(seen.count(), before);
    clock->advance(0.125);
    EXPECT_TRUE(seen.await(test::notListing(helperId), before));
    EXPECT_FALSE(discovery->saidGoodbye().contains(helperId));
}

}  // namespace
}  // namespace kit
