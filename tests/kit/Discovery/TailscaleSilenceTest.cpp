#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Discovery/TailscaleSilence.hpp"
#include "kit/Net/IPAddr.hpp"
#include "kit/Net/Peer.hpp"

#include "tests/support/Net/AddressText.hpp"

namespace kit {
namespace {

using test::addr;

Peer heard(const char* id, const char* address)
{
    Peer peer;
    peer.id = id;
    peer.address = addr(address);
    return peer;
}

TEST(TailscaleSilence, ShowsTheTipAfterThirtySecondsOfSilence)
{
    const Peer deskOverTailscale = heard("desk", "100.100.0.2");
    const Peer deskOnLan = heard("desk", "192.168.1.5");
    const Peer printer = heard("printer", "192.168.1.9");
    const std::vector<IPAddr> deskOnline = {addr("100.100.0.2")};
    const std::vector<IPAddr> othersOnline = {addr("100.100.0.7")};

    struct Step
    {
        double now;
        std::vector<Peer> peers;
        std::vector<IPAddr> online;
        std::set<std::string> gone;
        bool tip;
        std::optional<double> silentSince;
    };
    const Step steps[] = {
        // Computers heard only on the LAN never make a silence.
        {0, {printer}, deskOnline, {}, false, std::nullopt},
        {40, {}, deskOnline, {}, false, std::nullopt},
        // Heard over Tailscale once, then no longer heard while reported
        // online.
        {100, {deskOverTailscale, printer}, deskOnline, {}, false, std::nullopt},
        {105, {printer}, deskOnline, {}, false, 105},
        {134.9, {printer}, deskOnline, {}, false, 105},
        {135, {printer}, deskOnline, {}, true, 105},
        // Not reported online any more: no silence, and a new one starts
        // from the beginning.
        {140, {}, othersOnline, {}, false, std::nullopt},
        {145, {}, deskOnline, {}, false, 145},
        {175, {}, deskOnline, {}, true, 145},
        // Heard again, even on the LAN, ends the silence.
        {180, {deskOnLan}, deskOnline, {}, false, std::nullopt},
        {185, {}, deskOnline, {}, false, 185},
        // A goodbye forgets the computer for good, even when it is in the
        // list that comes with it.
        {190, {deskOverTailscale}, deskOnline, {"desk"}, false, std::nullopt},
        {300, {}, deskOnline, {}, false, std::nullopt},
    };
    TailscaleSilence silence;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.now);
        EXPECT_EQ(silence.update(step.peers, step.online, step.gone, step.now), step.tip);
        EXPECT_EQ(silence.silentSince, step.silentSince);
    }
    EXPECT_TRUE(silence.seen.empty());
}

}  // namespace
}  // namespace kit
