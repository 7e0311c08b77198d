// The viewer's and the host's sign-in against each other over loopback: a
// real HostListener on port 0, real Connections, secrets files in temporary
// folders and scripted prompts. Run inside a private network namespace.

#include <sys/socket.h>
#include <sys/time.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Crypto/HostIdentity.hpp"
#include "kit/Handshake/HostHandshake.hpp"
#include "kit/Handshake/HostListener.hpp"
#include "kit/Handshake/ViewerHandshake.hpp"
#include "kit/Link/Connection.hpp"
#include "kit/Messages/Challenge.hpp"
#include "kit/Messages/Ping.hpp"
#include "kit/Messages/Pong.hpp"
#include "kit/Net/TCPListener.hpp"
#include "kit/Net/TCPSocket.hpp"
#include "kit/Store/Base64.hpp"
#include "kit/Util/UniqueFd.hpp"
#include "kit/Wire/AuthCode.hpp"
#include "kit/Wire/Proto.hpp"

#include "tests/kit/Handshake/ScriptedPrompts.hpp"
#include "tests/kit/Handshake/SignInStores.hpp"
#include "tests/support/Link/ConnectionThreadsSettle.hpp"
#include "tests/support/Net/ConnectingSockets.hpp"
#include "tests/support/Net/LoopbackSockets.hpp"
#include "tests/support/Util/TempDir.hpp"
#include "tests/support/Util/WaitBudget.hpp"

namespace kit {
namespace {

using test::makeSignInStore;
using test::ScriptedPrompts;

// Ids are 32 hex digits; the error cases below make a host look foreign by dropping one digit or
// putting in a non-hex letter.
const std::string kHostId = "0123456789abcdef0123456789abcdef";
const std::string kOtherHostId = "fedcba9876543210fedcba9876543210";
const std::string kViewerId = "00112233445566778899aabbccddeeff";
const IPAddr kLoopback = IPAddr::v4(127, 0, 0, 1);

// Runs `body` and checks that it throws the TollivaneError of `kind` with
// the text `text` (any text when empty).
template <class F>
void expectError(F&& body, TollivaneError::Kind kind, const std::string& text = {})
{
    // Only TollivaneError is caught, so any other exception fails the test through gtest;
    // returning normally is a failure as well.
    try {
        body();
        ADD_FAILURE() << "no error";
    } catch (const TollivaneError& error) {
        EXPECT_EQ(error.kind(), kind) << error.what();
        if (!text.empty()) {
            EXPECT_EQ(error.what(), text);
        }
    }
}

// The refusal text a viewer reads (TollivaneError::refused adds nothing).
void expectRefused(const std::function<void()>& body, AuthCode code, const std::string& message)
{
    try {
        body();
        ADD_FAILURE() << "no error";
    } catch (const TollivaneError& error) {
        // A wrong kind ends this helper through the ASSERT, so code and detail are only checked on
        // a real refusal.
        ASSERT_EQ(error.kind(), TollivaneError::Kind::refused) << error.what();
        EXPECT_EQ(error.code(), static_cast<std::uint8_t>(code));
        EXPECT_EQ(error.detail(), message);
    }
}

class SignInTest : public ::testing::Test
{
protected:
    // Every test starts with a host listening on an ephemeral port. The members are initialised
    // before this body runs, so the stores, clock, limits and gate already exist.
    SignInTest() { startHost(); }

    ~SignInTest() override
    {
        // A handler set by useHeldHandler may still be blocked waiting for an answer; denying
        // first lets it return before the listener is destroyed.
        releaseHandler();
        listener.reset();
    }

    void startHost(std::uint16_t port = 0, std::shared_ptr<SettingsStore> store = nullptr,
                   std::optional<IPAddr> bindAddress = std::nullopt)
    {
        // Limits, gate and clock are the fixture's own, so a restarted host keeps their counters
        // and state; only the store can be swapped, for example for an impostor. Each signed-in
        // session is handed to serveSession with the listener's stop token.
        listener = std::make_unique<HostListener>(
            port, HostContext{store ? store : host, limits, gate, hostClock},
            [this](std::shared_ptr<Connection> connection, const AuthenticatedPeer& peer,
                   std::stop_token stop) { serveSession(std::move(connection), peer, stop); },
            bindAddress);
        listener->start();
    }

    // The host's side of a session: answers every Ping with a Pong.
    void serveSession(std::shared_ptr<Connection> connection, const AuthenticatedPeer& peer,
                      std::stop_token stop)
    {
        {
            // Recorded before serving, so sessionCount counts every session the host handed over,
            // even one that ends at once.
            std::lock_guard lock(mutex);
            peers.push_back(peer);
        }
        try {
            // Runs until the stream ends or the stop token fires; an error from a broken
            // connection just ends the loop, and the connection is closed either way.
            while (const std::optional<RawMessage> message = connection->receive(stop)) {
                if (message->kind() == MessageType::ping) {
                    connection->send(Pong{message->decode<Ping>().data});
                }
            }
        } catch (const TollivaneError&) {
        }
        connection->close();
    }

    ViewerSession signIn(const std::optional<std::string>& expectedHostId = std::nullopt)
    {
        // Uses the fixture's viewer store and prompts with user "ann"; tests that care about the
        // host id pass the expected one.
        return ViewerHandshake::connect(kLoopback, listener->port(), *viewer, prompts,
                                        expectedHostId, "ann");
    }

    void expectPingPong(const ViewerSession& session)
    {
        // A matching Pong shows that the viewer reached a running serveSession, not just the end
        // of the handshake.
        const Bytes data = {1, 2, 3, 4};
        session.connection->send(Ping{data});
        const std::optional<RawMessage> reply = session.connection->receive();
        ASSERT_TRUE(reply);
        ASSERT_EQ(reply->kind(), MessageType::pong);
        EXPECT_EQ(reply->decode<Pong>().data, data);
    }

    // The Base64 SPKI is the form in which the viewer store pins a host; the fingerprint below is
    // the form shown in identity questions.
    std::string hostIdentityText() { return Base64::encode(host->identity().publicKeySPKI()); }
    std::string hostFingerprint()
    {
        return HostIdentity::fingerprint(host->identity().publicKeySPKI());
    }

    void setAskPermission(bool ask)
    {
        host->update([ask](Settings& settings) { settings.askPermission = ask; });
    }

    std::size_t sessionCount()
    {
        std::lock_guard lock(mutex);
        return peers.size();
    }

    // An approval handler that waits until the test answers.
    void useHeldHandler()
    {
        // Each request is recorded and announced, then the handler blocks until answerHeld sets an
        // answer or the stop token fires; with no answer it denies. The answer stays set, so later
        // requests get it without waiting.
        gate->setHandler([this](const ApprovalRequest& request, std::stop_token stop) {
            std::unique_lock lock(mutex);
            approvalRequests.push_back(request);
            changed.notify_all();
            changed.wait(lock, stop, [&] { return heldAnswer.has_value(); });
            return heldAnswer.value_or(ApprovalDecision::deny());
        });
    }
    void answerHeld(ApprovalDecision decision)
    {
        std::lock_guard lock(mutex);
        heldAnswer = decision;
        changed.notify_all();
    }
    void releaseHandler() { answerHeld(ApprovalDecision::deny()); }
    // False if fewer than count requests have arrived within the wait budget.
    bool awaitApprovalRequests(std::size_t count)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, test::kWaitBudgetDuration,
                                [&] { return approvalRequests.size() >= count; });
    }

    std::mutex mutex;
    // condition_variable_any is needed for the handler's wait that also takes a stop_token.
    std::condition_variable_any changed;
    std::vector<AuthenticatedPeer> peers;           // Guarded by mutex.
    std::vector<ApprovalRequest> approvalRequests;  // Guarded by mutex.
    std::optional<ApprovalDecision> heldAnswer;     // Guarded by mutex.

    // Declared before the stores so their folders exist when the stores are created.
    test::TempDir hostDir;
    test::TempDir viewerDir;
    // A manual clock starting at 1000 s: no sign-in time-out, watchdog, deny period or approval
    // deadline passes unless a test advances it.
    std::shared_ptr<ManualClock> hostClock = std::make_shared<ManualClock>(1000);
    // Starts with no password and askPermission off, which the host refuses as not accepting
    // connections.
    std::shared_ptr<SettingsStore> host = makeSignInStore(hostDir.path(), kHostId, "Study PC");
    std::shared_ptr<SettingsStore> viewer = makeSignInStore(viewerDir.path(), kViewerId, "Laptop");
    ScriptedPrompts prompts;
    std::shared_ptr<AbuseLimits> limits = std::make_shared<AbuseLimits>(hostClock);
    std::shared_ptr<ApprovalGate> gate = std::make_shared<ApprovalGate>(hostClock);
    // Declared last, so it would be destroyed first anyway; the destructor still resets it
    // explicitly after releasing the handler.
    std::unique_ptr<HostListener> listener;
};

TEST_F(SignInTest, ApprovalWithoutPasswordAsksNothingAndPins)
{
    setAskPermission(true);
    // allow(false) lets the viewer in without leaving it a host token, as the hostToken check
    // below shows.
    gate->setHandler(
        [](const ApprovalRequest&, std::stop_token) { return ApprovalDecision::allow(false); });

    const ViewerSession first = signIn(kHostId);
    EXPECT_TRUE(first.byApproval);
    EXPECT_EQ(first.hostId, kHostId);
    EXPECT_EQ(first.hostName, "Study PC");
    EXPECT_EQ(first.fingerprint, hostFingerprint());
    // First contact on this path pins the host's identity without an identity question.
    EXPECT_EQ(viewer->pinnedHost(kHostId), hostIdentityText());
    EXPECT_EQ(viewer->hostToken(kHostId), std::nullopt);
    expectPingPong(first);

    // With no token stored, the second sign-in goes through the gate again.
    const ViewerSession second = signIn(kHostId);
    EXPECT_TRUE(second.byApproval);
    expectPingPong(second);
    // Neither sign-in asked the viewer anything.
    EXPECT_EQ(prompts.order(), "");

    ASSERT_EQ(sessionCount(), 2u);
    // Held while reading peers; the recorded peer carries the viewer's id and name, the user and
    // the source address.
    std::lock_guard lock(mutex);
    EXPECT_EQ(peers[0], (AuthenticatedPeer{kViewerId, "Laptop", "ann", kLoopback}));
    first.connection->close();
    second.connection->close();
}

TEST_F(SignInTest, HostBoundToLoopbackServesNoOtherAddress)
{
    listener.reset();
    startHost(0, nullptr, kLoopback);
    setAskPermission(true);
    gate->setHandler(
        [](const ApprovalRequest&, std::stop_token) { return ApprovalDecision::allow(false); });
    expectPingPong(signIn(kHostId));
    EXPECT_THROW(ViewerHandshake::connect(*IPAddr::parse("::1"), listener->port(), *viewer, prompts,
                                          kHostId, "ann"),
                 TollivaneError);
}

TEST_F(SignInTest, PasswordThenRememberedToken)
{
    host->setPassword("hunter2");
    prompts.identities = {true};
    // Expected questions: the first-contact identity question, then the password twice, the wrong
    // answer first.
    prompts.passwords = {PasswordAnswer{"wrong", true}, PasswordAnswer{"hunter2", true}};

    const ViewerSession session = signIn();
    EXPECT_FALSE(session.byApproval);
    EXPECT_EQ(prompts.order(), "IPP");
    const auto identity = prompts.identityQuestions().at(0);
    // An empty old fingerprint marks first contact.
    EXPECT_EQ(identity, (IdentityQuestion{"Study PC", "", hostFingerprint()}));
    EXPECT_TRUE(identity.firstContact());
    EXPECT_EQ(
        prompts.passwordQuestions(),
        (std::vector<PasswordQuestion>{{"Study PC", false, false}, {"Study PC", false, true}}));
    // Success leaves a 32-byte token on the viewer and the viewer on the host's trusted list under
    // its display name.
    const std::optional<Bytes> token = viewer->hostToken(kHostId);
    ASSERT_TRUE(token);
    EXPECT_EQ(token->size(), 32u);
    EXPECT_TRUE(host->isTrusted(kViewerId));
    EXPECT_EQ(test::trustedName(*host, kViewerId), "Laptop");
    expectPingPong(session);
    session.connection->close();

    // The token gets in without a question.
    const ViewerSession again = signIn();
    EXPECT_FALSE(again.byApproval);
    EXPECT_EQ(prompts.order(), "IPP");
    again.connection->close();

    // Once the host forgets the viewer, the token is dropped and the password
    // is asked for again (declined here).
    host->removeTrust(kViewerId);
    expectError([&] { signIn(); }, TollivaneError::Kind::cancelled);
    EXPECT_EQ(viewer->hostToken(kHostId), std::nullopt);
    EXPECT_EQ(prompts.order(), "IPPP");
    // A rejected token is not reported as a wrong password.
    EXPECT_FALSE(prompts.passwordQuestions().back().wrongPassword);
}

TEST_F(SignInTest, ChangedIdentityIsAskedAbout)
{
    setAskPermission(true);
    gate->setHandler(
        [](const ApprovalRequest&, std::stop_token) { return ApprovalDecision::allow(false); });
    // Approval path: this first sign-in pins the current identity.
    signIn().connection->close();
    const std::string oldPin = hostIdentityText();
    const std::string oldFingerprint = hostFingerprint();
    // A stored token, to show that a declined identity change keeps it and an accepted one drops
    // it.
    viewer->setHostToken(Bytes(32, 7), kHostId);

    // The host program is reinstalled: same id and name, a new identity.
    test::TempDir reinstalled;
    // A new folder means new secrets and so a new identity under the same id and name.
    host = makeSignInStore(reinstalled.path(), kHostId, "Study PC", true);
    listener.reset();
    // The new listener gets a new port; signIn reads it from listener.
    startHost();
    // The change is declined once, then accepted.
    prompts.identities = {false, true};
    expectError([&] { signIn(); }, TollivaneError::Kind::cancelled);
    EXPECT_EQ(prompts.identityQuestions().at(0),
              (IdentityQuestion{"Study PC", oldFingerprint, hostFingerprint()}));
    EXPECT_EQ(viewer->pinnedHost(kHostId), oldPin);
    EXPECT_TRUE(viewer->hostToken(kHostId));

    // Accepting repins to the new identity; with the token gone, the gate lets the viewer in.
    const ViewerSession session = signIn();
    EXPECT_TRUE(session.byApproval);
    EXPECT_EQ(viewer->pinnedHost(kHostId), hostIdentityText());
    EXPECT_EQ(viewer->hostToken(kHostId), std::nullopt);
    EXPECT_EQ(prompts.order(), "II");
    session.connection->close();
}

TEST_F(SignInTest, UnreadablePinIsShownAsQuestionMark)
{
    // A pin that cannot be read; declining the identity question then stops the sign-in.
    viewer->pinHost(kHostId, "not base64!");
    prompts.identities = {false};
    expectError([&] { signIn(); }, TollivaneError::Kind::cancelled);
    EXPECT_EQ(prompts.identityQuestions().at(0).oldFingerprint, "?");
}

TEST_F(SignInTest, FifthConnectionFromOneAddressIsClosedWithoutAByte)
{
    std::vector<std::shared_ptr<TCPSocket>> silent;
    // Four unfinished sign-ins from one address are all admitted; each sees the first byte of a
    // Challenge.
    for (int i = 0; i < 4; ++i) {
        silent.push_back(TCPSocket::connect(kLoopback, listener->port(), 5));
        silent.back()->setReceiveTimeout(10);
        EXPECT_EQ(silent.back()->read(1).at(0), codeOf(MessageType::challenge));
    }
    // The fifth from that address is closed before the host writes anything, so its first read
    // meets the end of the stream.
    const auto fifth = TCPSocket::connect(kLoopback, listener->port(), 5);
    fifth->setReceiveTimeout(10);
    expectError([&] { fifth->read(1); }, TollivaneError::Kind::closed);

    // The watchdog ends the silent sign-ins and their places come back.
    ASSERT_TRUE(hostClock->awaitWaiters(4));
    hostClock->advance(HostListener::kSignInLimit);
    // skip reads past the rest of each Challenge into the close, which shows up as cutShort.
    for (const auto& socket : silent) {
        // Reads the rest of the Challenge, then meets the end of the stream.
        expectError([&] { socket->skip(100000); }, TollivaneError::Kind::cutShort);
    }
    // The pending count drops a moment after the socket closes.
    bool admitted = false;
    // Up to 200 fresh connections, because the host frees the places asynchronously; a read that
    // fails or times out just leads to another try.
    for (int tries = 0; tries < 200 && !admitted; ++tries) {
        const auto next = TCPSocket::connect(kLoopback, listener->port(), 5);
        next->setReceiveTimeout(10);
        try {
            admitted = next->read(1).at(0) == codeOf(MessageType::challenge);
        } catch (const TollivaneError&) {
        }
    }
    EXPECT_TRUE(admitted);
}

// A caller that connects from `source` (a loopback address) and sends the
// start of a Hello one byte at a time, never finishing it, until it is cut
// off or told to stop.
class DrippingCaller
{
public:
    // A raw socket bound to the chosen source before connecting, so the host sees a distinct
    // address in 127/8 for each caller. A failure is reported, and the object can still be used
    // for the checks that follow to fail.
    DrippingCaller(const IPAddr& source, std::uint16_t port)
        : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        const SocketAddress from = source.socketAddress(0);
        const SocketAddress to = kLoopback.socketAddress(port);
        if (!m_fd || ::bind(m_fd.get(), from.get(), from.length) != 0 ||
            ::connect(m_fd.get(), to.get(), to.length) != 0) {
            ADD_FAILURE() << "cannot connect from " << source.description();
        }
        // The wait budget becomes the receive time-out, in seconds, bounding both admitted and
        // cutOff.
        const timeval limit{static_cast<time_t>(test::kWaitBudget), 0};
        ::setsockopt(m_fd.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    }

    // Whether the host admitted it: its Challenge begins to arrive.
    bool admitted()
    {
        std::uint8_t first = 0;
        // True only if exactly one byte arrived and it is the Challenge type; end of stream, a
        // time-out or another byte all give false.
        return ::recv(m_fd.get(), &first, 1, 0) == 1 && first == codeOf(MessageType::challenge);
    }

    // Whether the host ends the connection (within the wait budget).
    bool cutOff()
    {
        std::uint8_t rest[4096];
        for (;;) {
            // Drains whatever the host still sends. End of stream or a reset count as cut off, a
            // time-out or another error as not, and EINTR just retries.
            const ssize_t n = ::recv(m_fd.get(), rest, sizeof rest, 0);
            if (n == 0 || (n < 0 && errno == ECONNRESET)) {
                return true;
            }
            if (n < 0 && errno != EINTR) {
                return false;
            }
        }
    }

    // The next byte of a Hello header claiming the longest payload a
    // sign-in record may have (minutes of dripping), then of the payload.
    void drip()
    {
        static_assert(proto::kMaxHandshakeMessage == 0x2000);
        // A header is a type byte and a 4-byte little-endian length, as record() builds it: byte 0
        // is the Hello type, byte 2 is 0x20 so the length reads 0x2000 = 8192, and every other
        // header and payload byte is zero. At one byte per 50 ms the payload alone would take
        // about 410 s.
        const std::uint8_t byte = m_sent == 0 ? codeOf(MessageType::hello) : m_sent == 2 ? 0x20 : 0;
        // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE; a byte that was not sent is tried
        // again on the next drip.
        if (::send(m_fd.get(), &byte, 1, MSG_NOSIGNAL) == 1) {
            ++m_sent;
        }
    }

private:
    UniqueFd m_fd;
    int m_sent = 0;
};

TEST_F(SignInTest, DrippingCallersKeepAViewerOutNoLongerThanTheHellosTimeOut)
{
    // Sixteen callers from sixteen addresses fill every place of the host.
    std::vector<std::unique_ptr<DrippingCaller>> callers;
    for (std::uint8_t i = 0; i < 16; ++i) {
        callers.push_back(
            std::make_unique<DrippingCaller>(IPAddr::v4(127, 0, 1, i + 1), listener->port()));
        // Each caller has to hold a place, so that what keeps the viewer out below is these
        // callers and nothing else.
        ASSERT_TRUE(callers.back()->admitted());
    }
    // Each sends a byte every 50 ms, far more often than the receive
    // time-out, for as long as the test runs.
    std::jthread dripping([&](std::stop_token stop) {
        // A local mutex and condition variable give a 50 ms sleep that stop can interrupt: the
        // wait returns true once stop is requested. That happens when the jthread is destroyed,
        // before the callers it reads.
        std::mutex sleeping;
        std::condition_variable_any tick;
        std::unique_lock lock(sleeping);
        while (!tick.wait_for(lock, stop, std::chrono::milliseconds(50),
                              [&] { return stop.stop_requested(); })) {
            for (const auto& caller : callers) {
                caller->drip();
            }
        }
    });
    const auto viewerAdmitted = [&] {
        DrippingCaller caller(kLoopback, listener->port());
        return caller.admitted();
    };
    // Every place is taken, so this caller is turned away.
    EXPECT_FALSE(viewerAdmitted());

    // Each sign-in has its watchdog and, timed, its wait for the Hello; the
    // check is what the callers see below.
    (void)hostClock->awaitWaiters(32);
    // Advancing by kHelloTimeout ends each Hello wait, even though bytes keep arriving.
    hostClock->advance(HostHandshake::kHelloTimeout);
    for (const auto& caller : callers) {
        ASSERT_TRUE(caller->cutOff());
    }
    // The places come back a moment after the callers are cut off.
    const auto deadline = std::chrono::steady_clock::now() + test::kWaitBudgetDuration;
    bool admitted = false;
    // Retries until the deadline, since the places are freed after the callers see the close.
    while (!admitted && std::chrono::steady_clock::now() < deadline) {
        admitted = viewerAdmitted();
    }
    EXPECT_TRUE(admitted);
}

TEST_F(SignInTest, SpentPasswordBudgetIsRefusedWithoutRepeating)
{
    host->setPassword("hunter2");
    viewer->pinHost(kHostId, hostIdentityText());
    // Ten password attempts from ten other addresses, begun and never finished, use up the budget
    // before the viewer arrives.
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(
            limits->tryBeginPasswordAttempt(IPAddr::v4(10, 0, 0, static_cast<std::uint8_t>(i))));
    }
    prompts.passwords = {PasswordAnswer{"hunter2", false}};
    // Even the right password is refused with the wrongPassword code, and the viewer is asked only
    // once.
    expectRefused([&] { signIn(); }, AuthCode::wrongPassword,
                  "Too many wrong passwords. Try again later.");
    EXPECT_EQ(prompts.order(), "P");
}

TEST_F(SignInTest, SixWrongPasswordsEndTheSignIn)
{
    host->setPassword("hunter2");
    viewer->pinHost(kHostId, hostIdentityText());
    // Six wrong answers and no seventh.
    for (int i = 0; i < 6; ++i) {
        prompts.passwords.push_back(PasswordAnswer{"wrong" + std::to_string(i), false});
    }
    // Keeps the host's lock-out out of the way.
    prompts.beforeAnswer = [&] { limits->recordPasswordSuccess(kLoopback); };
    // The sixth wrong answer ends the sign-in with this connect error.
    expectError([&] { signIn(); }, TollivaneError::Kind::connect, "Too many failed attempts.");
    const auto questions = prompts.passwordQuestions();
    ASSERT_EQ(questions.size(), 6u);
    EXPECT_FALSE(questions[0].wrongPassword);
    EXPECT_TRUE(questions[5].wrongPassword);
}

TEST_F(SignInTest, SecondApprovalRequestIsBusy)
{
    setAskPermission(true);
    useHeldHandler();
    // Runs on another thread, because the first sign-in blocks in the held handler.
    auto first = std::async(std::launch::async, [&] { return signIn(); });
    ASSERT_TRUE(awaitApprovalRequests(1));
    {
        std::lock_guard lock(mutex);
        // A request gives the viewer's name, the user and the source address as text.
        EXPECT_EQ(approvalRequests[0], (ApprovalRequest{"Laptop", "ann", "127.0.0.1"}));
    }

    test::TempDir otherDir;
    // A second viewer with its own id, store and prompts.
    const auto other =
        makeSignInStore(otherDir.path(), "ffeeddccbbaa99887766554433221100", "Tablet");
    ScriptedPrompts otherPrompts;
    // The gate already has a question open, so this request is refused as busy.
    expectRefused(
        [&] {
            ViewerHandshake::connect(kLoopback, listener->port(), *other, otherPrompts,
                                     std::nullopt, "bob");
        },
        AuthCode::busy,
        "Another connection request is waiting for an answer on Study PC. Try again in a moment.");

    // allow(true) lets the first viewer in and, unlike allow(false), leaves it a host token.
    answerHeld(ApprovalDecision::allow(true));
    const ViewerSession session = first.get();
    EXPECT_TRUE(session.byApproval);
    EXPECT_TRUE(viewer->hostToken(kHostId));
    session.connection->close();
}

TEST_F(SignInTest, DenyKeepsTheAddressOutFor20Seconds)
{
    setAskPermission(true);
    std::atomic<int> asked = 0;
    // Counts how often the gate actually asks.
    gate->setHandler([&](const ApprovalRequest&, std::stop_token) {
        ++asked;
        return ApprovalDecision::deny();
    });
    const std::string declined = "The request was declined or not answered on Study PC.";
    expectRefused([&] { signIn(); }, AuthCode::denied, declined);
    // The repeat is refused during the address's deny period without asking.
    expectRefused([&] { signIn(); }, AuthCode::denied, declined);
    EXPECT_EQ(asked, 1);
    hostClock->advance(ApprovalGate::kDeniedSeconds);
    expectRefused([&] { signIn(); }, AuthCode::denied, declined);
    EXPECT_EQ(asked, 2);
    hostClock->advance(ApprovalGate::kDeniedSeconds);
    expectRefused([&] { signIn(); }, AuthCode::denied, declined);
    EXPECT_EQ(asked, 3);
    // Three refusals in a row pause every question for 30 s.
    hostClock->advance(ApprovalGate::kDeniedSeconds);
    // Past another deny period, yet refused without asking: the pause after three refusals lasts
    // longer than kDeniedSeconds.
    expectRefused([&] { signIn(); }, AuthCode::denied, declined);
    EXPECT_EQ(asked, 3);
    // Ten seconds more end the pause, and the gate asks again.
    hostClock->advance(10);
    expectRefused([&] { signIn(); }, AuthCode::denied, declined);
    EXPECT_EQ(asked, 4);
}

TEST_F(SignInTest, UnansweredApprovalIsDeniedAfter35Seconds)
{
    setAskPermission(true);
    useHeldHandler();
    // The sign-in blocks in the held handler, so it runs on another thread.
    auto pending = std::async(std::launch::async, [&] { signIn(); });
    ASSERT_TRUE(awaitApprovalRequests(1));
    // The gate's poll and the listener's watchdog wait on the clock.
    ASSERT_TRUE(hostClock->awaitWaiters(2));
    // No answer by kAnswerSeconds counts as a refusal with the same text as a denial.
    hostClock->advance(ApprovalGate::kAnswerSeconds);
    expectRefused([&] { pending.get(); }, AuthCode::denied,
                  "The request was declined or not answered on Study PC.");
}

TEST_F(SignInTest, HostGoneWhileTypingGetsTheKeptPassword)
{
    host->setPassword("hunter2");
    viewer->pinHost(kHostId, hostIdentityText());
    // Kept, because the hook replaces listener.
    const std::uint16_t port = listener->port();
    prompts.passwords = {PasswordAnswer{"hunter2", true}};
    // While the question is open the host program restarts on the same port.
    prompts.beforeAnswer = [&] {
        // The hook clears itself first, so only the first question restarts the host; runHook
        // calls a copy, so replacing it from inside is allowed.
        prompts.beforeAnswer = nullptr;
        listener.reset();
        // Same store and so same identity, on the same port.
        startHost(port);
    };
    const ViewerSession session =
        ViewerHandshake::connect(kLoopback, port, *viewer, prompts, std::nullopt, "ann");
    // The viewer reconnects and reuses the password already typed instead of asking again, and
    // ends with a token.
    EXPECT_EQ(prompts.order(), "P");
    EXPECT_TRUE(viewer->hostToken(kHostId));
    expectPingPong(session);
    session.connection->close();
}

TEST_F(SignInTest, HostReplacedWhileTypingIsNotTrusted)
{
    host->setPassword("hunter2");
    viewer->pinHost(kHostId, hostIdentityText());
    const std::uint16_t port = listener->port();
    test::TempDir otherDir;
    // Same password, different id and identity.
    auto impostor = makeSignInStore(otherDir.path(), kOtherHostId, "Other");
    impostor->setPassword("hunter2");
    prompts.passwords = {PasswordAnswer{"hunter2", false}};
    prompts.beforeAnswer = [&] {
        prompts.beforeAnswer = nullptr;
        listener.reset();
        startHost(port, impostor);
    };
    // The viewer refuses the host that answers after the restart, and no session reaches the host.
    expectError(
        [&] { ViewerHandshake::connect(kLoopback, port, *viewer, prompts, std::nullopt, "ann"); },
        TollivaneError::Kind::connect,
        "The computer at 127.0.0.1 answered as another computer (\"Other\") than a moment ago. "
        "The connection was stopped.");
    EXPECT_EQ(sessionCount(), 0u);
}

TEST_F(SignInTest, StopDuringSignInHandsNothingOver)
{
    host->setPassword("hunter2");
    viewer->pinHost(kHostId, hostIdentityText());
    prompts.passwords = {PasswordAnswer{"hunter2", false}};
    // Stops the listener while the password question is open.
    prompts.beforeAnswer = [&] { listener->stop(); };
    const ViewerSession session = signIn();
    // The host drains and closes instead of starting the session.
    EXPECT_EQ(session.connection->receive(), std::nullopt);
    session.connection->close();
    EXPECT_EQ(sessionCount(), 0u);
    // The stopped listener no longer accepts, so a new sign-in fails to connect.
    expectError([&] { signIn(); }, TollivaneError::Kind::connect);
}

TEST_F(SignInTest, CancellingDuringTheQuestionEndsQuietly)
{
    host->setPassword("hunter2");
    viewer->pinHost(kHostId, hostIdentityText());
    std::stop_source cancel;
    prompts.passwords = {PasswordAnswer{"hunter2", true}};
    // Cancels from inside the question; the answer returned afterwards leads nowhere.
    prompts.beforeAnswer = [&] { cancel.request_stop(); };
    expectError(
        [&] {
            ViewerHandshake::connect(kLoopback, listener->port(), *viewer, prompts, std::nullopt,
                                     "ann", cancel.get_token());
        },
        TollivaneError::Kind::cancelled);
    // Nothing is kept and no session starts.
    EXPECT_EQ(viewer->hostToken(kHostId), std::nullopt);
    EXPECT_EQ(sessionCount(), 0u);
}

TEST_F(SignInTest, ExpectedHostIdMustMatch)
{
    expectError([&] { signIn(kOtherHostId); }, TollivaneError::Kind::connect,
                "The computer at 127.0.0.1 is not the one in the list (it answered as \"Study "
                "PC\"). Wait a moment for the list to update and try again.");
}

TEST_F(SignInTest, HostRefusalsReachTheViewer)
{
    // A fresh host has no password and asks no permission, so it refuses.
    expectRefused([&] { signIn(); }, AuthCode::disabled, "Study PC is not accepting connections.");
    host->setPassword("hunter2");
    // With a password set but incoming connections off, even the right password is refused the
    // same way.
    host->update([](Settings& settings) { settings.allowIncoming = false; });
    viewer->pinHost(kHostId, hostIdentityText());
    prompts.passwords = {PasswordAnswer{"hunter2", false}};
    expectRefused([&] { signIn(); }, AuthCode::disabled, "Study PC is not accepting connections.");
}

// A server that answers every connection with the given bytes and then waits
// for the viewer to hang up.
class FakeServer
{
public:
    // Each accepted socket gets the reply, then a write shutdown, so the viewer meets end of
    // stream after it. The thread then drains the viewer's side until it hangs up or the read
    // times out. accept returns nothing once the destructor closes the listener, which ends the
    // loop; m_thread is declared after m_listener, so it is joined before the listener is
    // destroyed.
    explicit FakeServer(Bytes reply) : m_listener(0)
    {
        m_thread = std::jthread([this, reply = std::move(reply)] {
            while (const auto socket = m_listener.accept()) {
                socket->write(reply);
                socket->shutdownWrite();
                try {
                    socket->setReceiveTimeout(10);
                    socket->skip(1 << 20);
                } catch (const TollivaneError&) {
                }
            }
        });
    }
    ~FakeServer() { m_listener.close(); }
    std::uint16_t port() const { return m_listener.port(); }

private:
    TCPListener m_listener;
    std::jthread m_thread;
};

// Frames a record as a type byte, a 4-byte little-endian length and the payload; record(pong, {1,
// 2}) gives the type code, 2, 0, 0, 0, 1, 2.
Bytes record(MessageType type, const Bytes& payload)
{
    Bytes out = {codeOf(type)};
    const auto length = static_cast<std::uint32_t>(payload.size());
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<std::uint8_t>(length >> shift));
    }
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

Bytes signedChallenge(const std::string& hostId, std::uint16_t version = proto::kVersion,
                      std::optional<Bytes> ephemeralKey = std::nullopt)
{
    // A fresh identity on each call, so the signature checks out but the host is one the viewer
    // has never pinned.
    const HostIdentity identity = HostIdentity::generate();
    Challenge challenge;
    challenge.version = version;
    challenge.hostId = hostId;
    challenge.hostName = "Fake";
    // A signing key's public form is a valid key-agreement key as well.
    challenge.ephemeralPublicKey = ephemeralKey.value_or(HostIdentity::generate().publicKeySPKI());
    challenge.identityPublicKey = identity.publicKeySPKI();
    challenge.signature = identity.sign(challenge.signedBytes());
    // The payload alone; callers frame it with record(), sometimes after corrupting it.
    return payloadOf(challenge);
}

TEST(ViewerSignInErrors, TextsForHostsThatAreNotRight)
{
    struct Case
    {
        const char* name;
        Bytes reply;
        std::string text;
    };
    // Flips the lowest bit of the last byte of a well-formed payload.
    Bytes badSignature = signedChallenge(kHostId);
    badSignature.back() ^= 1;
    Bytes cutShort = record(MessageType::challenge, signedChallenge(kHostId));
    // A whole Challenge followed by an AuthResult header that stops after two of its four length
    // bytes.
    cutShort.insert(cutShort.end(), {codeOf(MessageType::authResult), 10, 0});
    const std::string notTollivane = "The remote computer did not respond like Tollivane.";
    const std::string otherVersion =
        "The other computer runs a different Tollivane version. Update both.";
    // Every case has to end in a connect error with exactly this text. A one-byte Challenge reads
    // as another version, while host ids of 31 digits or with a non-hex letter read as not
    // Tollivane.
    const Case cases[] = {
        {"pong first", record(MessageType::pong, {1, 2}), notTollivane},
        {"nothing at all", {}, notTollivane},
        {"version 3", record(MessageType::challenge, signedChallenge(kHostId, 3)), otherVersion},
        {"one byte", record(MessageType::challenge, {2}), otherVersion},
        {"31 digits", record(MessageType::challenge, signedChallenge(kHostId.substr(1))),
         notTollivane},
        {"letter g", record(MessageType::challenge, signedChallenge("g" + kHostId.substr(1))),
         notTollivane},
        {"bad signature", record(MessageType::challenge, badSignature),
         "Fake could not prove its identity. The connection was stopped."},
        {"truncated", record(MessageType::challenge, Bytes{2, 0, 1}),
         "The remote computer sent an invalid response."},
        {"bad key", record(MessageType::challenge, signedChallenge(kHostId, 2, Bytes(91, 4))),
         "The remote computer sent an invalid response."},
        {"no answer", record(MessageType::challenge, signedChallenge(kHostId)),
         "The connection was closed during sign-in."},
        {"answer cut short", cutShort, "The connection was cut off in the middle of the sign-in."},
    };
    test::TempDir dir;
    const auto viewer = makeSignInStore(dir.path(), kViewerId, "Laptop");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server for each case, destroyed before the next one starts.
        FakeServer server(c.reply);
        ScriptedPrompts prompts;
        expectError(
            [&] {
                ViewerHandshake::connect(kLoopback, server.port(), *viewer, prompts, std::nullopt,
                                         "ann");
            },
            TollivaneError::Kind::connect, c.text);
    }
}

TEST(ViewerSignInErrors, RefusedPort)
{
    std::uint16_t port = 0;
    {
        // Takes a free port and frees it again, so nothing listens there.
        TCPListener probe(0);
        port = probe.port();
    }
    test::TempDir dir;
    const auto viewer = makeSignInStore(dir.path(), kViewerId, "Laptop");
    ScriptedPrompts prompts;
    expectError(
        [&] { ViewerHandshake::connect(kLoopback, port, *viewer, prompts, std::nullopt, "ann"); },
        TollivaneError::Kind::connect,
        "127.0.0.1 refused the connection. Tollivane may not be running there.");
}

TEST(ViewerSignInErrors, StoppedWhileTheHostIsSilentEndsQuietly)
{
    // The user cancels while the connect waits for an address that never
    // answers: the sign-in ends then, and not later with the connect's
    // failure for the user to read.
    test::SilentPort silent;
    test::TempDir dir;
    const auto viewer = makeSignInStore(dir.path(), kViewerId, "Laptop");
    ScriptedPrompts prompts;
    std::stop_source cancel;
    // Cancels once the viewer's connect to the silent port is in progress, so the cancellation
    // lands on the connect itself.
    std::jthread user([&] {
        test::awaitConnecting(silent.port());
        cancel.request_stop();
    });
    expectError(
        [&] {
            ViewerHandshake::connect(kLoopback, silent.port(), *viewer, prompts, std::nullopt,
                                     "ann", cancel.get_token());
        },
        TollivaneError::Kind::cancelled);
    // No connect to that port is still pending afterwards.
    EXPECT_EQ(test::connectingTo(silent.port()), 0);
}

TEST(ViewerSignInErrors, ConnectFailureTexts)
{
    // Only formats texts from the given errors; nothing connects to this address.
    const IPAddr address = IPAddr::v4(192, 0, 2, 7);
    struct Case
    {
        TollivaneError error;
        std::string text;
    };
    // Refused and unreachable errno values and time-outs get their own texts; any other error
    // keeps its own message after a generic prefix.
    const Case cases[] = {
        {TollivaneError::io("connect", ECONNREFUSED),
         "192.0.2.7 refused the connection. Tollivane may not be running there."},
        {TollivaneError::io("connect", EHOSTUNREACH),
         "192.0.2.7 could not be reached. If that computer is on, check that this computer is on "
         "the same network and its firewall lets Tollivane through."},
        {TollivaneError::io("connect", ENETDOWN),
         "192.0.2.7 could not be reached. If that computer is on, check that this computer is on "
         "the same network and its firewall lets Tollivane through."},
        {TollivaneError::timeout(),
         "192.0.2.7 did not answer. Is Tollivane running there, and allowed through its "
         "firewall?"},
        {TollivaneError::io("connect", EACCES),
         "Could not reach 192.0.2.7: " + std::string(TollivaneError::io("connect", EACCES).what())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const TollivaneError made = ViewerHandshake::connectFailure(c.error, address);
        EXPECT_EQ(made.kind(), TollivaneError::Kind::connect);
        EXPECT_EQ(made.what(), c.text);
    }
}

}  // namespace
}  // namespace kit
