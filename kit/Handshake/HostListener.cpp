#include "kit/Handshake/HostListener.hpp"

#include <algorithm>
#include <iterator>

#include "kit/Handshake/HostHandshake.hpp"
#include "kit/Handshake/Watchdog.hpp"
#include "kit/Link/Connection.hpp"
#include "kit/Net/NetInterface.hpp"
#include "kit/Net/NetPolicy.hpp"
#include "kit/Net/TCPListener.hpp"
#include "kit/Net/TCPSocket.hpp"

namespace kit {
namespace {

void reject(const std::shared_ptr<TCPSocket>& socket)
{
    socket->shutdown();
    socket->release();
}

}  // namespace

HostListener::HostListener(std::uint16_t port, HostContext context, SessionHandler onSession,
                           std::optional<IPAddr> bindAddress)
    : m_listener(std::make_shared<TCPListener>(bindAddress, port)),
      m_context(std::move(context)),
      m_onSession(std::move(onSession))
{}

HostListener::~HostListener()
{
    stop();
    m_acceptThread = NamedThread();
    std::vector<NamedThread> workers;
    {
        std::lock_guard lock(m_mutex);
        workers.swap(m_workers);
    }
    for (const NamedThread& worker : workers) {
        worker.requestStop();
    }
    // The threads are joined as `workers` goes out of scope.
}

std::uint16_t HostListener::port() const { return m_listener->port(); }

void HostListener::start()
{
    m_acceptThread = NamedThread::start("Tollivane accept", NamedThread::Ending::joined,
                                        [this](const std::stop_token&) { acceptLoop(); });
}

void HostListener::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
    }
    m_listener->close();
}

bool HostListener::isStopped() const
{
    std::lock_guard lock(m_mutex);
    return m_stopped;
}

void HostListener::acceptLoop()
{
    while (const std::shared_ptr<TCPSocket> socket = m_listener->accept()) {
        admit(socket);
    }
}

void HostListener::admit(const std::shared_ptr<TCPSocket>& socket)
{
    const std::optional<IPEndpoint> peer = socket->remoteEndpoint();
    if (!peer) {
        reject(socket);
        return;
    }
    const IPAddr remote = peer->address.unmapped();
    if (!NetPolicy::isAllowedPeer(remote, socket->localAddress(),
                                  NetInterface::tailscaleAddresses())) {
        reject(socket);
        return;
    }
    if (!m_context.limits->beginHandshake(remote)) {
        reject(socket);
        return;
    }
    std::shared_ptr<Connection> connection;
    try {
        connection = Connection::start(socket, Connection::Role::host, SystemClock::shared(),
                                       kSignInReceiveTimeout);
    } catch (const TollivaneError&) {
        m_context.limits->endHandshake(remote);
        return;
    }

    NamedThread thread;
    try {
        thread = NamedThread::start(
            "Tollivane sign-in", NamedThread::Ending::joined,
            [this, connection, remote](std::stop_token stop) { serve(connection, remote, stop); });
    } catch (const std::exception&) {
        // Out of threads or memory: this caller is turned away like one the
        // limits refuse, and its pending sign-in is given back.
        connection->close();
        m_context.limits->endHandshake(remote);
        return;
    }
    std::vector<NamedThread> finished;
    std::lock_guard lock(m_mutex);
    const auto split = std::partition(m_workers.begin(), m_workers.end(),
                                      [](const NamedThread& w) { return !w.isFinished(); });
    std::move(split, m_workers.end(), std::back_inserter(finished));
    m_workers.erase(split, m_workers.end());
    m_workers.push_back(std::move(thread));
    // `finished` is declared before the lock, so those threads (already at
    // their end) are joined after it is released.
}

void HostListener::serve(const std::shared_ptr<Connection>& connection, const IPAddr& remote,
                         std::stop_token stop)
{
    std::optional<AuthenticatedPeer> peer;
    {
        try {
            // Inside the try: a watchdog whose thread cannot start ends this
            // sign-in, not the process.
            Watchdog watchdog(connection, kSignInLimit, m_context.clock, "Sign-in timed out");
            peer = HostHandshake::run(connection, remote, m_context, stop);
        } catch (const std::exception&) {
            // The viewer has learnt what it needs from what was sent or from
            // the closed connection; the listener reports nothing.
            connection->close();
        }
    }
    m_context.limits->endHandshake(remote);
    if (!peer) {
        return;
    }
    if (isStopped()) {
        connection->flushAndClose("Listener stopped");
        return;
    }
    try {
        m_onSession(connection, *peer, stop);
    } catch (const std::exception&) {
        connection->close();
    }
}

}  // namespace kit
