#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "app/core/Main/MainModel.hpp"

#include "tests/app/core/Main/MainModelFixture.hpp"

namespace app {
namespace {

using test::idOf;
using test::ModelFixture;

const DeviceRow& rowOf(const std::vector<DeviceRow>& rows, char id)
{
    const auto found = std::ranges::find(rows, idOf(id), &DeviceRow::id);
    EXPECT_NE(found, rows.end());
    return *found;
}

struct WakeFixture : ModelFixture
{
    WakeFixture()
    {
        store->update([](kit::Settings& s) {
            s.knownHosts = {test::knownHost('a', "Attic"), test::knownHost('b', "Basement")};
            s.peerNames[idOf('b')] = "Cellar";
        });
        make();
        model->start();
        settle();
    }
};

TEST(MainModelWaking, AComputerWokenToConnectIsConnectedToWhenItAnswers)
{
    WakeFixture f;
    auto& model = f.model;
    // Online rows and computers not remembered are not woken.
    f.discovery->publish({test::peer('c', "Online")});
    model->directory().wake(rowOf(model->directory().rows(), 'c'), true);
    EXPECT_TRUE(f.woken.empty());
    EXPECT_EQ(model->directory().waking().get().count(), 0u);

    // Waking without, then with, connecting: it connects on arrival.
    int notified = 0;
    auto counting = model->directory().waking().subscribe([&](const auto&) { ++notified; });
    model->directory().wake(rowOf(model->directory().rows(), 'a'), false);
    model->connection().connect(rowOf(model->directory().rows(), 'a'), true);
    EXPECT_EQ(f.woken, (std::vector<std::string>{idOf('a'), idOf('a')}));
    EXPECT_EQ(notified, 2);
    EXPECT_EQ(rowOf(model->directory().rows(), 'a').access, "Waking up\u2026");
    EXPECT_FALSE(model->connection().connectingTo().get());
    EXPECT_FALSE(model->connection().busyNote().get());
    EXPECT_EQ(f.discovery->refreshes, 2);

    // It answers while another connection is being made: it waits for that.
    model->connection().connect("192.168.1.77");
    f.discovery->publish({test::peer('a', "Attic")});
    EXPECT_EQ(model->directory().waking().get().count(), 1u);
    f.settle();
    EXPECT_FALSE(model->connection().connectingTo().get());
    f.executor->advance(5);
    EXPECT_EQ(model->connection().connectingTo().get(), "Attic");
    f.settle();
    ASSERT_EQ(f.signIns.size(), 2u);
    EXPECT_EQ(f.signIns[1].expected, idOf('a'));
    EXPECT_EQ(model->directory().waking().get().count(), 0u);
}

TEST(MainModelWaking, ComputersThatNeverAnswerGiveOneAlert)
{
    WakeFixture f;
    auto& model = f.model;
    model->directory().wake(rowOf(model->directory().rows(), 'b'), true);
    model->directory().wake(rowOf(model->directory().rows(), 'a'), true);
    f.executor->advance(120);
    EXPECT_FALSE(model->connection().alert().get());
    EXPECT_EQ(rowOf(model->directory().rows(), 'a').access, "Waking up\u2026");
    f.executor->advance(5);
    ASSERT_TRUE(model->connection().alert().get());
    // The first in id order, by its own name.
    EXPECT_EQ(model->connection().alert().get()->message,
              "Attic did not wake up. Waking a computer over the network only works when its "
              "network card is set up for it (\"Wake on Magic Packet\"), and usually only over a "
              "cable, not Wi-Fi.");
    EXPECT_EQ(rowOf(model->directory().rows(), 'a').access, "Off or asleep");
    EXPECT_EQ(model->directory().waking().get().count(), 0u);

    // Waking without connecting ends silently; the user's name is used.
    model->connection().alert().replace(std::nullopt);
    model->directory().wake(rowOf(model->directory().rows(), 'a'), false);
    model->directory().wake(rowOf(model->directory().rows(), 'b'), true);
    f.executor->advance(125);
    ASSERT_TRUE(model->connection().alert().get());
    EXPECT_TRUE(model->connection().alert().get()->message.starts_with("Cellar did not wake up."));

    // Stopping takes it off the list.
    model->directory().wake(rowOf(model->directory().rows(), 'a'), true);
    model->directory().stopWaking(rowOf(model->directory().rows(), 'a'));
    EXPECT_EQ(model->directory().waking().get().count(), 0u);
}

TEST(MainModelRemembered, TokensAreReadOncePerPeerAndGeneration)
{
    ModelFixture f;
    int reads = 0;
    auto& model = f.make();
    f.store->setHostToken(kit::Bytes{1, 2, 3}, idOf('a'));
    model->start();
    f.settle();
    const auto countJobs = [&] {
        const int waiting = static_cast<int>(f.jobs.size());
        reads += waiting;
        f.settle();
    };

    f.discovery->publish({test::peer('a', "A"), test::peer('b', "B")});
    // The list also refreshes the known hosts: two jobs.
    countJobs();
    EXPECT_EQ(model->directory().remembered().get(), std::set<std::string>{idOf('a')});
    EXPECT_EQ(rowOf(model->directory().rows(), 'a').access, "Remembered");
    const int afterFirst = reads;

    // The same peers again read no tokens (only the known-host refresh).
    f.discovery->publish({test::peer('a', "A"), test::peer('b', "B2")});
    countJobs();
    EXPECT_EQ(reads, afterFirst + 1);

    // A sign-in while a lookup runs: that lookup's answers are dropped and
    // one more lookup runs when it ends.
    f.discovery->publish({test::peer('a', "A"), test::peer('b', "B"), test::peer('c', "C")});
    ASSERT_EQ(f.jobs.size(), 2u);
    f.store->setHostToken(kit::Bytes{4}, idOf('c'));
    model->connection().reconnectSource().signedIn();
    f.settle();
    EXPECT_EQ(model->directory().remembered().get(), (std::set<std::string>{idOf('a'), idOf('c')}));
    EXPECT_TRUE(f.jobs.empty());

    // Everyone leaves: nothing is remembered.
    f.discovery->publish({});
    f.settle();
    EXPECT_TRUE(model->directory().remembered().get().empty());
}

TEST(MainModelRemembered, NoThreadForTheLookupMeansNoSpinning)
{
    ModelFixture f;
    auto& model = f.make();
    model->start();
    f.settle();
    // The lookup's thread cannot start; the known-host refresh's can.
    f.offloadFailures = 1;
    f.discovery->publish({test::peer('a', "A")});
    f.executor->runPending();
    // The lookup was not tried again at once: only the refresh waits.
    EXPECT_EQ(f.jobs.size(), 1u);
    f.settle();
    // The next list asks again, and this time it is read.
    f.store->setHostToken(kit::Bytes{1}, idOf('a'));
    f.discovery->publish({test::peer('a', "A")});
    f.settle();
    EXPECT_EQ(model->directory().remembered().get(), std::set<std::string>{idOf('a')});
}

TEST(MainModelBackground, AThreadLetsGoOfTheMainThreadBeforeItCountsAsEnded)
{
    ModelFixture f;
    auto& model = f.make();
    model->start();
    f.settle();
    const long held = f.executor.use_count();

    model->connection().connect("192.168.1.77");
    f.executor->runPending();
    ASSERT_EQ(f.jobs.size(), 1u);
    auto job = std::move(f.jobs.front());
    f.jobs.pop_front();
    job();
    // The sign-in's thread is past its end (shutdown stops waiting for it
    // here) but has not returned yet: what it still holds is released on
    // that thread, perhaps after the program has ended, so none of it may
    // be the main thread's.
    EXPECT_EQ(f.executor.use_count(), held);
    job = nullptr;
    f.settle();
    EXPECT_EQ(f.signIns.size(), 1u);
}

}  // namespace
}  // namespace app
