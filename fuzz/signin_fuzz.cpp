// Links: kit::handshake
//
// Feeds arbitrary bytes, as they would come over the network, to the host's
// and the viewer's sign-in: the first byte picks the side and the settings,
// the rest is everything the peer sends before it ends its stream. A sign-in
// may only end with TollivaneError, and never with a session.

#include <stdlib.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "kit/Handshake/HostHandshake.hpp"
#include "kit/Handshake/ViewerHandshake.hpp"
#include "kit/Handshake/ViewerPrompts.hpp"
#include "kit/Link/Connection.hpp"
#include "kit/Net/TCPListener.hpp"
#include "kit/Net/TCPSocket.hpp"
#include "kit/Store/FileSecretStore.hpp"
#include "kit/Store/SettingsStore.hpp"

#include "tests/support/Net/LoopbackPair.hpp"

namespace {

// The stores the sign-ins read: one host store per combination of password
// and approval, and a viewer store with and without a pin that is not base64.
// Made once, before the first input (setting a password derives its key,
// which takes seconds under the sanitizers and must not count as an input's
// time), in a folder that lives as long as the process.
struct Stores
{
    std::filesystem::path folder;
    std::shared_ptr<kit::SettingsStore> host[4];
    std::shared_ptr<kit::SettingsStore> viewer[2];

    Stores()
    {
        char name[] = "/tmp/signin_fuzz.XXXXXX";
        if (::mkdtemp(name) == nullptr) {
            std::abort();
        }
        folder = name;
        for (int i = 0; i < 4; ++i) {
            host[i] = make("host" + std::to_string(i), "0123456789abcdef0123456789abcdef");
            host[i]->update(
                [i](kit::Settings& settings) { settings.askPermission = (i & 2) != 0; });
            if ((i & 1) != 0) {
                host[i]->setPassword(std::string("password"));
            }
        }
        viewer[0] = make("viewer0", "00112233445566778899aabbccddeeff");
        viewer[1] = make("viewer1", "00112233445566778899aabbccddeeff");
        viewer[1]->pinHost("0123456789abcdef0123456789abcdef", "bm90IGEga2V5");
    }

    ~Stores()
    {
        for (auto& store : host) {
            store.reset();
        }
        for (auto& store : viewer) {
            store.reset();
        }
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    std::shared_ptr<kit::SettingsStore> make(const std::string& part, const std::string& id)
    {
        const std::filesystem::path dir = folder / part;
        std::filesystem::create_directories(dir);
        auto store = kit::SettingsStore::create(
            dir, std::make_shared<kit::FileSecretStore>(dir / "secrets.json"),
            kit::SystemClock::shared());
        store->update([&](kit::Settings& settings) { settings.deviceId = id; });
        return store;
    }
};

// Agrees to every question, so the viewer goes as far as the bytes allow.
// Its password is empty: a password's key takes seconds to derive under the
// sanitizers, for every input that reaches the question, and what comes of it
// is a proof the host's bytes cannot change.
class Agree final : public kit::ViewerPrompts
{
public:
    std::optional<kit::PasswordAnswer> askPassword(const kit::PasswordQuestion&,
                                                   std::stop_token) override
    {
        return kit::PasswordAnswer{"", true};
    }
    bool confirmIdentityChange(const kit::IdentityQuestion&, std::stop_token) override
    {
        return true;
    }
};

void fuzzHost(const std::shared_ptr<kit::SettingsStore>& store, kit::ByteView input)
{
    kit::test::LoopbackPair pair;
    auto connection = kit::Connection::start(pair.takeServer(), kit::Connection::Role::host);
    kit::test::LoopbackPair::writeAll(pair.clientFd(), input);
    pair.shutdownClientWrite();
    const kit::HostContext context{store, std::make_shared<kit::AbuseLimits>(),
                                   std::make_shared<kit::ApprovalGate>(),
                                   std::make_shared<kit::ManualClock>()};
    try {
        kit::HostHandshake::run(connection, kit::IPAddr::v4(127, 0, 0, 1), context);
        std::abort();  // random bytes cannot prove anything
    } catch (const kit::TollivaneError&) {
    }
    connection->close();
}

void fuzzViewer(kit::SettingsStore& store, kit::ByteView input)
{
    // A viewer whose host went away after the password question connects
    // again with the answer it has: every connection of this input gets the
    // same bytes, until the viewer is done and a last connection of the
    // harness's own wakes the server for its end. (Closing a listener waits
    // out its accept pass, which would cost each input a fifth of a second.)
    static kit::TCPListener listener(kit::IPAddr::v4(127, 0, 0, 1), 0);
    std::atomic<bool> done = false;
    std::thread server([&] {
        while (const auto socket = listener.accept()) {
            if (done) {
                return;
            }
            try {
                socket->write(input);
                socket->shutdownWrite();
                socket->setReceiveTimeout(10);
                socket->skip(1 << 20);
            } catch (const kit::TollivaneError&) {
            }
        }
    });
    Agree prompts;
    try {
        kit::ViewerHandshake::connect(kit::IPAddr::v4(127, 0, 0, 1), listener.port(), store,
                                      prompts, std::nullopt, "fuzz");
        std::abort();  // random bytes cannot sign a Challenge
    } catch (const kit::TollivaneError&) {
    }
    done = true;
    // The server waits in accept: a connection of our own wakes it to see `done`.
    const auto wake = kit::TCPSocket::connect(kit::IPAddr::v4(127, 0, 0, 1), listener.port(), 10);
    server.join();
}

Stores& stores()
{
    static Stores made;
    return made;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    stores();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) {
        return 0;
    }
    Stores& stores = ::stores();
    const kit::ByteView input(data + 1, size - 1);
    if ((data[0] & 1) == 0) {
        fuzzHost(stores.host[(data[0] >> 1) & 3], input);
    } else {
        fuzzViewer(*stores.viewer[(data[0] >> 1) & 1], input);
    }
    // Waits for the connection's threads as the tests do, so the leak check
    // at exit never meets a thread that is still ending.
    if (!kit::Connection::awaitAllThreadsEnded(60)) {
        std::abort();
    }
    return 0;
}
