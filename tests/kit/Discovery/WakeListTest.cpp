#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Discovery/WakeList.hpp"

namespace kit {
namespace {

const std::string kA = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
const std::string kB = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";
const std::string kC = "cccccccccccccccccccccccccccccccc";

TEST(WakeList, StartRenewsAndKeepsTheWishToConnect)
{
    WakeList list;
    EXPECT_EQ(list.count(), 0u);
    list.start(kA, true, 10);
    list.start(kA, false, 50);
    EXPECT_TRUE(list.contains(kA));
    EXPECT_EQ(list.count(), 1u);
    EXPECT_EQ(list.waking().at(kA), (WakeList::Entry{170, true}));

    list.start(kB, false, 10);
    list.start(kB, false, 20);
    EXPECT_EQ(list.waking().at(kB), (WakeList::Entry{140, false}));

    list.stop(kA);
    list.stop(kC);  // not in the list: nothing happens
    EXPECT_FALSE(list.contains(kA));
    EXPECT_EQ(list.count(), 1u);
}

TEST(WakeList, OneArrivalPerCheckInOrderOfId)
{
    WakeList list;
    list.start(kB, true, 0);
    list.start(kA, true, 0);
    list.start(kC, false, 0);
    const std::set<std::string> online = {kA, kB, kC};

    EXPECT_EQ(list.check(online, 1), (WakeList::Check{kA, {}}));
    // The second one waits for the next check; the one not to be connected
    // to left at once.
    EXPECT_EQ(list.count(), 1u);
    EXPECT_TRUE(list.contains(kB));
    EXPECT_EQ(list.check(online, 2), (WakeList::Check{kB, {}}));
    EXPECT_EQ(list.count(), 0u);
}

TEST(WakeList, GivesUpOnlyOncePastTheWait)
{
    WakeList list;
    list.start(kA, true, 0);
    list.start(kB, false, 0);
    list.start(kC, true, 5);

    // At exactly 120 s the entries stay.
    EXPECT_EQ(list.check({}, 120), (WakeList::Check{}));
    EXPECT_EQ(list.count(), 3u);

    // Past it, both started at 0 leave; only the one to be connected to is
    // reported.
    EXPECT_EQ(list.check({}, 120.001), (WakeList::Check{std::nullopt, {kA}}));
    EXPECT_EQ(list.count(), 1u);
    EXPECT_TRUE(list.contains(kC));

    // Heard in time, it arrives even after others gave up in the same check.
    list.start(kA, true, 0);
    EXPECT_EQ(list.check({kC}, 124), (WakeList::Check{kC, {kA}}));
    EXPECT_EQ(list.count(), 0u);
}

}  // namespace
}  // namespace kit
