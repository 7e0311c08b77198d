/*
 * Runs the host side of one sign-in. signIn sends a signed Challenge, turns the viewer's Hello
 * into session keys, reads the sealed AuthRequest, and sends back an AuthResult. The decision in
 * between comes from authorize, which draws on the SettingsStore, AbuseLimits and ApprovalGate
 * shared through HostContext. A refusal is flushed to the viewer and then thrown as refused. run
 * closes the connection on any exception and rethrows it.
 */
#include "kit/Handshake/HostHandshake.hpp"

#include <algorithm>
#include <tuple>

#include "kit/Crypto/AuthProof.hpp"
#include "kit/Crypto/EphemeralKey.hpp"
#include "kit/Crypto/HostIdentity.hpp"
#include "kit/Crypto/SecureRandom.hpp"
#include "kit/Crypto/SessionKeys.hpp"
#include "kit/Link/Connection.hpp"
#include "kit/Messages/AuthRequest.hpp"
#include "kit/Messages/AuthResult.hpp"
#include "kit/Messages/Challenge.hpp"
#include "kit/Messages/Hello.hpp"
#include "kit/Net/NetPolicy.hpp"
#include "kit/Wire/Proto.hpp"
#include "kit/Wire/WireReader.hpp"

namespace kit {
namespace {

// The decision that authorize reaches: the code and text sent to the viewer, plus a newly issued
// trust token, which stays empty otherwise.
struct Answer
{
    AuthCode code = AuthCode::denied;
    std::string message;
    Bytes token;
};

// Whether `proof` is the proof of `key` over this sign-in, compared in full.
bool holds(const std::optional<Bytes>& key, ByteView transcript, const std::string& clientId,
           ByteView proof)
{
    // A missing key reaches verify as no view at all, rather than as a view of empty bytes.
    std::optional<ByteView> view;
    if (key) {
        view = ByteView(*key);
    }
    return AuthProof::verify(view, transcript, clientId, proof);
}

// A token for a viewer the host is to remember; an error of the store gives
// none, since the viewer gets in all the same.
Bytes issueTrustQuietly(SettingsStore& store, const AuthenticatedPeer& peer)
{
    // Only TollivaneError is swallowed here; any other exception from the store still ends the
    // sign-in.
    try {
        return store.issueTrust(peer.id, peer.name);
    } catch (const TollivaneError&) {
        return {};
    }
}

// The checks run in a fixed order: trust token, then password proof, then approval, then "password
// required", and otherwise disabled. So a valid token never touches the abuse limits, and a viewer
// that sent a password proof is never put to the person at the host, even when the proof is wrong.
Answer authorize(const AuthRequest& request, const AuthenticatedPeer& peer, ByteView transcript,
                 const std::optional<Bytes>& passwordKey, Connection& connection,
                 const HostContext& context, const std::stop_token& stop)
{
    SettingsStore& store = *context.store;
    const Settings settings = store.settings();
    const std::string& hostName = settings.displayName;
    Answer disabled{AuthCode::disabled, hostName + " is not accepting connections.", {}};

    // Incoming connections that are switched off are refused before any proof is looked at,
    // trusted viewers included.
    if (!settings.allowIncoming) {
        return disabled;
    }
    if (!proto::isValidDeviceId(request.clientId)) {
        return {AuthCode::denied, "Invalid request.", {}};
    }
    // A token proof that fails, or a trusted id whose token is gone, is not refused here; it falls
    // through to the password and approval checks.
    if (!request.tokenProof.empty() && store.isTrusted(request.clientId)) {
        const std::optional<Bytes> token = store.trustToken(request.clientId);
        if (token && holds(token, transcript, request.clientId, request.tokenProof)) {
            return {AuthCode::ok, "", {}};
        }
    }
    if (!request.passwordProof.empty()) {
        // The limit is checked before the proof is verified. A locked-out key therefore gets
        // wrongPassword without its proof being checked, and each allowed attempt ends in exactly
        // one recordPasswordSuccess or recordPasswordFailure.
        if (!context.limits->tryBeginPasswordAttempt(peer.address)) {
            return {AuthCode::wrongPassword, "Too many wrong passwords. Try again later.", {}};
        }
        if (holds(passwordKey, transcript, request.clientId, request.passwordProof)) {
            context.limits->recordPasswordSuccess(peer.address);
            return {AuthCode::ok, "", request.remember ? issueTrustQuietly(store, peer) : Bytes{}};
        }
        context.limits->recordPasswordFailure(peer.address);
        // The answer to a wrong password is delayed by this pause; `stop` can cut the pause short.
        context.clock->sleep(HostHandshake::kWrongPasswordPause, stop);
        return {AuthCode::wrongPassword, "Wrong password.", {}};
    }
    if (settings.askPermission) {
        const std::optional<ApprovalDecision> decision = context.approval->request(
            ApprovalRequest{peer.name, peer.user, peer.address.description()}, peer.address,
            [&connection] { return !connection.peerGone(); }, stop);
        if (!decision) {
            return {AuthCode::busy,
                    "Another connection request is waiting for an answer on " + hostName +
                        ". Try again in a moment.",
                    {}};
        }
        // After an allow, peerGone is checked again, because the viewer may leave between the
        // answer and this point.
        if (!decision->isAllow() || connection.peerGone()) {
            return {AuthCode::denied,
                    "The request was declined or not answered on " + hostName + ".",
                    {}};
        }
        Bytes token;
        // A viewer that is already trusted gets no second token, even if the person chose to
        // remember it.
        if (decision->remember && !store.isTrusted(request.clientId)) {
            token = issueTrustQuietly(store, peer);
        }
        return {AuthCode::ok, "", std::move(token)};
    }
    // A host with a password that received no proof asks for one. A host with neither a password
    // nor approval is disabled.
    if (passwordKey) {
        return {AuthCode::passwordRequired, "A password is required.", {}};
    }
    return disabled;
}

AuthenticatedPeer signIn(Connection& connection, const IPAddr& remote, const HostContext& context,
                         const std::stop_token& stop)
{
    SettingsStore& store = *context.store;
    const Settings settings = store.settings();
    // This ephemeral key lives for this sign-in only.
    const EphemeralKey ephemeral;
    const HostIdentity identity = store.identity();
    const SettingsStore::PasswordMaterial material = store.passwordMaterial();

    Challenge challenge;
    challenge.version = proto::kVersion;
    challenge.hostId = settings.deviceId;
    challenge.hostName = settings.displayName;
    const Bytes nonce = secureRandomBytes(Challenge::kNonceSize);
    std::copy_n(nonce.begin(), Challenge::kNonceSize, challenge.nonce.begin());
    challenge.flags =
        static_cast<std::uint8_t>((material.key ? proto::kFlagHasPassword : 0) |
                                  (settings.askPermission ? proto::kFlagAskAllowed : 0));
    // The store hands out a 16-byte salt; anything else would be its fault,
    // and zeros are what a host without a password sends.
    if (material.key && material.salt.size() == Challenge::kSaltSize) {
        std::copy(material.salt.begin(), material.salt.end(), challenge.salt.begin());
    }
    challenge.ephemeralPublicKey = ephemeral.publicKeySPKI();
    challenge.identityPublicKey = identity.publicKeySPKI();
    challenge.signature = identity.sign(challenge.signedBytes());
    // The exact payload bytes that go on the wire also feed the transcript, so both sides derive
    // keys from the same bytes.
    const Bytes challengePayload = payloadOf(challenge);
    connection.send(codeOf(MessageType::challenge), challengePayload);

    MonotonicClock& clock = *context.clock;
    // The deadline is absolute, so a viewer that sends a byte now and then cannot stretch it.
    const std::optional<RawMessage> helloMessage =
        connection.receiveBefore(clock.now() + HostHandshake::kHelloTimeout, clock, stop);
    if (!helloMessage || helloMessage->kind() != MessageType::hello) {
        throw TollivaneError::protocolViolation("expected Hello");
    }
    const auto hello = helloMessage->decode<Hello>();
    if (hello.version != proto::kVersion) {
        throw TollivaneError::protocolViolation("different version");
    }
    // The transcript of Challenge and Hello binds both the session keys and every proof to this
    // one sign-in.
    const Bytes transcript = SessionKeys::transcript(challengePayload, helloMessage->payload);
    const SessionKeys keys = ephemeral.sessionKeys(hello.ephemeralPublicKey, transcript);
    // Encryption is switched on both ways before the AuthRequest is read, so the request and the
    // AuthResult both travel sealed.
    connection.setReceiveTimeout(HostHandshake::kAuthRequestReceiveTimeout);
    connection.enableReceiveEncryption(keys.clientToHost);
    connection.enableSendEncryption(keys.hostToClient);

    const std::optional<RawMessage> requestMessage = connection.receiveBefore(
        clock.now() + HostHandshake::kAuthRequestReceiveTimeout, clock, stop);
    if (!requestMessage || requestMessage->kind() != MessageType::authRequest) {
        throw TollivaneError::protocolViolation("expected AuthRequest");
    }
    const auto request = requestMessage->decode<AuthRequest>();
    // The device id is kept exactly as sent and is validated in authorize. The names go through
    // cleanName with the limits 64 and 48, falling back to "Unknown".
    AuthenticatedPeer peer{request.clientId,
                           NetPolicy::cleanName(request.clientName, 64, "Unknown"),
                           NetPolicy::cleanName(request.clientUser, 48, "Unknown"), remote};

    const Answer answer =
        authorize(request, peer, transcript, material.key, connection, context, stop);
    connection.send(
        AuthResult{static_cast<std::uint8_t>(answer.code), answer.message, answer.token});
    // On a refusal, the AuthResult is flushed before the connection is closed, so the viewer still
    // receives the reason; then refused carries the same code and message to the caller.
    if (answer.code != AuthCode::ok) {
        connection.flushAndClose(answer.message);
        connection.close(answer.message);
        throw TollivaneError::refused(static_cast<std::uint8_t>(answer.code), answer.message);
    }
    // The sign-in receive time-out is replaced by the session's before the session begins.
    connection.setReceiveTimeout(HostHandshake::kSessionReceiveTimeout);
    connection.beginSession();
    return peer;
}

}  // namespace

AuthenticatedPeer HostHandshake::run(const std::shared_ptr<Connection>& connection,
                                     const IPAddr& remote, const HostContext& context,
                                     std::stop_token stop)
{
    // Every exception, refusals included, closes the connection before it propagates.
    try {
        return signIn(*connection, remote, context, stop);
    } catch (...) {
        connection->close();
        throw;
    }
}

}  // namespace kit
