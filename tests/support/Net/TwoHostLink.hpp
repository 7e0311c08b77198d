#pragma once

// Header-only and free of the test framework: the tests' two-host network
// and the benchmarks that need a real link share it.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <future>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "kit/Net/IPAddr.hpp"
#include "kit/Util/UniqueFd.hpp"

#include "tests/support/Net/DelayWire.hpp"

extern char** environ;

namespace kit::test {

// Two computers on one Ethernet link, each in a network namespace of its
// own, for code that must really cross a network.
//
// Making it moves the calling thread into a fresh network namespace, "this
// computer", and makes a second one, "the peer"; returnHome() (or the
// destructor) moves the thread back, and the namespaces vanish with
// everything in them. Nothing sent can leave: no namespace has a default
// route.
//
//   this computer                          the peer
//   "eth0"  10.77.0.1/24   <-- veth -->    "eth0"  10.77.0.2/24
//
// With Wiring::router the link runs through a third namespace between them,
// a router whose two ports shape() limits: a slow line's queue then builds
// up where a person's line has it, in the router. A token bucket on a
// sender's own interface shows no queue at all: the kernel keeps the data a
// socket has in its own interface's queue small (TCP Small Queues), so a
// line shaped there never queues the sender's data behind a key. Inside the
// router a wire that only delays (DelayWire, between two tap devices) joins
// two bridges, so setDelay() gives the path a base round trip and jitter
// (this kernel has no netem). Each way the delay comes before the queue, as
// on a long path to a slow line; with no delay set (the default) the wire
// forwards each frame as soon as it reads it.
//
//   this computer     the router                                              the peer
//   "eth0" <-veth-> "port0" [bridge0] "tap0" ~wire~ "tap1" [bridge1] "port1" <-veth-> "eth0"
//
// Make it on the thread that will use it, before that thread opens sockets
// or starts threads: those stay in the namespace they were made in. Threads
// started after it (by this thread) belong to this computer. End it on the
// same thread. It needs the rights of root in its user namespace (run under
// `unshare -rn`); it throws std::runtime_error naming the failed step
// otherwise.
class TwoHostLink
{
public:
    static constexpr std::string_view kLinkName = "eth0";

    static IPAddr localAddress() { return IPAddr::v4(10, 77, 0, 1); }
    static IPAddr peerAddress() { return IPAddr::v4(10, 77, 0, 2); }
    static IPAddr netmask() { return IPAddr::v4(255, 255, 255, 0); }
    static IPAddr broadcastAddress() { return IPAddr::v4(10, 77, 0, 255); }

    // How the two computers are joined.
    enum class Wiring
    {
        // A veth pair straight from one to the other.
        direct,
        // A veth pair from each to a router namespace that bridges them.
        router
    };

    // The two ways across the link.
    enum class Way
    {
        toPeer,
        fromPeer
    };

    // A one-way delay: a base, and a jitter of 0 up to `jitter` more,
    // uniform, drawn for each frame (DelayWire).
    using Delay = DelayWire::Delay;

    explicit TwoHostLink(Wiring wiring = Wiring::direct)
        : m_home(openOwnNamespace()), m_wiring(wiring)
    {
        m_peer.reset(freshNamespace());
        if (wiring == Wiring::router) {
            m_router.reset(freshNamespace());
        }
        makeNamespace();
        m_away = true;
        try {
            if (wiring == Wiring::router) {
                setUpRouter();
            } else {
                setUpLocal(m_peer.get(), std::string(kLinkName));
            }
            setUpAddress(localAddress());
            inPeer([] {
                runTool("ip", {"link", "set", "lo", "up"});
                setUpAddress(peerAddress());
            });
        } catch (...) {
            (void)returnHome();
            throw;
        }
    }

    ~TwoHostLink()
    {
        m_wire.reset();
        (void)returnHome();
    }

    TwoHostLink(const TwoHostLink&) = delete;
    TwoHostLink& operator=(const TwoHostLink&) = delete;

    // Moves the calling thread back to the namespace it came from; true when
    // it is there. Later calls only answer.
    bool returnHome() noexcept
    {
        if (!m_away) {
            return m_wentHome;
        }
        m_away = false;
        m_wentHome = ::setns(m_home.get(), CLONE_NEWNET) == 0;
        return m_wentHome;
    }

    // Runs `work` on a fresh thread inside the peer's namespace, waits for
    // it and returns its result (or rethrows its exception). Sockets that
    // `work` opens and threads it starts belong to the peer for good;
    // sockets can be used from any thread afterwards.
    template <class F>
    std::invoke_result_t<F> inPeer(F&& work) const
    {
        return inNamespace(m_peer.get(), std::forward<F>(work));
    }

    // The queue of a shaped line: a token bucket lets `burstBytes` through
    // at once and holds a packet up to `latencySeconds` beyond that before
    // it drops it.
    struct Queue
    {
        std::int64_t burstBytes = 0;
        double latencySeconds = 0.05;

        // As short as the rate allows: the bucket holds what the rate brings
        // between two timer ticks (4 ms at the slowest kernel clock), and a
        // full packet; about 0.2 s at 200 kbit/s.
        static Queue shallow(std::int64_t bitsPerSecond)
        {
            return {std::max<std::int64_t>(4096, bitsPerSecond / 8 / 250), 0.05};
        }
        // What a home router or a VPN relay holds: about 0.7 s at
        // 200 kbit/s, 2 s at 64 kbit/s.
        static Queue deep() { return {16 * 1024, 0.05}; }
        // A queue that holds `seconds` at `bitsPerSecond` behind a bucket as
        // small as the rate allows (shallow()'s).
        static Queue holding(std::int64_t bitsPerSecond, double seconds)
        {
            const Queue bucket = shallow(bitsPerSecond);
            const double rate = static_cast<double>(bitsPerSecond) / 8;
            return {bucket.burstBytes,
                    std::max(0.001, seconds - static_cast<double>(bucket.burstBytes) / rate)};
        }

        // The same queue in bytes, as a router's, on a line whose rate went
        // from `fromBits` to `toBits` per second: it holds as many packets,
        // so its time grows as the rate falls.
        Queue sameBytes(std::int64_t fromBits, std::int64_t toBits) const
        {
            return {burstBytes,
                    latencySeconds * static_cast<double>(fromBits) / static_cast<double>(toBits)};
        }

        // How long the queue holds at `bitsPerSecond`, in seconds.
        double seconds(std::int64_t bitsPerSecond) const
        {
            const double rate = static_cast<double>(bitsPerSecond) / 8;
            return static_cast<double>(burstBytes) / rate + latencySeconds;
        }
    };

    // Limits what each side sends over the link to `bitsPerSecond`, as a
    // slow line would, behind `queue`: a token bucket filter on both ends of
    // a direct link, on both ports of the router. Called again, it changes
    // the line's rate and queue at once, as a line whose rate falls or
    // rises; what the queue holds stays in it.
    void shape(std::int64_t bitsPerSecond, std::optional<Queue> queue = std::nullopt) const
    {
        const Queue q = queue.value_or(Queue::shallow(bitsPerSecond));
        const auto limit = [&](const std::string& link) {
            runTool("tc", {"qdisc", "replace", "dev", link, "root", "tbf", "rate",
                           std::to_string(bitsPerSecond) + "bit", "burst",
                           std::to_string(q.burstBytes) + "b", "latency",
                           std::to_string(std::lround(q.latencySeconds * 1000)) + "ms"});
        };
        if (m_wiring == Wiring::router) {
            inNamespace(m_router.get(), [&] {
                limit("port0");
                limit("port1");
            });
            return;
        }
        const std::string link(kLinkName);
        limit(link);
        inPeer([&] { limit(link); });
    }

    // Delays every frame on its way across the router by `delay`, both
    // ways or only `way`, from the next frame on, also while traffic flows
    // (see DelayWire): a round trip grows by the two ways' delays. Throws
    // std::logic_error on a direct link, which has no wire.
    void setDelay(Delay delay) const
    {
        setDelay(Way::toPeer, delay);
        setDelay(Way::fromPeer, delay);
    }
    void setDelay(Way way, Delay delay) const
    {
        if (!m_wire) {
            throw std::logic_error("two-host link: only a router's link has a delay");
        }
        m_wire->setDelay(way == Way::toPeer ? DelayWire::Way::forth : DelayWire::Way::back, delay);
    }

    // Holds every frame that enters the router's wire during the next
    // `span`, both ways, until its end (DelayWire::hold): a line that stops
    // for a moment and then delivers what it kept. Throws std::logic_error
    // on a direct link.
    void hold(std::chrono::microseconds span) const
    {
        if (!m_wire) {
            throw std::logic_error("two-host link: only a router's link has a wire");
        }
        m_wire->hold(DelayWire::Way::forth, span);
        m_wire->hold(DelayWire::Way::back, span);
    }

    // The frames the router's wire relayed so far and how many it relayed
    // late (DelayWire::lateness()); nothing on a direct link.
    std::optional<DelayWire::Lateness> wireLateness() const
    {
        return m_wire ? std::optional(m_wire->lateness()) : std::nullopt;
    }

    // Opens one TCP connection from this computer to the peer and returns
    // its two ends, this computer's first, with the kernel's own buffer
    // sizes. Both run the congestion control `congestion`, or the
    // namespaces' default. Call it on a thread of this computer (see the
    // class comment).
    std::pair<UniqueFd, UniqueFd> connectTcp(const std::optional<std::string>& congestion) const
    {
        UniqueFd listener = inPeer([&] {
            UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
            const SocketAddress address = peerAddress().socketAddress(0);
            if (fd.get() < 0 || ::bind(fd.get(), address.get(), address.length) != 0 ||
                ::listen(fd.get(), 1) != 0) {
                throw failure("listen on the peer", errno);
            }
            useCongestion(fd.get(), congestion);
            return fd;
        });
        sockaddr_in bound{};
        socklen_t length = sizeof bound;
        if (::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
            throw failure("getsockname", errno);
        }
        UniqueFd client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (client.get() >= 0) {
            useCongestion(client.get(), congestion);
        }
        const SocketAddress target = peerAddress().socketAddress(ntohs(bound.sin_port));
        // Completes from the listen backlog; no accepting thread needed.
        if (client.get() < 0 || ::connect(client.get(), target.get(), target.length) != 0) {
            throw failure("connect over the link", errno);
        }
        UniqueFd server(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (server.get() < 0) {
            throw failure("accept", errno);
        }
        useCongestion(server.get(), congestion);
        return {std::move(client), std::move(server)};
    }

    // Makes the socket `fd` run the congestion control `name`, if one is
    // named.
    static void useCongestion(int fd, const std::optional<std::string>& name)
    {
        if (name && ::setsockopt(fd, IPPROTO_TCP, TCP_CONGESTION, name->data(),
                                 static_cast<socklen_t>(name->size())) != 0) {
            throw failure("congestion control " + *name, errno);
        }
    }

    // Runs the system's `program` (found in the usual system folders) with
    // `arguments` from the calling thread, so in its namespace, and throws
    // with the command line when it fails.
    static void runTool(std::string_view program, std::initializer_list<std::string> arguments)
    {
        std::string path = "/usr/sbin/" + std::string(program);
        for (const char* folder : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"}) {
            const std::string candidate = folder + std::string(program);
            if (::access(candidate.c_str(), X_OK) == 0) {
                path = candidate;
                break;
            }
        }
        std::vector<std::string> words = {path};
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
            ::posix_spawn(&child, path.c_str(), nullptr, nullptr, argv.data(), environ);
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
            throw std::runtime_error("two-host link: " + line + " failed");
        }
    }

    static std::runtime_error failure(const std::string& step, int error)
    {
        return std::runtime_error("two-host link: " + step + ": " + std::strerror(error));
    }

private:
    static int openOwnNamespace()
    {
        const int fd = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            throw failure("open /proc/thread-self/ns/net", errno);
        }
        return fd;
    }

    // A new namespace, made on a thread of its own so the caller stays where
    // it is.
    static int freshNamespace()
    {
        return std::async(std::launch::async,
                          [] {
                              makeNamespace();
                              return openOwnNamespace();
                          })
            .get();
    }

    // Only the calling thread moves: a network namespace belongs to a thread.
    static void makeNamespace()
    {
        if (::unshare(CLONE_NEWNET) != 0) {
            throw failure("unshare(CLONE_NEWNET) (run under unshare -rn)", errno);
        }
    }

    static void enterNamespace(int fd)
    {
        if (::setns(fd, CLONE_NEWNET) != 0) {
            throw failure("setns", errno);
        }
    }

    template <class F>
    static std::invoke_result_t<F> inNamespace(int fd, F&& work)
    {
        return std::async(std::launch::async,
                          [&work, fd]() -> std::invoke_result_t<F> {
                              enterNamespace(fd);
                              return std::forward<F>(work)();
                          })
            .get();
    }

    // How a command run in one namespace names another: by a descriptor of
    // this process.
    static std::string namespacePath(int fd)
    {
        return "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(fd);
    }

    // Brings loopback up and makes a veth pair from the calling thread's
    // namespace, its end named kLinkName, to the namespace `other`, its end
    // named `otherEnd` there.
    static void setUpLocal(int other, const std::string& otherEnd)
    {
        const std::string link(kLinkName);
        runTool("ip", {"link", "set", "lo", "up"});
        runTool("ip", {"link", "add", link, "type", "veth", "peer", "name", otherEnd, "netns",
                       namespacePath(other)});
    }

    // This computer's end to the router's port0; in the router, port1 to the
    // peer's end, the wire's two taps, and a bridge from each port to its
    // tap.
    void setUpRouter()
    {
        setUpLocal(m_router.get(), "port0");
        m_wire = inNamespace(m_router.get(), [peer = m_peer.get()] {
            runTool("ip", {"link", "set", "lo", "up"});
            runTool("ip", {"link", "add", "port1", "type", "veth", "peer", "name",
                           std::string(kLinkName), "netns", namespacePath(peer)});
            auto wire = std::make_unique<DelayWire>("tap0", "tap1");
            for (const char* side : {"0", "1"}) {
                const std::string bridge = std::string("bridge") + side;
                runTool("ip", {"link", "add", bridge, "type", "bridge"});
                for (const char* member : {"port", "tap"}) {
                    const std::string link = member + std::string(side);
                    runTool("ip", {"link", "set", link, "master", bridge});
                    runTool("ip", {"link", "set", link, "up"});
                }
                runTool("ip", {"link", "set", bridge, "up"});
            }
            return wire;
        });
    }

    // Gives the calling thread's end of the link `address` and brings it up.
    static void setUpAddress(const IPAddr& address)
    {
        const std::string link(kLinkName);
        runTool("ip", {"address", "add", address.description() + "/24", "broadcast",
                       broadcastAddress().description(), "dev", link});
        runTool("ip", {"link", "set", link, "up"});
    }

    UniqueFd m_home;  // the namespace the making thread came from
    const Wiring m_wiring;
    UniqueFd m_peer;
    UniqueFd m_router;                  // with Wiring::router only
    std::unique_ptr<DelayWire> m_wire;  // with Wiring::router only
    bool m_away = false;
    bool m_wentHome = true;
};

}  // namespace kit::test
