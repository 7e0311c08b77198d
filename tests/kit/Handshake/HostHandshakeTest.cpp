// The host's sign-in against a viewer played byte by byte, for what a viewer
// of ours never sends. Run inside a private network namespace.

#include <future>
#include <string>

#include <gtest/gtest.h>

#include "kit/Crypto/AuthProof.hpp"
#include "kit/Crypto/EphemeralKey.hpp"
#include "kit/Crypto/FrameHeader.hpp"
#include "kit/Crypto/HostIdentity.hpp"
#include "kit/Crypto/RecordCipher.hpp"
#include "kit/Crypto/SessionKeys.hpp"
#include "kit/Handshake/HostHandshake.hpp"
#include "kit/Link/Connection.hpp"
#include "kit/Messages/AuthRequest.hpp"
#include "kit/Messages/AuthResult.hpp"
#include "kit/Messages/Challenge.hpp"
#include "kit/Messages/Hello.hpp"
#include "kit/Wire/WireReader.hpp"
#include "kit/Wire/WireWriter.hpp"

#include "tests/kit/Handshake/SignInStores.hpp"
#include "tests/support/Net/LoopbackPair.hpp"
#include "tests/support/Util/TempDir.hpp"

namespace kit {
namespace {

using test::LoopbackPair;

const std::string kHostId = "0123456789abcdef0123456789abcdef";
const std::string kViewerId = "00112233445566778899aabbccddeeff";
// The address the host sees for the viewer. It is passed to run() and shows up in the
// AuthenticatedPeer and in AbuseLimits.
const IPAddr kViewerAddress = IPAddr::v4(192, 168, 1, 20);

// Reads the payload length from header bytes 1 to 4 as a little-endian value, with byte 0 being
// the type code. Byte 4 is shifted in first, so length bytes 0x10, 0x02, 0, 0 give 0x0210 = 528.
std::size_t lengthOf(const Bytes& header)
{
    std::size_t length = 0;
    for (std::size_t i = 4; i >= 1; --i) {
        length = length << 8 | header[i];
    }
    return length;
}

// One host sign-in over a loopback pair, with the viewer's end played here.
class HostHandshakeTest : public ::testing::Test
{
protected:
    // Each test starts with a password set, so the challenge advertises one unless the test clears
    // it before start().
    HostHandshakeTest() { store->setPassword("hunter2"); }

    void start()
    {
        connection = Connection::start(pair->takeServer(), Connection::Role::host);
        // run() goes on its own thread because it blocks on the socket while this thread plays the
        // viewer. Its result, or the error it throws, arrives through outcome.
        outcome = std::async(std::launch::async, [this] {
            return HostHandshake::run(connection, kViewerAddress, context);
        });
        // The host speaks first with a plaintext challenge frame. Its payload is kept byte for
        // byte because the transcript is built from it.
        const Bytes header = LoopbackPair::readExactly(pair->clientFd(), FrameHeader::kSize);
        ASSERT_EQ(header[0], codeOf(MessageType::challenge));
        challengePayload = LoopbackPair::readExactly(pair->clientFd(), lengthOf(header));
        WireReader reader(challengePayload);
        challenge = Challenge::decode(reader);
    }

    // Writes a frame in the clear; here it is used only for Hello, which comes before any keys
    // exist.
    void sendPlain(MessageType type, const Bytes& payload)
    {
        const auto header =
            FrameHeader::make(codeOf(type), static_cast<std::int64_t>(payload.size()));
        LoopbackPair::writeAll(pair->clientFd(), header);
        LoopbackPair::writeAll(pair->clientFd(), payload);
    }

    // Sends `hello` (as given) and derives the keys from it.
    void sendHello(const Bytes& hello)
    {
        sendPlain(MessageType::hello, hello);
        // The transcript binds the exact challenge and hello bytes, so any extra bytes in hello
        // change both the keys and the proof.
        transcript = SessionKeys::transcript(challengePayload, hello);
        const SessionKeys keys = ephemeral.sessionKeys(challenge.ephemeralPublicKey, transcript);
        // Keys are per direction: this end seals with clientToHost and opens the host's replies
        // with hostToClient.
        sender.emplace(keys.clientToHost);
        opener.emplace(keys.hostToClient);
    }
    // The ordinary Hello: the current protocol version and this side's ephemeral public key.
    void sendHello() { sendHello(payloadOf(Hello{proto::kVersion, ephemeral.publicKeySPKI()})); }

    void sendRequest(const AuthRequest& request)
    {
        const Bytes payload = payloadOf(request);
        const auto header = FrameHeader::make(codeOf(MessageType::authRequest),
                                              static_cast<std::int64_t>(payload.size()));
        LoopbackPair::writeAll(pair->clientFd(), header);
        // The header is written in the clear and also passed to seal. Its length counts only the
        // plaintext, which is why readResult adds kTagSize when reading.
        LoopbackPair::writeAll(pair->clientFd(), sender->seal(header, payload));
    }

    AuthResult readResult()
    {
        const Bytes header = LoopbackPair::readExactly(pair->clientFd(), FrameHeader::kSize);
        EXPECT_EQ(header[0], codeOf(MessageType::authResult));
        const Bytes sealed =
            LoopbackPair::readExactly(pair->clientFd(), lengthOf(header) + RecordCipher::kTagSize);
        const Bytes payload = opener->open(header, sealed);
        WireReader reader(payload);
        return AuthResult::decode(reader);
    }

    Bytes passwordProof(const std::string& password)
    {
        // Builds the proof a viewer sends: a key derived from the password and the challenge's
        // salt, tied to this transcript and to kViewerId.
        return AuthProof::proof(AuthProof::passwordKey(password, challenge.salt), transcript,
                                kViewerId);
    }

    AuthRequest request(Bytes passwordProof, Bytes tokenProof = {}, bool remember = false)
    {
        // The name carries a trailing newline; a successful sign-in stores it and reports it as
        // Laptop, without the newline.
        return AuthRequest{
            kViewerId, "Laptop\n", "", std::move(passwordProof), std::move(tokenProof), remember};
    }

    // The error run() ended with.
    TollivaneError failure()
    {
        // Returns the TollivaneError that run() threw. If run() returned normally, the test fails
        // and cancelled() is returned, which no case here expects.
        try {
            outcome.get();
        } catch (const TollivaneError& error) {
            return error;
        }
        ADD_FAILURE() << "the sign-in succeeded";
        return TollivaneError::cancelled();
    }

    // Member order matters: dir comes before the store built inside it, and clock before the
    // limits and gate that share it.
    test::TempDir dir;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(100);
    std::shared_ptr<SettingsStore> store = test::makeSignInStore(dir.path(), kHostId, "Study PC");
    HostContext context{store, std::make_shared<AbuseLimits>(clock),
                        std::make_shared<ApprovalGate>(clock), clock};
    // Held by unique_ptr so the case loop can swap in a fresh pair for each case.
    std::unique_ptr<LoopbackPair> pair = std::make_unique<LoopbackPair>();
    std::shared_ptr<Connection> connection;
    std::future<AuthenticatedPeer> outcome;
    Challenge challenge;
    Bytes challengePayload;
    EphemeralKey ephemeral;
    Bytes transcript;
    // Empty until sendHello derives the keys; sendRequest and readResult must not run before that.
    std::optional<RecordCipher> sender;
    std::optional<RecordCipher> opener;
};

TEST_F(HostHandshakeTest, ChallengeIsSignedAndCarriesTheHostsSettings)
{
    start();
    EXPECT_EQ(challenge.version, 2);
    EXPECT_EQ(challenge.hostId, kHostId);
    EXPECT_EQ(challenge.hostName, "Study PC");
    EXPECT_EQ(challenge.flags, proto::kFlagHasPassword);
    EXPECT_EQ(Bytes(challenge.salt.begin(), challenge.salt.end()), store->passwordMaterial().salt);
    EXPECT_EQ(challenge.identityPublicKey, store->identity().publicKeySPKI());
    EXPECT_TRUE(HostIdentity::verify(challenge.identityPublicKey, challenge.signedBytes(),
                                     challenge.signature));
    // The signed bytes make up all of the payload except its last 66 bytes. Closing the viewer's
    // end without a Hello then ends run() with a protocol violation.
    EXPECT_EQ(challengePayload.size(), challenge.signedBytes().size() + 2 + 64);
    pair->closeClient();
    EXPECT_EQ(failure(), TollivaneError::protocolViolation("expected Hello"));
}

TEST_F(HostHandshakeTest, NoPasswordAndNoApprovalMeansDisabled)
{
    // With the password cleared and no approval handler, the host still completes the key exchange
    // and answers the request with disabled before refusing.
    store->setPassword("");
    start();
    EXPECT_EQ(challenge.flags, 0);
    EXPECT_EQ(Bytes(challenge.salt.begin(), challenge.salt.end()), Bytes(16, 0));
    sendHello();
    sendRequest(request({}));
    const AuthResult result = readResult();
    EXPECT_EQ(result.code, static_cast<std::uint8_t>(AuthCode::disabled));
    EXPECT_EQ(result.message, "Study PC is not accepting connections.");
    pair->closeClient();
    EXPECT_EQ(failure(), TollivaneError::refused(4, "Study PC is not accepting connections."));
}

TEST_F(HostHandshakeTest, RightPasswordWithRememberIssuesAToken)
{
    start();
    // Extra bytes after the key are accepted and belong to the transcript.
    Bytes hello = payloadOf(Hello{proto::kVersion, ephemeral.publicKeySPKI()});
    hello.push_back(0xEE);
    sendHello(hello);
    // A token proof of a viewer the host does not trust is ignored.
    sendRequest(request(passwordProof("hunter2"), Bytes(32, 1), true));
    const AuthResult result = readResult();
    EXPECT_EQ(result.code, static_cast<std::uint8_t>(AuthCode::ok));
    EXPECT_EQ(result.token.size(), 32u);
    EXPECT_EQ(store->trustToken(kViewerId), result.token);
    EXPECT_EQ(outcome.get(), (AuthenticatedPeer{kViewerId, "Laptop", "Unknown", kViewerAddress}));
    EXPECT_EQ(test::trustedName(*store, kViewerId), "Laptop");
    connection->close();
}

TEST_F(HostHandshakeTest, WrongPasswordWaitsASecondAndCounts)
{
    store->setPassword("");  // a proof to a host without a password is wrong too
    start();
    sendHello();
    // The pause is measured on the fixture's clock, which has moved by at least
    // kWrongPasswordPause by the time the answer is read.
    const double before = clock->now();
    sendRequest(request(Bytes(32, 9)));
    const AuthResult result = readResult();
    EXPECT_EQ(result.code, static_cast<std::uint8_t>(AuthCode::wrongPassword));
    EXPECT_EQ(result.message, "Wrong password.");
    EXPECT_GE(clock->now() - before, HostHandshake::kWrongPasswordPause);
    pair->closeClient();
    EXPECT_EQ(failure().kind(), TollivaneError::Kind::refused);
    // Four more wrong passwords from the address lock it out.
    for (int i = 0; i < 4; ++i) {
        // Together with the handshake's own failure, these make five in a row, enough for
        // AbuseLimits to lock the address.
        context.limits->recordPasswordFailure(kViewerAddress);
    }
    EXPECT_FALSE(context.limits->tryBeginPasswordAttempt(kViewerAddress));
}

TEST_F(HostHandshakeTest, MalformedHellosEndWithoutAnAnswer)
{
    struct Case
    {
        const char* name;
        Bytes hello;
        TollivaneError error;
    };
    // tooLong declares a 513-byte key but sends no body. The host rejects the length before
    // reading further, so the error is field too large rather than truncated.
    WireWriter tooLong;
    tooLong.u16(2);
    tooLong.u16(513);
    WireWriter version1;
    version1.u16(1);
    version1.blob(EphemeralKey().publicKeySPKI());
    WireWriter notAKey;
    notAKey.u16(2);
    // 91 bytes, the size of a P-256 public key in SPKI form, but not a valid key.
    notAKey.blob(Bytes(91, 4));
    const Case cases[] = {
        {"key over 512 bytes", tooLong.bytes(),
         TollivaneError::protocolViolation("field too large")},
        {"short", {2}, TollivaneError::protocolViolation("truncated message")},
        {"version 1", version1.bytes(), TollivaneError::protocolViolation("different version")},
        {"not a key", notAKey.bytes(), TollivaneError::protocolViolation("not a valid P-256 key")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a fresh socket pair because the host closed the previous one.
        pair = std::make_unique<LoopbackPair>();
        start();
        sendPlain(MessageType::hello, c.hello);
        EXPECT_EQ(failure(), c.error);
        // The viewer sees the end of the stream, with no AuthResult.
        EXPECT_TRUE(LoopbackPair::readToEnd(pair->clientFd()).empty());
    }
}

TEST_F(HostHandshakeTest, InvalidClientIdIsDenied)
{
    start();
    sendHello();
    AuthRequest bad = request(passwordProof("hunter2"));
    // Keeps the id at 32 characters but ends it with a character that is not a hex digit.
    bad.clientId = kViewerId.substr(1) + "g";
    sendRequest(bad);
    const AuthResult result = readResult();
    EXPECT_EQ(result.code, static_cast<std::uint8_t>(AuthCode::denied));
    EXPECT_EQ(result.message, "Invalid request.");
    pair->closeClient();
    // The refusal carries code 1 and the same message the viewer was sent.
    EXPECT_EQ(failure(), TollivaneError::refused(1, "Invalid request."));
}

}  // namespace
}  // namespace kit
