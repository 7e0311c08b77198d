/*
 * Checks which list PeerListHold returns. After restarted(t), an empty fresh list gives back the
 * shown list until just before t + 3 (102.999 is held, 103 is not). A fresh list with peers is
 * returned at once and ends the hold.
 */
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Discovery/PeerListHold.hpp"

namespace kit {
namespace {

// Each id is 32 copies of the name's first letter, so the names in one call need different first
// letters to give different ids.
std::vector<Peer> peers(std::initializer_list<const char*> names)
{
    std::vector<Peer> out;
    for (const char* name : names) {
        Peer peer;
        peer.id = std::string(32, name[0]);
        peer.name = name;
        out.push_back(peer);
    }
    return out;
}

TEST(PeerListHold, HoldsTheShownListForTheGraceTime)
{
    const auto shown = peers({"alpha", "beta"});
    PeerListHold hold;
    // Never restarted: an empty list is shown as it is.
    EXPECT_TRUE(hold.list({}, shown, 0).empty());

    hold.restarted(100);
    EXPECT_EQ(hold.list({}, shown, 101), shown);
    EXPECT_EQ(hold.list({}, shown, 102.999), shown);
    EXPECT_TRUE(hold.list({}, shown, 103).empty());
}

TEST(PeerListHold, AListWithPeersEndsTheHold)
{
    const auto shown = peers({"alpha", "beta"});
    const auto fresh = peers({"gamma"});
    PeerListHold hold;
    hold.restarted(100);
    EXPECT_EQ(hold.list(fresh, shown, 101), fresh);
    EXPECT_TRUE(hold.list({}, fresh, 102).empty());
}

}  // namespace
}  // namespace kit
