#pragma once

#include <memory>
#include <stop_token>

#include "kit/Handshake/AuthenticatedPeer.hpp"
#include "kit/Handshake/HostContext.hpp"
#include "kit/Net/IPAddr.hpp"

namespace kit {

class Connection;

// The host's sign-in over one accepted connection: proves the host's identity
// with a signed Challenge, agrees on session keys with the viewer's Hello,
// reads the sealed AuthRequest and lets the viewer in by trust token, password
// proof or the approval of the person at the host, within the abuse limits.
class HostHandshake
{
public:
    HostHandshake() = delete;

    // Seconds within which each sign-in record must arrive whole, counted
    // from when the host starts to wait for it: the viewer's Hello after the
    // Challenge went out, its AuthRequest after the keys were agreed. A
    // receive time-out alone restarts with every byte, so a caller sending a
    // byte now and then would hold its place in the abuse limits for as long
    // as the sign-in's overall limit.
    static constexpr double kHelloTimeout = 20;
    static constexpr double kAuthRequestReceiveTimeout = 120;
    // Seconds without incoming data in the session that follows.
    static constexpr double kSessionReceiveTimeout = 15;
    // The pause before a wrong password is answered.
    static constexpr double kWrongPasswordPause = 1;

    // Blocks the calling thread for the whole sign-in. On success the
    // connection is sealed both ways, its session has begun, and the viewer is
    // returned. On any failure the connection is closed (after a refusal, once
    // the AuthResult has been flushed to the viewer) and the error is thrown:
    // refused(code, message) for a refusal, protocolViolation for a viewer that
    // broke the protocol, the connection's or the store's error otherwise.
    // `stop` ends a wait for the person at the host and the pause after a
    // wrong password. The record deadlines and the pause are timed on
    // `context.clock`. Does not count the sign-in in the abuse limits' pending
    // sign-ins; the listener does.
    static AuthenticatedPeer run(const std::shared_ptr<Connection>& connection,
                                 const IPAddr& remote, const HostContext& context,
                                 std::stop_token stop = {});
};

}  // namespace kit
