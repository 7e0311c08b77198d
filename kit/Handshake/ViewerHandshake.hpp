#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "kit/Handshake/ViewerSession.hpp"
#include "kit/Net/IPAddr.hpp"
#include "kit/Util/MonotonicClock.hpp"
#include "kit/Util/TollivaneError.hpp"

namespace kit {

class SettingsStore;
class ViewerPrompts;

// The viewer's sign-in: connects to a host, checks its signed Challenge
// against the identity pinned for it, agrees on session keys, proves the right
// to enter (a trust token, a password, or the approval of the person at the
// host) and hands back the sealed connection.
class ViewerHandshake
{
public:
    ViewerHandshake() = delete;

    // Seconds each step may take.
    static constexpr double kConnectTimeout = 5;
    static constexpr double kChallengeWatchdog = 30;
    static constexpr double kResultWatchdog = 90;
    static constexpr double kSignInReceiveTimeout = 20;
    static constexpr double kResultReceiveTimeout = 60;
    static constexpr double kSessionReceiveTimeout = 15;
    // Attempts after the first one (a host that hung up while the user
    // answered, a wrong password, a token the host no longer takes).
    static constexpr int kMaxRepeats = 5;

    // Blocks the calling thread (never the main thread) for the whole
    // sign-in, up to six TCP connections. Asks the user through `prompts`
    // when the host is new and wants a password, when its identity changed,
    // and for the password. Writes the pin and the host's token to `store`
    // after success; deletes a token the host no longer takes.
    //
    // Throws TollivaneError: connect with a finished sentence for the user,
    // refused(code, message) for a refusal by the host, cancelled when the
    // user declines a question or `stop` is requested (shown to no one). A
    // stop ends the TCP connect at once, closing its socket, and any failure
    // after the stop is reported as cancelled.
    // `clock` times the watchdogs of the two receives.
    static ViewerSession connect(const IPAddr& to, std::uint16_t port, SettingsStore& store,
                                 ViewerPrompts& prompts,
                                 const std::optional<std::string>& expectedHostId,
                                 const std::string& userName, std::stop_token stop = {},
                                 std::shared_ptr<MonotonicClock> clock = SystemClock::shared());

    // The sentence the user reads for a failed TCP connect to `address`.
    static TollivaneError connectFailure(const std::exception& error, const IPAddr& address);
};

}  // namespace kit
