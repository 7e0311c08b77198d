#pragma once

// Header-only: test_support links only kit::util, and this harness needs
// kit::net.

#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <sched.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <future>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Net/IPAddr.hpp"
#include "kit/Util/UniqueFd.hpp"

extern char** environ;

namespace kit::test {

// Two computers on one Ethernet link, for the tests that send broadcasts,
// wake packets or beacons. Every such test runs only inside this harness.
//
// Making it moves the calling thread into a fresh network namespace, "this
// computer", and makes a second one, "the peer"; destroying it moves the
// thread back, and both namespaces vanish with everything in them. So tests
// that run at the same time never see each other's links, and nothing a test
// sends can leave: neither namespace has a default route, and
// 255.255.255.255 is unreachable in both (sending there fails with
// ENETUNREACH).
//
//   this computer                               the peer
//   "eth0"       10.77.0.1/24   <-- veth -->    "eth0"  10.77.0.2/24
//   "tailscale0" 100.100.0.1/10 (TUN)                   100.100.0.2/32
//
// The peer's Tailscale address is routed over the link in both directions,
// with each side's Tailscale address as the source, so the peer can play a
// computer reached over Tailscale: its datagrams to 100.100.0.1 come from
// 100.100.0.2, and answers go back the same way. With Tunnel::absent there
// is no "tailscale0" and neither Tailscale address exists: this computer is
// then not on Tailscale.
//
// Use:
//   TwoHostNetwork net;                          // first in the test
//   auto peer = net.inPeer([] { return UdpProbe(9); });
//   ... code under test on this thread, or threads it starts, is "this computer"
//   auto datagram = peer.receive();
//
// Make it first in a test, on the thread that runs the test body, before
// that thread opens sockets or starts threads: those stay in the namespace
// they were made in. Threads started after it (by this thread) belong to
// this computer. Destroy it on the same thread. It needs the rights of
// root in its user namespace, as the suite has under `unshare -rn`; it
// throws std::runtime_error naming the failed step otherwise.
class TwoHostNetwork
{
public:
    enum class Tunnel
    {
        present,
        absent,
    };

    static constexpr std::string_view kLinkName = "eth0";
    static constexpr std::string_view kTunnelName = "tailscale0";

    static IPAddr localAddress() { return IPAddr::v4(10, 77, 0, 1); }
    static IPAddr peerAddress() { return IPAddr::v4(10, 77, 0, 2); }
    static IPAddr netmask() { return IPAddr::v4(255, 255, 255, 0); }
    static IPAddr broadcastAddress() { return IPAddr::v4(10, 77, 0, 255); }
    static IPAddr localTailscaleAddress() { return IPAddr::v4(100, 100, 0, 1); }
    static IPAddr peerTailscaleAddress() { return IPAddr::v4(100, 100, 0, 2); }

    explicit TwoHostNetwork(Tunnel tunnel = Tunnel::present)
        : m_owner(std::this_thread::get_id()), m_home(openOwnNamespace())
    {
        m_peer.reset(std::async(std::launch::async, [] {
                         makeNamespace();
                         return openOwnNamespace();
                     }).get());
        makeNamespace();
        try {
            setUpLocal(tunnel);
            inPeer([this, tunnel] { setUpPeer(tunnel); });
        } catch (...) {
            enterNamespace(m_home.get());
            throw;
        }
    }

    ~TwoHostNetwork()
    {
        EXPECT_EQ(std::this_thread::get_id(), m_owner)
            << "a TwoHostNetwork must end on the thread that made it";
        if (::setns(m_home.get(), CLONE_NEWNET) != 0) {
            ADD_FAILURE() << "cannot return to the test's own network namespace: "
                          << std::strerror(errno);
        }
    }

    TwoHostNetwork(const TwoHostNetwork&) = delete;
    TwoHostNetwork& operator=(const TwoHostNetwork&) = delete;

    // Runs `work` on a fresh thread inside the peer's namespace, waits for
    // it and returns its result (or rethrows its exception). Sockets that
    // `work` opens and threads it starts belong to the peer for good;
    // sockets can be used from any thread afterwards.
    template <class F>
    std::invoke_result_t<F> inPeer(F&& work) const
    {
        return std::async(std::launch::async,
                          [&work, fd = m_peer.get()]() -> std::invoke_result_t<F> {
                              enterNamespace(fd);
                              return std::forward<F>(work)();
                          })
            .get();
    }

private:
    static std::runtime_error failure(const std::string& step, int error)
    {
        return std::runtime_error("two-host network: " + step + ": " + std::strerror(error));
    }

    static int openOwnNamespace()
    {
        const int fd = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            throw failure("open /proc/thread-self/ns/net", errno);
        }
        return fd;
    }

    // Only the calling thread moves: a network namespace belongs to a thread.
    static void makeNamespace()
    {
        if (::unshare(CLONE_NEWNET) != 0) {
            throw failure("unshare(CLONE_NEWNET) (run the tests under unshare -rn)", errno);
        }
    }

    static void enterNamespace(int fd)
    {
        if (::setns(fd, CLONE_NEWNET) != 0) {
            throw failure("setns", errno);
        }
    }

    // Runs the system's `ip` with `arguments` from the calling thread, so in
    // its namespace, and throws with the command line when it fails.
    static void runIp(std::initializer_list<std::string> arguments)
    {
        static const std::string program = [] {
            for (const char* path : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"}) {
                if (::access(path, X_OK) == 0) {
                    return std::string(path);
                }
            }
            return std::string("/usr/sbin/ip");
        }();
        std::vector<std::string> words = {program};
        words.insert(words.end(), arguments);
        std::vector<char*> argv;
        std::string line;
        for (std::string& word : words) {
            argv.push_back(word.data());
            line += (line.empty() ? "" : " ") + word;
        }
        argv.push_back(nullptr);
        pid_t child = 0;
        const int spawned =
            ::posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ);
        if (spawned != 0) {
            throw failure(line, spawned);
        }
        int status = 0;
        while (::waitpid(child, &status, 0) < 0) {
            if (errno != EINTR) {
                throw failure(line, errno);
            }
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            throw std::runtime_error("two-host network: " + line + " failed");
        }
    }

    // A TUN device of this namespace that lives while `m_tunnel` is open.
    void openTunnel()
    {
        m_tunnel.reset(::open("/dev/net/tun", O_RDWR | O_CLOEXEC));
        if (m_tunnel.get() < 0) {
            throw failure("open /dev/net/tun", errno);
        }
        ifreq request{};
        request.ifr_flags = IFF_TUN | IFF_NO_PI;
        kTunnelName.copy(request.ifr_name, IFNAMSIZ - 1);
        if (::ioctl(m_tunnel.get(), TUNSETIFF, &request) != 0) {
            throw failure("TUNSETIFF", errno);
        }
    }

    void setUpLocal(Tunnel tunnel)
    {
        const std::string link(kLinkName);
        // The peer's end is made inside its namespace, named there as ours is.
        const std::string peerNamespace =
            "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(m_peer.get());
        runIp({"link", "set", "lo", "up"});
        runIp({"link", "add", link, "type", "veth", "peer", "name", link, "netns", peerNamespace});
        runIp({"address", "add", localAddress().description() + "/24", "broadcast",
               broadcastAddress().description(), "dev", link});
        runIp({"link", "set", link, "up"});
        if (tunnel == Tunnel::present) {
            const std::string name(kTunnelName);
            openTunnel();
            runIp({"address", "add", localTailscaleAddress().description() + "/10", "dev", name});
            runIp({"link", "set", name, "up"});
            runIp({"route", "add", peerTailscaleAddress().description() + "/32", "dev", link, "src",
                   localTailscaleAddress().description()});
        }
    }

    static void setUpPeer(Tunnel tunnel)
    {
        const std::string link(kLinkName);
        runIp({"link", "set", "lo", "up"});
        runIp({"address", "add", peerAddress().description() + "/24", "broadcast",
               broadcastAddress().description(), "dev", link});
        runIp({"link", "set", link, "up"});
        if (tunnel == Tunnel::present) {
            runIp({"address", "add", peerTailscaleAddress().description() + "/32", "dev", link});
            runIp({"route", "add", localTailscaleAddress().description() + "/32", "dev", link,
                   "src", peerTailscaleAddress().description()});
        }
    }

    std::thread::id m_owner;
    UniqueFd m_home;  // the namespace the making thread came from
    UniqueFd m_peer;
    UniqueFd m_tunnel;
};

}  // namespace kit::test
