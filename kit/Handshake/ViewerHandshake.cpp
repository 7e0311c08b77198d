/*
 * Runs the viewer's side of the sign-in. connect() repeats attempt() until one yields a session, a
 * failure is thrown, or the repeat limit is hit. Each attempt opens a new TCP connection, and
 * signIn then checks the host's signed Challenge, sends Hello, turns on send encryption, asks the
 * user about the identity and password as needed, sends AuthRequest, turns on receive encryption
 * and reads AuthResult. CallState carries what one attempt learned into the next. A stop turns
 * every later failure into a cancellation.
 */
#include "kit/Handshake/ViewerHandshake.hpp"

#include <cerrno>
#include <utility>

#include "kit/Crypto/AuthProof.hpp"
#include "kit/Crypto/EphemeralKey.hpp"
#include "kit/Crypto/HostIdentity.hpp"
#include "kit/Crypto/SessionKeys.hpp"
#include "kit/Handshake/SignInTexts.hpp"
#include "kit/Handshake/ViewerPrompts.hpp"
#include "kit/Link/Connection.hpp"
#include "kit/Messages/AuthRequest.hpp"
#include "kit/Messages/AuthResult.hpp"
#include "kit/Messages/Challenge.hpp"
#include "kit/Messages/Hello.hpp"
#include "kit/Net/NetPolicy.hpp"
#include "kit/Net/TCPSocket.hpp"
#include "kit/Store/Base64.hpp"
#include "kit/Store/SettingsStore.hpp"
#include "kit/Wire/Proto.hpp"
#include "kit/Wire/WireReader.hpp"

namespace kit {
namespace {

constexpr const char* kNotTollivane = "The remote computer did not respond like Tollivane.";
constexpr const char* kWrongPasswordText = "Wrong password.";

// What one call of connect() carries from one attempt to the next.
struct CallState
{
    // Counts the attempts after the first; connect() gives up once this equals kMaxRepeats.
    int repeats = 0;
    // The base64 identity the user accepted during this call.
    std::optional<std::string> acceptedIdentity;
    // The host id the previous attempt met.
    std::optional<std::string> firstHostId;
    // A password answered but not sent because the host hung up meanwhile.
    std::optional<PasswordAnswer> keptAnswer;
    // A stored token no longer spares the password question.
    bool tokenFailed = false;
    // Every later password question says the last password was wrong.
    bool wrongPassword = false;
};

// Everything an attempt needs besides its own connection.
struct Call
{
    // The references point at connect()'s parameters, and these outlive the Call, which lives only
    // inside connect().
    const IPAddr& to;
    std::uint16_t port;
    SettingsStore& store;
    ViewerPrompts& prompts;
    const std::optional<std::string>& expectedHostId;
    const std::string& userName;
    std::stop_token stop;
    std::shared_ptr<MonotonicClock> clock;
    CallState state;
};

void throwIfCancelled(const std::stop_token& stop)
{
    if (stop.stop_requested()) {
        throw TollivaneError::cancelled();
    }
}

// The error an attempt ends with, as the user is to read it.
TollivaneError rewrite(const TollivaneError& error)
{
    // Errors that already speak to the user pass through unchanged. Protocol faults and cut-off
    // records become the fixed sign_in_texts sentences that callers match by text. Everything else
    // becomes the generic closed message.
    switch (error.kind()) {
        case TollivaneError::Kind::connect:
        case TollivaneError::Kind::refused:
        case TollivaneError::Kind::cancelled:
            return error;
        case TollivaneError::Kind::protocolViolation:
            return TollivaneError::connect(sign_in_texts::kInvalidResponse);
        case TollivaneError::Kind::cutShort:
            return TollivaneError::connect(sign_in_texts::kCutOff);
        case TollivaneError::Kind::closed:
        case TollivaneError::Kind::io:
        case TollivaneError::Kind::timeout:
        case TollivaneError::Kind::tooSlow:
            break;
    }
    return TollivaneError::connect("The connection was closed unexpectedly.");
}

std::optional<RawMessage> receiveWithin(const std::shared_ptr<Connection>& connection,
                                        double seconds, const Call& call)
{
    // The deadline is absolute and taken from the call's clock, so it bounds the whole wait
    // regardless of the connection's receive time-out.
    return connection->receiveBefore(call.clock->now() + seconds, *call.clock, call.stop);
}

bool isMessage(const std::optional<RawMessage>& message, MessageType type)
{
    // An empty optional, meaning closed or timed out, counts as not being the wanted type.
    return message && message->kind() == type;
}

// The sign-in of one attempt over its connection, from the host's challenge
// through the proof, the host's verdict and the key switch to the start of
// the session: the session, or nothing when the attempt is to be repeated.
std::optional<ViewerSession> signIn(const std::shared_ptr<Connection>& connection, Call& call)
{
    CallState& state = call.state;
    throwIfCancelled(call.stop);
    // Anything other than a Challenge before the watchdog, including nothing at all, means the
    // peer does not speak this protocol.
    const std::optional<RawMessage> first =
        receiveWithin(connection, ViewerHandshake::kChallengeWatchdog, call);
    if (!isMessage(first, MessageType::challenge)) {
        throw TollivaneError::connect(kNotTollivane);
    }
    const Bytes& payload = first->payload;

    // The version comes first so that a host of another generation is named
    // as such rather than as a malformed record.
    bool sameVersion = false;
    // A payload too short for the u16 leaves sameVersion false, so it is reported as another
    // version.
    try {
        WireReader versionReader(payload);
        sameVersion = versionReader.u16() == proto::kVersion;
    } catch (const TollivaneError&) {
    }
    if (!sameVersion) {
        throw TollivaneError::connect(sign_in_texts::kOtherVersion);
    }
    // Parses the whole payload from its start, not from what the version reader left.
    WireReader reader(payload);
    const Challenge::Parsed parsed = Challenge::parse(reader);
    const Challenge& challenge = parsed.challenge;
    const std::string hostName = NetPolicy::cleanName(challenge.hostName, 64, "Unknown");
    if (!proto::isValidDeviceId(challenge.hostId)) {
        throw TollivaneError::connect(kNotTollivane);
    }
    // The signature covers only the first signedLength bytes and is checked against the key the
    // Challenge itself carries; the pin comparison below decides whether that key is the expected
    // one.
    if (!HostIdentity::verify(challenge.identityPublicKey,
                              ByteView(payload).first(parsed.signedLength), challenge.signature)) {
        throw TollivaneError::connect(hostName +
                                      " could not prove its identity. The connection was stopped.");
    }
    const std::string address = call.to.description();
    if (call.expectedHostId && *call.expectedHostId != challenge.hostId) {
        throw TollivaneError::connect("The computer at " + address +
                                      " is not the one in the list (it answered as \"" + hostName +
                                      "\"). Wait a moment for the list to update and try again.");
    }
    // A repeated attempt must meet the same host id as the attempt before it.
    if (state.firstHostId && *state.firstHostId != challenge.hostId) {
        throw TollivaneError::connect("The computer at " + address +
                                      " answered as another computer (\"" + hostName +
                                      "\") than a moment ago. The connection was stopped.");
    }

    const std::string presented = Base64::encode(challenge.identityPublicKey);
    const std::string fingerprint = HostIdentity::fingerprint(challenge.identityPublicKey);
    const std::optional<std::string> pinned = call.store.pinnedHost(challenge.hostId);
    // A missing pin means first contact, not a change; first contact is confirmed only on the
    // password path below.
    const bool identityChanged = pinned && *pinned != presented;

    // A fresh key is made per attempt. The transcript binds the Challenge and Hello payloads, and
    // both the session keys and every proof derive from it.
    const EphemeralKey ephemeral;
    const Bytes hello = payloadOf(Hello{proto::kVersion, ephemeral.publicKeySPKI()});
    connection->send(codeOf(MessageType::hello), hello);
    const Bytes transcript = SessionKeys::transcript(payload, hello);
    const SessionKeys keys = ephemeral.sessionKeys(challenge.ephemeralPublicKey, transcript);
    // Send encryption goes on right after the Hello, so the AuthRequest leaves encrypted, while
    // replies stay plain until after it is sent.
    connection->enableSendEncryption(keys.clientToHost);

    bool asked = false;
    // Sets asked so that a host that hung up during the prompt causes a repeat, and records the
    // accepted key so the repeat does not ask again.
    auto confirmIdentity = [&](std::string oldFingerprint) {
        asked = true;
        const bool trusted = call.prompts.confirmIdentityChange(
            IdentityQuestion{hostName, std::move(oldFingerprint), fingerprint}, call.stop);
        if (!trusted || call.stop.stop_requested()) {
            throw TollivaneError::cancelled();
        }
        state.acceptedIdentity = presented;
    };
    if (identityChanged && state.acceptedIdentity != presented) {
        const std::optional<Bytes> pinnedKey = Base64::decode(*pinned);
        confirmIdentity(pinnedKey ? HostIdentity::fingerprint(*pinnedKey) : "?");
    }

    const Settings settings = call.store.settings();
    const std::string& clientId = settings.deviceId;

    std::optional<Bytes> token;
    // After an identity change the stored token is neither used nor proven; it is cleared on
    // success unless the host issues a new one.
    if (!identityChanged) {
        token = call.store.hostToken(challenge.hostId);
    }
    Bytes tokenProof;
    if (token) {
        tokenProof = AuthProof::proof(*token, transcript, clientId);
    }

    Bytes passwordProof;
    bool remember = false;
    std::optional<PasswordAnswer> answer;
    // The password is asked only when the host has one and no token exists or the token has
    // already failed.
    if ((challenge.flags & proto::kFlagHasPassword) != 0 && (!token || state.tokenFailed)) {
        if (!pinned && state.acceptedIdentity != presented) {
            confirmIdentity("");
        }
        // Reuses the answer from an attempt whose host hung up before it could be sent, without
        // prompting again.
        if (state.keptAnswer) {
            throwIfCancelled(call.stop);
            answer = std::exchange(state.keptAnswer, std::nullopt);
        } else {
            asked = true;
            answer = call.prompts.askPassword(
                PasswordQuestion{hostName, (challenge.flags & proto::kFlagAskAllowed) != 0,
                                 state.wrongPassword},
                call.stop);
            if (!answer || call.stop.stop_requested()) {
                throw TollivaneError::cancelled();
            }
        }
        // An empty password sends no password proof and never asks to be remembered.
        if (!answer->password.empty()) {
            passwordProof = AuthProof::proof(
                AuthProof::passwordKey(answer->password, challenge.salt), transcript, clientId);
            remember = answer->remember;
        }
    }
    // While the user was being prompted the host may have hung up, for example because its sign-in
    // limit ran out. In that case nothing is sent: the answer and host id are kept, and the next
    // attempt reuses them.
    if (asked && connection->peerGone()) {
        state.keptAnswer = std::move(answer);
        state.firstHostId = challenge.hostId;
        return std::nullopt;
    }

    connection->send(AuthRequest{clientId, settings.displayName, call.userName, passwordProof,
                                 tokenProof, remember});
    // The result time-out and receive decryption are set before the reply is read, since the
    // host's reply arrives encrypted.
    connection->setReceiveTimeout(ViewerHandshake::kResultReceiveTimeout);
    connection->enableReceiveEncryption(keys.hostToClient);

    const std::optional<RawMessage> reply =
        receiveWithin(connection, ViewerHandshake::kResultWatchdog, call);
    if (!isMessage(reply, MessageType::authResult)) {
        throw TollivaneError::connect("The connection was closed during sign-in.");
    }
    const auto result = reply->decode<AuthResult>();
    const std::string message = NetPolicy::cleanName(result.message, 300, "Unknown");

    const std::optional<AuthCode> code = result.authCode();
    // A repeat happens only when a password was sent and the host's text is exactly
    // kWrongPasswordText; any other wrongPassword result falls through to a refusal. tokenFailed
    // makes the next attempt ask even if a token exists.
    if (code == AuthCode::wrongPassword && !passwordProof.empty() &&
        message == kWrongPasswordText) {
        state.wrongPassword = true;
        state.tokenFailed = true;
        state.firstHostId = challenge.hostId;
        return std::nullopt;
    }
    // The stored token is dropped, and the next attempt asks for the password.
    if (code == AuthCode::passwordRequired) {
        if (token) {
            call.store.setHostToken(std::nullopt, challenge.hostId);
        }
        state.tokenFailed = true;
        state.firstHostId = challenge.hostId;
        return std::nullopt;
    }
    if (code != AuthCode::ok) {
        // Uses the host's code and cleaned message; an empty message, or cleanName's "Unknown"
        // fallback, gives the generic sentence instead.
        throw TollivaneError::refused(result.code, message.empty() || message == "Unknown"
                                                       ? "The connection was refused."
                                                       : message);
    }

    // The key is pinned only after the host has accepted the sign-in.
    call.store.pinHost(challenge.hostId, presented);
    if (!result.token.empty()) {
        call.store.setHostToken(result.token, challenge.hostId);
    } else if (identityChanged) {
        call.store.setHostToken(std::nullopt, challenge.hostId);
    }
    connection->setReceiveTimeout(ViewerHandshake::kSessionReceiveTimeout);
    connection->beginSession();
    // The last field is true only when neither a password proof nor a token proof was sent.
    return ViewerSession{connection, challenge.hostId, hostName, fingerprint,
                         passwordProof.empty() && tokenProof.empty()};
}

// One attempt: a new TCP connection and the whole sign-in over it.
std::optional<ViewerSession> attempt(Call& call)
{
    throwIfCancelled(call.stop);
    std::shared_ptr<TCPSocket> socket;
    try {
        // The sign-in already runs on a worker of its own: connect right here.
        socket =
            TCPSocket::connect(call.to, call.port, ViewerHandshake::kConnectTimeout, call.stop);
    } catch (const std::exception& error) {
        // Socket-level failures are translated by connectFailure rather than by rewrite.
        throw ViewerHandshake::connectFailure(error, call.to);
    }
    std::shared_ptr<Connection> connection;
    try {
        connection = Connection::start(socket, Connection::Role::viewer, call.clock,
                                       ViewerHandshake::kSignInReceiveTimeout);
        std::optional<ViewerSession> session = signIn(connection, call);
        if (!session) {
            // This attempt's connection is closed here; the next attempt opens a new one.
            connection->close();
        }
        return session;
    } catch (const TollivaneError& error) {
        if (connection) {
            connection->close();
        }
        // Both catch branches close the connection; only TollivaneErrors are rewritten, and
        // anything else is rethrown unchanged.
        throw rewrite(error);
    } catch (...) {
        if (connection) {
            connection->close();
        }
        throw;
    }
}

}  // namespace

ViewerSession ViewerHandshake::connect(const IPAddr& to, std::uint16_t port, SettingsStore& store,
                                       ViewerPrompts& prompts,
                                       const std::optional<std::string>& expectedHostId,
                                       const std::string& userName, std::stop_token stop,
                                       std::shared_ptr<MonotonicClock> clock)
{
    Call call{to, port, store, prompts, expectedHostId, userName, std::move(stop), std::move(clock),
              {}};
    try {
        while (true) {
            if (std::optional<ViewerSession> session = attempt(call)) {
                return std::move(*session);
            }
            // The check comes before the increment, so at most kMaxRepeats + 1 attempts run.
            if (call.state.repeats == kMaxRepeats) {
                throw TollivaneError::connect("Too many failed attempts.");
            }
            call.state.repeats += 1;
            throwIfCancelled(call.stop);
        }
    } catch (...) {
        // Whoever stopped the sign-in has given up on it: a failure that
        // comes after that (the connect's own error, a host that hung up
        // meanwhile) is theirs to hear no more of.
        throwIfCancelled(call.stop);
        throw;
    }
}

TollivaneError ViewerHandshake::connectFailure(const std::exception& error, const IPAddr& address)
{
    const std::string text = address.description();
    // Exceptions that are not TollivaneErrors skip both checks and end with the generic text built
    // from what().
    const auto* kitError = dynamic_cast<const TollivaneError*>(&error);
    if (kitError && kitError->kind() == TollivaneError::Kind::io) {
        // Only these errno values get their own sentence; other I/O errors fall through to the
        // generic text.
        switch (kitError->errorNumber()) {
            case ECONNREFUSED:
                return TollivaneError::connect(
                    text + " refused the connection. Tollivane may not be running there.");
            case EHOSTUNREACH:
            case ENETUNREACH:
            case EHOSTDOWN:
            case ENETDOWN:
                return TollivaneError::connect(
                    text +
                    " could not be reached. If that computer is on, check that this computer is "
                    "on the same network and its firewall lets Tollivane through.");
            default:
                break;
        }
    }
    if (kitError && kitError->kind() == TollivaneError::Kind::timeout) {
        return TollivaneError::connect(
            text +
            " did not answer. Is Tollivane running there, and allowed through its firewall?");
    }
    // The fallback keeps the error's own text after the address.
    return TollivaneError::connect("Could not reach " + text + ": " + error.what());
}

}  // namespace kit
