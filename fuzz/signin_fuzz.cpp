// Links: kit::handshake
//
// Feeds arbitrary bytes, as they would come over the network, to the host's
// and the viewer's sign-in: the first byte picks the side and the settings,
// the rest is everything the peer sends before it ends its stream. A sign-in
// may only end with TollivaneError, and never with a session.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "kit/Crypto/HostIdentity.hpp"
#include "kit/Handshake/HostHandshake.hpp"
#include "kit/Handshake/ViewerHandshake.hpp"
#include "kit/Handshake/ViewerPrompts.hpp"
#include "kit/Net/Connection.hpp"
#include "kit/Net/TCPListener.hpp"
#include "kit/Net/TCPSocket.hpp"

#include "tests/support/LoopbackPair.hpp"

namespace {

// Settings and secrets in memory; the password key is a fixed 32 bytes.
class FuzzStore final : public kit::SignInStore
{
public:
    bool hasPassword = false;
    bool askPermission = false;
    std::optional<std::string> pin;

    SignInSettings settings() override
    {
        return {"0123456789abcdef0123456789abcdef", "Fuzz", true, askPermission};
    }
    kit::HostIdentity identity() override { return m_identity; }
    PasswordMaterial passwordMaterial() override
    {
        if (!hasPassword) {
            return {kit::Bytes(16, 0), std::nullopt};
        }
        return {kit::Bytes(16, 1), kit::Bytes(32, 2)};
    }
    bool isTrusted(const std::string&) override { return true; }
    std::optional<kit::Bytes> trustToken(const std::string&) override { return kit::Bytes(32, 3); }
    kit::Bytes issueTrust(const std::string&, const std::string&) override
    {
        return kit::Bytes(32, 4);
    }
    std::optional<kit::Bytes> hostToken(const std::string&) override { return std::nullopt; }
    void setHostToken(const std::optional<kit::Bytes>&, const std::string&) override {}
    std::optional<std::string> pinnedHost(const std::string&) override { return pin; }
    void pinHost(const std::string&, const std::string&) override {}

private:
    kit::HostIdentity m_identity = kit::HostIdentity::generate();
};

// Agrees to every question, so the viewer goes as far as the bytes allow.
class Agree final : public kit::ViewerPrompts
{
public:
    std::optional<kit::PasswordAnswer> askPassword(const kit::PasswordQuestion&,
                                                   std::stop_token) override
    {
        return kit::PasswordAnswer{"password", true};
    }
    bool confirmIdentityChange(const kit::IdentityQuestion&, std::stop_token) override
    {
        return true;
    }
};

void fuzzHost(FuzzStore& store, kit::ByteView input)
{
    kit::test::LoopbackPair pair;
    auto connection = kit::Connection::start(pair.takeServer(), kit::Connection::Role::host);
    kit::test::LoopbackPair::writeAll(pair.clientFd(), input);
    pair.shutdownClientWrite();
    const kit::HostContext context{std::shared_ptr<kit::SignInStore>(&store, [](auto*) {}),
                                   std::make_shared<kit::AbuseLimits>(),
                                   std::make_shared<kit::ApprovalGate>(),
                                   std::make_shared<kit::ManualClock>()};
    try {
        kit::HostHandshake::run(connection, kit::IPAddr::v4(127, 0, 0, 1), context);
        std::abort();  // random bytes cannot prove anything
    } catch (const kit::TollivaneError&) {
    }
    connection->close();
}

void fuzzViewer(FuzzStore& store, kit::ByteView input)
{
    static kit::TCPListener listener(0);
    std::thread server([&] {
        const auto socket = listener.accept();
        if (!socket) {
            return;
        }
        try {
            socket->write(input);
            socket->shutdownWrite();
            socket->setReceiveTimeout(10);
            socket->skip(1 << 20);
        } catch (const kit::TollivaneError&) {
        }
    });
    Agree prompts;
    try {
        kit::ViewerHandshake::connect(kit::IPAddr::v4(127, 0, 0, 1), listener.port(), store,
                                      prompts, std::nullopt, "fuzz");
        std::abort();  // random bytes cannot sign a Challenge
    } catch (const kit::TollivaneError&) {
    }
    server.join();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) {
        return 0;
    }
    static FuzzStore store;
    store.hasPassword = (data[0] & 2) != 0;
    store.askPermission = (data[0] & 4) != 0;
    store.pin = (data[0] & 8) != 0 ? std::optional<std::string>("bm90IGEga2V5") : std::nullopt;
    const kit::ByteView input(data + 1, size - 1);
    if ((data[0] & 1) == 0) {
        fuzzHost(store, input);
    } else {
        fuzzViewer(store, input);
    }
    return 0;
}
