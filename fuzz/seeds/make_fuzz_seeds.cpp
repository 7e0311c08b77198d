// Links: kit::handshake kit::transfer kit::picture
//
// Writes the seed inputs of the fuzz targets that reach their deep parts only
// through a valid exchange, each in its target's own input format:
//
//   make_fuzz_seeds <folder>   writes <folder>/<target>/<seed> (fuzz/corpus)
//
// signin_fuzz: what a real viewer and a real host send each other in a
// sign-in with the password and in the next one with the trust token, taken
// off the wire between them. The host's bytes go to the viewer side and the
// viewer's to the host side; the target's own stores then answer with other
// keys, so a seed gets as far as the first proof, not through the sign-in.
// connection_fuzz: record streams each side receives, sign-in and session,
// which the target seals itself. file_transfer_fuzz: a whole batch of two
// files, and replies to the offers the target registers.
//
// The stores and their password keys are made here once; the seeds are only
// the bytes that cross the connection.

#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kit/Handshake/HostHandshake.hpp"
#include "kit/Handshake/ViewerHandshake.hpp"
#include "kit/Handshake/ViewerPrompts.hpp"
#include "kit/Link/Connection.hpp"
#include "kit/Messages/AuthRequest.hpp"
#include "kit/Messages/AuthResult.hpp"
#include "kit/Messages/Challenge.hpp"
#include "kit/Messages/Clipboard.hpp"
#include "kit/Messages/FileAccept.hpp"
#include "kit/Messages/FileCancel.hpp"
#include "kit/Messages/FileData.hpp"
#include "kit/Messages/FileDone.hpp"
#include "kit/Messages/FileEnd.hpp"
#include "kit/Messages/FileRequest.hpp"
#include "kit/Messages/FileStart.hpp"
#include "kit/Messages/Frame.hpp"
#include "kit/Messages/FrameAck.hpp"
#include "kit/Messages/Goodbye.hpp"
#include "kit/Messages/Hello.hpp"
#include "kit/Messages/Key.hpp"
#include "kit/Messages/LockScreen.hpp"
#include "kit/Messages/LockState.hpp"
#include "kit/Messages/MouseButton.hpp"
#include "kit/Messages/MouseMove.hpp"
#include "kit/Messages/MouseWheel.hpp"
#include "kit/Messages/Notice.hpp"
#include "kit/Messages/Ping.hpp"
#include "kit/Messages/Pong.hpp"
#include "kit/Messages/ReleaseAll.hpp"
#include "kit/Messages/RequestKeyframe.hpp"
#include "kit/Messages/ScreenInfo.hpp"
#include "kit/Messages/SelectMonitor.hpp"
#include "kit/Messages/SetQuality.hpp"
#include "kit/Net/TCPListener.hpp"
#include "kit/Picture/SolidColor.hpp"
#include "kit/Store/FileSecretStore.hpp"
#include "kit/Store/SettingsStore.hpp"
#include "kit/Wire/Proto.hpp"
#include "kit/Wire/RawMessage.hpp"

namespace {

namespace fs = std::filesystem;
using kit::Bytes;
using kit::RawMessage;

constexpr const char* kPassword = "password";

void fail(const std::string& what)
{
    std::fprintf(stderr, "make_fuzz_seeds: %s\n", what.c_str());
    std::exit(1);
}

void write(const fs::path& folder, const std::string& name, const Bytes& bytes)
{
    fs::create_directories(folder);
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        fail("cannot write " + (folder / name).string());
    }
}

Bytes withFirst(std::uint8_t first, const Bytes& rest)
{
    Bytes bytes{first};
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    return bytes;
}

// ---- signin_fuzz ---------------------------------------------------------

class Agree final : public kit::ViewerPrompts
{
public:
    std::optional<kit::PasswordAnswer> askPassword(const kit::PasswordQuestion&,
                                                   std::stop_token) override
    {
        return kit::PasswordAnswer{kPassword, true};
    }
    bool confirmIdentityChange(const kit::IdentityQuestion&, std::stop_token) override
    {
        return true;
    }
};

std::shared_ptr<kit::SettingsStore> storeIn(const fs::path& folder, const std::string& id)
{
    fs::create_directories(folder);
    auto store = kit::SettingsStore::create(
        folder, std::make_shared<kit::FileSecretStore>(folder / "secrets.json"),
        kit::SystemClock::shared());
    store->update([&](kit::Settings& settings) {
        settings.deviceId = id;
        settings.askPermission = false;
    });
    return store;
}

// A listening socket on 127.0.0.1 at a free port.
int listenOnLoopback(std::uint16_t& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 1) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        fail("cannot listen on loopback");
    }
    port = ntohs(address.sin_port);
    return fd;
}

int connectTo(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        fail("cannot reach the host");
    }
    return fd;
}

// Passes bytes both ways between two sockets until both have ended, keeping
// what each side sent.
void relay(int viewer, int host, Bytes& fromViewer, Bytes& fromHost)
{
    pollfd fds[2] = {{viewer, POLLIN, 0}, {host, POLLIN, 0}};
    Bytes* kept[2] = {&fromViewer, &fromHost};
    const int other[2] = {host, viewer};
    int open = 2;
    while (open > 0 && ::poll(fds, 2, -1) > 0) {
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            std::uint8_t buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                ::shutdown(other[i], SHUT_WR);
                fds[i].fd = -1;
                --open;
                continue;
            }
            kept[i]->insert(kept[i]->end(), buffer, buffer + n);
            for (ssize_t at = 0; at < n;) {
                const ssize_t sent =
                    ::send(other[i], buffer + at, std::size_t(n - at), MSG_NOSIGNAL);
                if (sent <= 0) {
                    break;
                }
                at += sent;
            }
        }
    }
}

struct Transcript
{
    Bytes fromViewer;
    Bytes fromHost;
};

// One real sign-in of `viewer` at `host`, as it crossed the wire.
Transcript signIn(const std::shared_ptr<kit::SettingsStore>& host, kit::SettingsStore& viewer)
{
    kit::TCPListener hostListener(0);
    std::uint16_t relayPort = 0;
    const int relayListener = listenOnLoopback(relayPort);
    Transcript transcript;
    std::promise<void> viewerDone;
    std::thread hostSide([&] {
        const auto socket = hostListener.accept();
        const auto connection = kit::Connection::start(socket, kit::Connection::Role::host);
        const kit::HostContext context{host, std::make_shared<kit::AbuseLimits>(),
                                       std::make_shared<kit::ApprovalGate>(),
                                       std::make_shared<kit::ManualClock>()};
        try {
            kit::HostHandshake::run(connection, kit::IPAddr::v4(127, 0, 0, 1), context);
        } catch (const kit::TollivaneError& error) {
            fail(std::string("the host refused the sign-in: ") + error.what());
        }
        // The viewer's sign-in ends only after it has read the result.
        viewerDone.get_future().wait();
        connection->close();
    });
    std::thread relaySide([&] {
        const int viewerFd = ::accept4(relayListener, nullptr, nullptr, SOCK_CLOEXEC);
        const int hostFd = connectTo(hostListener.port());
        relay(viewerFd, hostFd, transcript.fromViewer, transcript.fromHost);
        ::close(hostFd);
        ::close(viewerFd);
    });
    Agree prompts;
    try {
        auto session = kit::ViewerHandshake::connect(kit::IPAddr::v4(127, 0, 0, 1), relayPort,
                                                     viewer, prompts, std::nullopt, "seeds");
        viewerDone.set_value();
        hostSide.join();
        session.connection->close();
    } catch (const kit::TollivaneError& error) {
        fail(std::string("the viewer failed to sign in: ") + error.what() + " after " +
             std::to_string(transcript.fromViewer.size()) + " bytes out, " +
             std::to_string(transcript.fromHost.size()) + " in");
    }
    relaySide.join();
    ::close(relayListener);
    kit::Connection::awaitAllThreadsEnded(30);
    return transcript;
}

void signinSeeds(const fs::path& corpus, const fs::path& scratch)
{
    const auto host = storeIn(scratch / "host", "0123456789abcdef0123456789abcdef");
    host->setPassword(std::string(kPassword));
    const auto viewer = storeIn(scratch / "viewer", "00112233445566778899aabbccddeeff");
    const Transcript withPassword = signIn(host, *viewer);
    // The first sign-in asked for a trust token: the second one shows it.
    const Transcript withToken = signIn(host, *viewer);

    // The target's first byte: even picks a host (bit 1: with a password),
    // odd a viewer (bit 1: with a pin that is not a key).
    const fs::path folder = corpus / "signin_fuzz";
    for (const auto& [name, t] : {std::pair{"password", &withPassword}, {"token", &withToken}}) {
        write(folder, std::string("host-") + name, withFirst(2, t->fromViewer));
        write(folder, std::string("host-") + name + "-no-password", withFirst(0, t->fromViewer));
        write(folder, std::string("viewer-") + name, withFirst(1, t->fromHost));
        write(folder, std::string("viewer-") + name + "-pinned", withFirst(3, t->fromHost));
    }
}

// ---- connection_fuzz -------------------------------------------------------

// The target's flags (its first byte).
enum Flag : std::uint8_t
{
    kHostRole = 1,
    kReceiveKey = 2,
    kSession = 4,
    kHarnessSeals = 8,
    kSplitWrites = 32,
};

// Records as the target cuts them: type, 16-bit length (low byte first),
// payload.
Bytes records(std::uint8_t flags, const std::vector<RawMessage>& messages)
{
    Bytes bytes{flags};
    for (const RawMessage& message : messages) {
        if (message.payload.size() > 0xFFFF) {
            fail("a record too long for the target's length field");
        }
        const auto length = static_cast<std::uint16_t>(message.payload.size());
        bytes.push_back(message.type);
        bytes.push_back(static_cast<std::uint8_t>(length & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(length >> 8));
        bytes.insert(bytes.end(), message.payload.begin(), message.payload.end());
    }
    return bytes;
}

kit::Frame smallFrame(std::uint32_t seq)
{
    const auto solid = kit::SolidColor::encode(64, 128, 192);
    kit::Frame frame;
    frame.seq = seq;
    frame.width = 640;
    frame.height = 360;
    frame.rects.push_back(
        kit::FrameRect{0, 0, 640, 360, kit::proto::kEncSolid, Bytes(solid.begin(), solid.end())});
    return frame;
}

// What a viewer receives: the host's sign-in records, then a session.
std::vector<RawMessage> hostStream()
{
    kit::Challenge challenge;
    challenge.hostId = "0123456789abcdef0123456789abcdef";
    challenge.hostName = "Host";
    challenge.ephemeralPublicKey = Bytes(32, 7);
    challenge.identityPublicKey = Bytes(91, 8);
    challenge.signature = Bytes(64, 9);
    kit::ScreenInfo screen;
    screen.width = 640;
    screen.height = 360;
    screen.method = "test";
    screen.monitors.push_back(kit::MonitorDesc{"Screen", 0, 0, 640, 360, true});
    return {
        RawMessage::of(challenge),
        RawMessage::of(kit::AuthResult{0, "", Bytes(32, 5)}),
        RawMessage::of(screen),
        RawMessage::of(smallFrame(1)),
        RawMessage::of(kit::Pong{Bytes{1, 2, 3, 4}}),
        RawMessage::of(kit::Clipboard{"copied on the host"}),
        RawMessage::of(kit::Notice{"A notice"}),
        RawMessage::of(kit::LockState{1}),
        RawMessage::of(kit::FileStart{1, 1, 5, 0, 1, "a.txt"}),
        RawMessage::of(kit::FileData{1, Bytes{'h', 'e', 'l', 'l', 'o'}}),
        RawMessage::of(kit::FileEnd{1}),
        RawMessage::of(kit::FileAccept{2}),
        RawMessage::of(kit::FileDone{2}),
        RawMessage::of(kit::FileCancel{3, "Cancelled"}),
        RawMessage::of(smallFrame(2)),
        RawMessage::of(kit::Goodbye{"The remote computer closed Tollivane."}),
    };
}

// What a host receives: the viewer's sign-in records, then a session.
std::vector<RawMessage> viewerStream()
{
    kit::AuthRequest request;
    request.clientId = "00112233445566778899aabbccddeeff";
    request.clientName = "Viewer";
    request.clientUser = "user";
    request.passwordProof = Bytes(32, 3);
    request.remember = true;
    return {
        RawMessage::of(kit::Hello{kit::proto::kVersion, Bytes(32, 6)}),
        RawMessage::of(request),
        RawMessage::of(kit::FrameAck{1}),
        RawMessage::of(kit::MouseMove{32768, 32768}),
        RawMessage::of(kit::MouseButton{0, true, 32768, 32768}),
        RawMessage::of(kit::MouseButton{0, false, 32768, 32768}),
        RawMessage::of(kit::MouseWheel{120, false, 32768, 32768}),
        RawMessage::of(kit::Key{65, 30, false, false}),
        RawMessage::of(kit::Key{65, 30, true, false}),
        RawMessage::of(kit::Ping{Bytes{1, 2, 3, 4}}),
        RawMessage::of(kit::SetQuality{1}),
        RawMessage::of(kit::SelectMonitor{0}),
        RawMessage::of(kit::RequestKeyframe{}),
        RawMessage::of(kit::Clipboard{"copied on the viewer"}),
        RawMessage::of(kit::FileRequest{}),
        RawMessage::of(kit::FileStart{1, 1, 5, 0, 1, "a.txt"}),
        RawMessage::of(kit::FileData{1, Bytes{'h', 'e', 'l', 'l', 'o'}}),
        RawMessage::of(kit::FileEnd{1}),
        RawMessage::of(kit::LockScreen{}),
        RawMessage::of(kit::ReleaseAll{}),
    };
}

void connectionSeeds(const fs::path& corpus)
{
    const fs::path folder = corpus / "connection_fuzz";
    const std::uint8_t keyed = kReceiveKey | kSession | kHarnessSeals;
    write(folder, "viewer-session", records(keyed, hostStream()));
    write(folder, "viewer-session-split", records(keyed | kSplitWrites, hostStream()));
    write(folder, "host-session", records(keyed | kHostRole, viewerStream()));
    write(folder, "host-session-split", records(keyed | kHostRole | kSplitWrites, viewerStream()));
    // Still signing in: the reader stops after the sealed record.
    write(folder, "host-sign-in", records(kReceiveKey | kHarnessSeals | kHostRole, viewerStream()));
}

// ---- file_transfer_fuzz ----------------------------------------------------

// A file message as the target reads it: its type's distance from FileStart,
// a length byte, the payload.
template <typename M>
void put(Bytes& bytes, const M& message)
{
    const RawMessage raw = RawMessage::of(message);
    if (raw.payload.size() > 0xFF) {
        fail("a file message too long for the target's length byte");
    }
    bytes.push_back(static_cast<std::uint8_t>(raw.type - kit::codeOf(kit::MessageType::fileStart)));
    bytes.push_back(static_cast<std::uint8_t>(raw.payload.size()));
    bytes.insert(bytes.end(), raw.payload.begin(), raw.payload.end());
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

void fileTransferSeeds(const fs::path& corpus)
{
    const fs::path folder = corpus / "file_transfer_fuzz";

    // Two files in a folder, the first in two chunks.
    Bytes batch;
    put(batch, kit::FileStart{1, 1, 11, 0, 2, "docs/a.txt"});
    put(batch, kit::FileData{1, text("hello ")});
    put(batch, kit::FileData{1, text("world")});
    put(batch, kit::FileEnd{1});
    put(batch, kit::FileStart{2, 1, 3, 1, 2, "docs/sub/b.bin"});
    put(batch, kit::FileData{2, Bytes{0, 1, 2}});
    put(batch, kit::FileEnd{2});
    write(folder, "batch", batch);

    // A file given up half-way, and one of an even batch, which the target
    // refuses.
    Bytes cancelled;
    put(cancelled, kit::FileStart{1, 1, 10, 0, 1, "half.txt"});
    put(cancelled, kit::FileData{1, text("half")});
    put(cancelled, kit::FileCancel{1, "Cancelled on the other computer."});
    put(cancelled, kit::FileStart{2, 2, 1, 0, 1, "refused.txt"});
    write(folder, "cancelled-and-refused", cancelled);

    // Replies to the target's three offers.
    Bytes replies;
    put(replies, kit::FileRequest{});
    put(replies, kit::FileAccept{1});
    put(replies, kit::FileDone{1});
    put(replies, kit::FileAccept{2});
    put(replies, kit::FileCancel{2, "No room."});
    put(replies, kit::FileCancel{3, ""});
    write(folder, "offer-replies", replies);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds <corpus folder>\n");
        return 2;
    }
    const fs::path corpus = argv[1];
    char scratch[] = "/tmp/make_fuzz_seeds.XXXXXX";
    if (::mkdtemp(scratch) == nullptr) {
        fail("mkdtemp");
    }
    signinSeeds(corpus, scratch);
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
    connectionSeeds(corpus);
    fileTransferSeeds(corpus);
    return 0;
}
