#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

#include "kit/Handshake/AuthenticatedPeer.hpp"
#include "kit/Handshake/HostContext.hpp"
#include "kit/Handshake/HostHandshake.hpp"
#include "kit/Net/IPAddr.hpp"
#include "kit/Util/NamedThread.hpp"

namespace kit {

class Connection;
class TCPListener;
class TCPSocket;

// The host's front door: listens on a TCP port, cuts off callers that the
// address policy or the abuse limits refuse (before reading or writing a
// byte), runs the host sign-in for each admitted connection under a 150 s
// limit, and hands every signed-in connection to the session callback.
//
// Threads: one accept thread ("Tollivane accept") and one thread per admitted
// connection, on which the sign-in and then the session callback run. The
// callback owns the connection it is given; it should return once its stop
// token is requested. stop() may be called from any thread; the destructor
// stops the listener, asks every connection thread to stop and waits for them,
// so it must not run on one of those threads (the session callback).
class HostListener
{
public:
    using SessionHandler = std::function<void(std::shared_ptr<Connection> connection,
                                              const AuthenticatedPeer& peer, std::stop_token stop)>;

    // The receive time-out of a sign-in until it sets its own, and the limit
    // of a whole sign-in.
    static constexpr double kSignInReceiveTimeout = HostHandshake::kHelloTimeout;
    static constexpr double kSignInLimit = 150;

    // Binds `port` (0: a free port) on every local address, or on
    // `bindAddress` alone when given (the demo host binds loopback only).
    // Throws the listener's TollivaneError when the port cannot be bound.
    // Accepts nothing before start().
    HostListener(std::uint16_t port, HostContext context, SessionHandler onSession,
                 std::optional<IPAddr> bindAddress = std::nullopt);
    ~HostListener();
    HostListener(const HostListener&) = delete;
    HostListener& operator=(const HostListener&) = delete;

    // The port actually bound.
    std::uint16_t port() const;

    // Starts the accept thread. Call once.
    void start();
    // Accepts nothing more. Sign-ins already running finish, but one that
    // succeeds is drained and closed ("Listener stopped") instead of being
    // handed over; sessions already handed over go on.
    void stop();

private:
    void acceptLoop();
    void admit(const std::shared_ptr<TCPSocket>& socket);
    void serve(const std::shared_ptr<Connection>& connection, const IPAddr& remote,
               std::stop_token stop);
    bool isStopped() const;

    const std::shared_ptr<TCPListener> m_listener;
    const HostContext m_context;
    const SessionHandler m_onSession;

    mutable std::mutex m_mutex;
    bool m_stopped = false;  // Guarded by m_mutex.
    // Sign-in threads, joined once they have finished and at destruction.
    std::vector<NamedThread> m_workers;  // Guarded by m_mutex.
    NamedThread m_acceptThread;          // Joined.
};

}  // namespace kit
