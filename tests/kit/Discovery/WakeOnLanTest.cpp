/*
 * Tests WakeOnLan: the magic packet layout, the order of targets built from a known host's
 * remembered address, its remembered broadcast and the local broadcast addresses, and send, which
 * delivers the packet in three passes over every target. RecordedSend stands in for the socket:
 * its delivery records each datagram with its time and signals when the sender lets go of it. The
 * last test sends on a real socket in a two-host network harness and receives with a UDP probe on
 * the peer.
 */
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Discovery/WakeOnLan.hpp"
#include "kit/Net/NetInterface.hpp"
#include "kit/Store/KnownHost.hpp"

#include "tests/support/Net/AddressText.hpp"
#include "tests/support/Net/TwoHostNetwork.hpp"
#include "tests/support/Net/UdpProbe.hpp"

namespace kit {
namespace {

using namespace std::chrono_literals;
using test::addr;

// Takes the datagrams of one send in place of its socket, and tells when the
// sending thread has let go of the delivery (it has then sent everything).
class RecordedSend
{
public:
    struct Datagram
    {
        Bytes packet;
        IPAddr target;
        std::uint16_t port;
        std::chrono::steady_clock::time_point at;
    };

    // `done` owns no object, but its deleter marks the send finished. It is copied into the send
    // callback, so the deleter runs when the sender destroys its last copy of the delivery. State
    // is held by shared_ptr so it outlives this object if the sender is still running.
    WakeOnLan::Delivery delivery(std::uint16_t port)
    {
        auto done = std::shared_ptr<void>(nullptr, [state = m_state](void*) {
            const std::lock_guard lock(state->mutex);
            state->finished = true;
            state->changed.notify_all();
        });
        return {port,
                [state = m_state, done](ByteView packet, const IPAddr& target, std::uint16_t to) {
                    const std::lock_guard lock(state->mutex);
                    state->sent.push_back({Bytes(packet.begin(), packet.end()), target, to,
                                           std::chrono::steady_clock::now()});
                }};
    }

    // Everything sent, once the sender has finished (at most 10 s).
    std::vector<Datagram> awaitFinished()
    {
        std::unique_lock lock(m_state->mutex);
        // On timeout the failure is recorded and whatever was sent so far is returned.
        EXPECT_TRUE(m_state->changed.wait_for(lock, 10s, [&] { return m_state->finished; }));
        return m_state->sent;
    }

private:
    struct State
    {
        std::mutex mutex;
        std::condition_variable changed;
        bool finished = false;       // Guarded by mutex.
        std::vector<Datagram> sent;  // Guarded by mutex.
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// Only hw, address and broadcast vary between tests; the id and name are fixed.
KnownHost host(std::string hw, std::optional<std::string> address,
               std::optional<std::string> broadcast)
{
    KnownHost h;
    h.id = "0123456789abcdef0123456789abcdef";
    h.name = "Study";
    h.hw = std::move(hw);
    h.address = std::move(address);
    h.broadcast = std::move(broadcast);
    return h;
}

TEST(WakeOnLan, MagicPacketLayout)
{
    const HardwareAddress::Bytes address = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    const WakeOnLan::Packet packet = WakeOnLan::magicPacket(address);
    // 6 bytes of 0xFF followed by 16 copies of the 6-byte address: 6 + 96 = 102.
    ASSERT_EQ(packet.size(), 102u);
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(packet[i], 0xFF) << i;
    }
    for (std::size_t copy = 0; copy < 16; ++copy) {
        SCOPED_TRACE(copy);
        EXPECT_TRUE(std::equal(address.begin(), address.end(), packet.begin() + 6 + copy * 6));
    }
    EXPECT_EQ(packet[6], 0x02);
    EXPECT_EQ(packet[11], 0x55);
    // The last copy starts at 6 + 15 * 6 = 96 and ends at 101.
    EXPECT_EQ(packet[96], 0x02);
    EXPECT_EQ(packet[101], 0x55);
}

TEST(WakeOnLan, TargetOrderTable)
{
    struct Case
    {
        const char* name;
        std::optional<IPAddr> last;
        std::optional<IPAddr> broadcast;
        std::vector<IPAddr> local;
        std::vector<IPAddr> expected;
    };
    const IPAddr all = IPAddr::broadcast4();
    const Case cases[] = {
        {"remembered network, twice",
         addr("192.168.1.20"),
         addr("192.168.1.255"),
         {addr("192.168.1.255")},
         {addr("192.168.1.255"), all, addr("192.168.1.20")}},
        {"nothing remembered", std::nullopt, std::nullopt, {}, {all}},
        {"every local network in order",
         addr("10.0.0.7"),
         std::nullopt,
         {all, addr("10.0.0.255"), addr("172.16.3.255")},
         {all, addr("10.0.0.255"), addr("172.16.3.255"), addr("10.0.0.7")}},
        {"Tailscale last address left out",
         addr("100.101.2.3"),
         addr("10.0.0.255"),
         {},
         {addr("10.0.0.255"), all}},
        {"loopback left out", addr("127.0.0.1"), addr("127.255.255.255"), {}, {all}},
        {"mapped addresses count as IPv4",
         addr("::ffff:192.168.1.20"),
         addr("::ffff:192.168.1.255"),
         {},
         {addr("192.168.1.255"), all, addr("192.168.1.20")}},
        {"other IPv6 left out", addr("fe80::1"), addr("fd00::ff"), {addr("::1")}, {all}},
        {"the top of the Tailscale range",
         addr("100.127.255.255"),
         addr("100.128.0.255"),
         {},
         {addr("100.128.0.255"), all}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WakeOnLan::targets(c.last, c.broadcast, c.local), c.expected);
    }
}

TEST(WakeOnLan, SendGoesThreeTimesToEveryTargetInOrder)
{
    RecordedSend recorded;
    const std::vector<IPAddr> local = {addr("192.168.1.255"), addr("10.9.0.255")};
    // The hardware address is written with dashes here, and is still read.
    const auto targets = WakeOnLan::send(host("02-11-22-33-44-55", "192.168.1.20", "192.168.1.255"),
                                         local, recorded.delivery(4009));
    const std::vector<IPAddr> expected = {addr("192.168.1.255"), IPAddr::broadcast4(),
                                          addr("10.9.0.255"), addr("192.168.1.20")};
    EXPECT_EQ(targets, expected);

    const auto sent = recorded.awaitFinished();
    // Three passes over four targets give 12 datagrams, sent pass by pass, so i % 4 picks the
    // target.
    ASSERT_EQ(sent.size(), 3 * expected.size());
    const auto packet = WakeOnLan::magicPacket({0x02, 0x11, 0x22, 0x33, 0x44, 0x55});
    for (std::size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sent[i].target, expected[i % expected.size()]);
        EXPECT_EQ(sent[i].port, 4009);
        EXPECT_TRUE(
            std::equal(packet.begin(), packet.end(), sent[i].packet.begin(), sent[i].packet.end()));
    }
    // Each pass starts at least the pause after the one before it.
    for (std::size_t pass = 1; pass < 3; ++pass) {
        // Compares the first datagram of each pass with the first of the pass before.
        EXPECT_GE(sent[pass * expected.size()].at - sent[(pass - 1) * expected.size()].at,
                  WakeOnLan::kPassPause);
    }
}

TEST(WakeOnLan, SendWithoutAUsableAddressSendsNothing)
{
    // Rejected forms: empty, five groups, all ones, a first byte with its lowest bit set, zeros
    // after the first byte, and a non-hex digit.
    for (const char* hw : {"", "02:11:22:33:44", "ff:ff:ff:ff:ff:ff", "03:11:22:33:44:55",
                           "02:00:00:00:00:00", "02:11:22:33:44:5g"}) {
        SCOPED_TRACE(hw);
        RecordedSend recorded;
        EXPECT_TRUE(WakeOnLan::send(host(hw, "192.168.1.20", "192.168.1.255"), {},
                                    recorded.delivery(WakeOnLan::kPort))
                        .empty());
        // The sender still releases the delivery when it sends nothing, so this does not wait the
        // full 10 s.
        EXPECT_TRUE(recorded.awaitFinished().empty());
    }
}

TEST(WakeOnLan, UnreadableRememberedAddressesAreLeftOut)
{
    RecordedSend recorded;
    // "study.local" is no IP literal and fe80::ff is IPv6, so only the limited broadcast is left.
    const auto targets = WakeOnLan::send(host("02:11:22:33:44:55", "study.local", "fe80::ff"), {},
                                         recorded.delivery(WakeOnLan::kPort));
    EXPECT_EQ(targets, std::vector<IPAddr>{IPAddr::broadcast4()});
    EXPECT_EQ(recorded.awaitFinished().size(), 3u);
}

// The real socket: the sleeping computer, listening on port 9, gets every
// pass at its network's broadcast address and at its last address. The
// limited broadcast has no route in the harness, so it never arrives.
TEST(WakeOnLanNetwork, ThePeerReceivesEveryPassAtTheBroadcastAndItsLastAddress)
{
    using test::TwoHostNetwork;
    TwoHostNetwork net;
    // The probe listens on the Wake-on-LAN port inside the peer's side of the network.
    auto peer = net.inPeer([] { return test::UdpProbe(WakeOnLan::kPort); });

    const auto local = NetInterface::broadcastAddresses(NetInterface::current());
    // No delivery is passed, so the real socket sends.
    const auto targets =
        WakeOnLan::send(host("52:54:00:12:34:56", TwoHostNetwork::peerAddress().description(),
                             TwoHostNetwork::broadcastAddress().description()),
                        local);
    EXPECT_EQ(targets, (std::vector<IPAddr>{TwoHostNetwork::broadcastAddress(),
                                            IPAddr::broadcast4(), TwoHostNetwork::peerAddress()}));

    const auto packet = WakeOnLan::magicPacket({0x52, 0x54, 0x00, 0x12, 0x34, 0x56});
    std::vector<test::UdpProbe::Datagram> received;
    // Three passes over the two targets that arrive give six datagrams.
    for (int i = 0; i < 6; ++i) {
        auto datagram = peer.receive();
        ASSERT_TRUE(datagram.has_value()) << "datagram " << i;
        received.push_back(std::move(*datagram));
    }
    for (std::size_t i = 0; i < received.size(); ++i) {
        SCOPED_TRACE(i);
        // Each pass sends the broadcast before the last address, so received datagrams alternate
        // between the two.
        const IPAddr expected =
            i % 2 == 0 ? TwoHostNetwork::broadcastAddress() : TwoHostNetwork::peerAddress();
        EXPECT_EQ(received[i].to, expected);
        EXPECT_EQ(received[i].from.address, TwoHostNetwork::localAddress());
        EXPECT_TRUE(std::equal(packet.begin(), packet.end(), received[i].bytes.begin(),
                               received[i].bytes.end()));
    }
    for (std::size_t pass = 1; pass < 3; ++pass) {
        // Gap between the first datagrams of consecutive passes as received, bounded on both
        // sides.
        const auto gap = received[pass * 2].at - received[(pass - 1) * 2].at;
        SCOPED_TRACE(std::chrono::duration<double>(gap).count());
        EXPECT_GE(gap, 290ms);
        EXPECT_LT(gap, 2s);
    }
}

}  // namespace
}  // namespace kit
