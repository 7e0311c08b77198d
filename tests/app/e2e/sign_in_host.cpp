// A computer for the main window's end-to-end tests to find and sign in to:
// a host on 127.0.0.1 with a password that shows the test picture, and, when
// asked, discovery beacons that announce it to the program on loopback.
//
//   sign_in_host --name NAME --password PASSWORD [--user USER] [--beacons]
//                [--input] [--screen WIDTHxHEIGHT]
//   sign_in_host --clipboard
//
// Prints "port N", "id ID" and "fingerprint FP" once it listens, then
// "signed in" for each viewer that gets in and "ended" when its session ends.
// With --input it also prints "picture N" once session N (counted from 1)
// has acknowledged its first picture, and every input record and copied text
// a session receives, after the session's number: "session 2 key 65 30 down",
// "session 1 clipboard TEXT".
// With --screen the host's screen is that large (one display, one colour)
// in place of the test picture.
// With --files every session takes the files a viewer sends into the host's
// folder and answers a viewer's request for files with the file last
// offered; it prints "session N received", "session N sent" and "session N
// failed REASON" as batches end.
// Commands, one a line on standard input:
//   identity      a fresh identity under the same device id and port
//                 (prints the new "fingerprint FP");
//   name TEXT     the name the host gives (in its beacons and sign-ins);
//   colour R G B  every session that has acknowledged its first picture is
//                 shown a picture of that colour all over (prints "shown"
//                 once it is sent);
//   drop          the open sessions' connections break off, as a lost
//                 network does, while the host keeps listening;
//   clipboard TEXT  every open session is sent TEXT as copied on the host
//                 (prints "copied" once it is sent);
//   notice TEXT   every open session is sent TEXT as the host's notice
//                 (prints "noticed" once it is sent);
//   offer PATH    the file a request for files is answered with (--files;
//                 prints "offered");
//   tidy          removes the files received so far (prints "tidied");
//   quit          (or the end of the input) says goodbye and ends.
// Everything it keeps is in a fresh folder under TMPDIR.
//
// With --clipboard it prints the text on the X display's clipboard (the
// Copy and Paste one) as one line and ends.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QClipboard>
#include <QGuiApplication>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "kit/Crypto/HostIdentity.hpp"
#include "kit/Discovery/Beacon.hpp"
#include "kit/Handshake/AbuseLimits.hpp"
#include "kit/Handshake/ApprovalGate.hpp"
#include "kit/Handshake/HostContext.hpp"
#include "kit/Handshake/HostListener.hpp"
#include "kit/Handshake/TestHostSession.hpp"
#include "kit/Link/Connection.hpp"
#include "kit/Messages/Clipboard.hpp"
#include "kit/Messages/CursorShape.hpp"
#include "kit/Messages/Frame.hpp"
#include "kit/Messages/Notice.hpp"
#include "kit/Messages/Pong.hpp"
#include "kit/Messages/ScreenInfo.hpp"
#include "kit/Net/IPAddr.hpp"
#include "kit/Picture/SolidColor.hpp"
#include "kit/Store/FileSecretStore.hpp"
#include "kit/Store/SettingsStore.hpp"
#include "kit/Transfer/FileTransfer.hpp"
#include "kit/Wire/Proto.hpp"

#include "tests/app/e2e/InputRecords.hpp"

namespace {

std::mutex outputLock;

void printLine(const std::string& line)
{
    const std::lock_guard lock(outputLock);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

struct Options
{
    std::string name;
    std::string password;
    std::string user = "tester";
    bool beacons = false;
    bool input = false;
    bool files = false;
    // The screen's size in place of the test picture's; 0 for the picture.
    int width = 0;
    int height = 0;
};

std::filesystem::path freshFolder()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && base[0] != 0 ? base : "/tmp") + "/sign-in-host.XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    return buffer.data();
}

// One host identity behind one listener. A fresh identity is a new store
// (same device id, name and password) and a new listener on the same port.
class Host
{
public:
    explicit Host(Options options) : m_options(std::move(options)) {}

    void start(std::optional<std::string> deviceId, std::uint16_t port)
    {
        const auto folder = freshFolder();
        auto store = kit::SettingsStore::create(
            folder, std::make_shared<kit::FileSecretStore>(folder / "secrets.json"),
            kit::SystemClock::shared());
        store->setPassword(m_options.password);
        store->update([&](kit::Settings& settings) {
            if (deviceId) {
                settings.deviceId = *deviceId;
            }
            settings.displayName = currentName();
            settings.askPermission = false;
            settings.allowIncoming = true;
        });
        kit::HostContext context;
        context.store = store;
        context.limits = std::make_shared<kit::AbuseLimits>(kit::SystemClock::shared());
        context.approval = std::make_shared<kit::ApprovalGate>(kit::SystemClock::shared());
        auto listener = std::make_unique<kit::HostListener>(
            port, std::move(context),
            [this](std::shared_ptr<kit::Connection> connection, const kit::AuthenticatedPeer&,
                   std::stop_token stop) { serve(connection, std::move(stop)); },
            kit::IPAddr::v4(127, 0, 0, 1));
        listener->start();
        {
            const std::lock_guard lock(m_mutex);
            m_store = store;
        }
        m_listener = std::move(listener);
        printLine("port " + std::to_string(m_listener->port()));
        printLine("id " + store->settings().deviceId);
        printLine("fingerprint " +
                  kit::HostIdentity::fingerprint(store->identity().publicKeySPKI()));
    }

    void freshIdentity()
    {
        const std::string id = store()->settings().deviceId;
        const std::uint16_t port = m_listener->port();
        m_listener.reset();
        start(id, port);
    }

    void rename(const std::string& name)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_name = name;
        }
        store()->update([&](kit::Settings& settings) { settings.displayName = name; });
    }

    void stop() { m_listener.reset(); }

    // Sends every open session a frame of one colour over its whole picture.
    void show(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
    {
        const auto colour = kit::SolidColor::encode(blue, green, red);
        for (auto& [connection, number] : openSessions(true)) {
            connection->send(kit::Frame{
                number,
                kit::TestHostSession::kWidth,
                kit::TestHostSession::kHeight,
                {kit::FrameRect{0, 0, kit::TestHostSession::kWidth, kit::TestHostSession::kHeight,
                                kit::proto::kEncSolid, kit::Bytes(colour.begin(), colour.end())}}});
        }
    }

    // Sends every open session `text` as this computer's copied text.
    void copy(const std::string& text)
    {
        for (auto& open : openSessions(false)) {
            open.first->send(kit::Clipboard{text});
        }
    }

    // Sends every open session `text` as the host's notice.
    void notify(const std::string& text)
    {
        for (auto& open : openSessions(false)) {
            open.first->send(kit::Notice{text});
        }
    }

    // The file a viewer's request for files is answered with (--files).
    void offer(const std::string& path)
    {
        const std::lock_guard lock(m_mutex);
        m_offered = path;
    }

    // Removes the files received so far.
    void tidy()
    {
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(m_received, ignored)) {
            std::filesystem::remove_all(entry.path(), ignored);
        }
    }

    // Breaks off every open session without a word to the viewer.
    void drop()
    {
        for (auto& open : openSessions(false)) {
            open.first->close();
        }
    }

    // The datagram that announces this host now.
    kit::Bytes beacon(std::string_view kind)
    {
        const auto settings = store()->settings();
        kit::Beacon beacon;
        beacon.kind = std::string(kind);
        beacon.id = settings.deviceId;
        beacon.name = settings.displayName;
        beacon.user = m_options.user;
        beacon.port = m_listener ? m_listener->port() : 0;
        beacon.acceptsIncoming = true;
        beacon.hasPassword = true;
        beacon.asksPermission = false;
        return beacon.json();
    }

private:
    struct Session
    {
        int number = 0;
        std::weak_ptr<kit::Connection> connection;
        // The last frame's number; the test session sends the first.
        std::uint32_t frames = 1;
        // The viewer acknowledged the first frame: a frame sent now comes
        // after it.
        bool shown = false;
    };

    // One signed-in viewer, on its listener thread.
    void serve(const std::shared_ptr<kit::Connection>& connection, std::stop_token stop)
    {
        int number = 0;
        {
            const std::lock_guard lock(m_mutex);
            number = ++m_sessionCount;
            m_sessions.push_back(Session{number, connection});
        }
        printLine("signed in");
        const auto files = m_options.files ? this->files(connection, number) : nullptr;
        const auto run = m_options.width > 0 ? &Host::runScreen : &Host::runTestPicture;
        (this->*run)(
            connection,
            [this, number, &files](const kit::RawMessage& message) {
                if (files) {
                    files->handle(message);
                    if (message.kind() == kit::MessageType::fileRequest) {
                        const std::lock_guard lock(m_mutex);
                        (void)files->send({m_offered});
                    }
                }
                if (message.kind() == kit::MessageType::frameAck && firstShown(number) &&
                    m_options.input) {
                    printLine("picture " + std::to_string(number));
                }
                if (!m_options.input) {
                    return;
                }
                if (message.kind() == kit::MessageType::clipboard) {
                    printLine("session " + std::to_string(number) + " clipboard " +
                              message.decode<kit::Clipboard>().text);
                } else if (const std::string line = app::test::describeInput(message);
                           !line.empty()) {
                    printLine("session " + std::to_string(number) + " " + line);
                }
            },
            std::move(stop));
        if (files) {
            files->close();
        }
        {
            const std::lock_guard lock(m_mutex);
            std::erase_if(m_sessions,
                          [number](const Session& open) { return open.number == number; });
        }
        printLine("ended");
    }

    // Session `number`'s file transfer, which says how its batches end.
    std::shared_ptr<kit::FileTransfer> files(const std::shared_ptr<kit::Connection>& connection,
                                             int number)
    {
        auto files = kit::FileTransfer::create(kit::FileTransfer::linkTo(connection), m_received);
        const std::string session = "session " + std::to_string(number);
        files->setOnStatus([session](const kit::TransferStatus& status) {
            if (std::holds_alternative<kit::TransferStatus::Received>(status.value)) {
                printLine(session + " received");
            } else if (std::holds_alternative<kit::TransferStatus::Sent>(status.value)) {
                printLine(session + " sent");
            } else if (const auto* failed =
                           std::get_if<kit::TransferStatus::Failed>(&status.value)) {
                printLine(session + " failed " + failed->message);
            }
        });
        return files;
    }

    void runTestPicture(const std::shared_ptr<kit::Connection>& connection,
                        const kit::TestHostSession::OnMessage& onMessage, std::stop_token stop)
    {
        kit::TestHostSession::run(connection, onMessage, std::move(stop));
    }

    // The test session's course with a screen of the size asked for, all of
    // one colour.
    void runScreen(const std::shared_ptr<kit::Connection>& connection,
                   const kit::TestHostSession::OnMessage& onMessage, std::stop_token stop)
    {
        const auto width = static_cast<std::uint16_t>(m_options.width);
        const auto height = static_cast<std::uint16_t>(m_options.height);
        connection->send(kit::ScreenInfo{
            0, width, height, "Test", {{"Test display", 0, 0, width, height, true}}});
        connection->send(kit::CursorShape{kit::CursorShape::DefaultArrow{0, 0}});
        const auto colour = kit::SolidColor::encode(64, 128, 192);
        connection->send(kit::Frame{1,
                                    width,
                                    height,
                                    {kit::FrameRect{0, 0, width, height, kit::proto::kEncSolid,
                                                    kit::Bytes(colour.begin(), colour.end())}}});
        try {
            while (auto message = connection->receive(stop)) {
                if (message->type == kit::codeOf(kit::MessageType::ping) &&
                    message->payload.size() <= kit::TestHostSession::kMaxPingBytes) {
                    connection->send(kit::Pong{message->payload});
                }
                onMessage(*message);
            }
        } catch (...) {
            // The session ends the same way whatever ended the connection.
        }
        connection->close();
    }

    // Whether session `number` now counts as showing its first picture for
    // the first time.
    bool firstShown(int number)
    {
        const std::lock_guard lock(m_mutex);
        for (auto& session : m_sessions) {
            if (session.number == number && !session.shown) {
                session.shown = true;
                return true;
            }
        }
        return false;
    }

    // The connections of the sessions that show their first picture, each
    // with its next frame's number (counted on when `nextFrame`).
    std::vector<std::pair<std::shared_ptr<kit::Connection>, std::uint32_t>> openSessions(
        bool nextFrame)
    {
        std::vector<std::pair<std::shared_ptr<kit::Connection>, std::uint32_t>> open;
        const std::lock_guard lock(m_mutex);
        for (auto& session : m_sessions) {
            auto connection = session.connection.lock();
            if (connection && (session.shown || !nextFrame)) {
                open.emplace_back(std::move(connection),
                                  nextFrame ? ++session.frames : session.frames);
            }
        }
        return open;
    }

    std::string currentName()
    {
        const std::lock_guard lock(m_mutex);
        return m_name ? *m_name : m_options.name;
    }
    std::shared_ptr<kit::SettingsStore> store()
    {
        const std::lock_guard lock(m_mutex);
        return m_store;
    }

    const Options m_options;
    // Where sessions put the files they receive (--files).
    const std::filesystem::path m_received = freshFolder();
    std::mutex m_mutex;
    std::string m_offered;                          // Guarded by m_mutex.
    std::optional<std::string> m_name;              // Guarded by m_mutex.
    std::shared_ptr<kit::SettingsStore> m_store;    // Guarded by m_mutex.
    std::vector<Session> m_sessions;                // Guarded by m_mutex.
    int m_sessionCount = 0;                         // Guarded by m_mutex.
    std::unique_ptr<kit::HostListener> m_listener;  // Main thread only.
};

// Sends the host's answer beacon to the program's discovery port on
// 127.0.0.1 every half second (it forgets a computer not heard for 7 s), and
// a goodbye at the end.
class Beacons
{
public:
    explicit Beacons(Host& host) : m_host(host)
    {
        if (m_socket < 0) {
            throw std::runtime_error("socket failed");
        }
        m_to.sin_family = AF_INET;
        m_to.sin_port = htons(kit::proto::discoveryPort());
        m_to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_thread = std::jthread([this](std::stop_token stop) { run(stop); });
    }

    ~Beacons()
    {
        m_thread.request_stop();
        m_wake.notify_all();
        m_thread.join();
        send(m_host.beacon(kit::Beacon::kGoodbye));
        ::close(m_socket);
    }
    Beacons(const Beacons&) = delete;
    Beacons& operator=(const Beacons&) = delete;

private:
    void run(std::stop_token stop)
    {
        std::mutex mutex;
        while (!stop.stop_requested()) {
            send(m_host.beacon(kit::Beacon::kAnswer));
            std::unique_lock lock(mutex);
            m_wake.wait_for(lock, stop, std::chrono::milliseconds(500), [] { return false; });
        }
    }

    void send(const kit::Bytes& datagram)
    {
        (void)::sendto(m_socket, datagram.data(), datagram.size(), 0,
                       reinterpret_cast<const sockaddr*>(&m_to), sizeof m_to);
    }

    Host& m_host;
    const int m_socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in m_to{};
    std::condition_variable_any m_wake;
    std::jthread m_thread;
};

int printClipboard(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    printLine(QGuiApplication::clipboard()->text(QClipboard::Clipboard).toStdString());
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool hasValue = i + 1 < argc;
        if (argument == "--clipboard") {
            return printClipboard(argc, argv);
        } else if (argument == "--name" && hasValue) {
            options.name = argv[++i];
        } else if (argument == "--password" && hasValue) {
            options.password = argv[++i];
        } else if (argument == "--user" && hasValue) {
            options.user = argv[++i];
        } else if (argument == "--beacons") {
            options.beacons = true;
        } else if (argument == "--input") {
            options.input = true;
        } else if (argument == "--files") {
            options.files = true;
        } else if (argument == "--screen" && hasValue &&
                   std::sscanf(argv[++i], "%dx%d", &options.width, &options.height) == 2 &&
                   options.width > 0 && options.height > 0 && options.width <= 65535 &&
                   options.height <= 65535) {
        } else {
            std::fprintf(stderr, "sign_in_host: unknown argument %s\n", argument.c_str());
            return 2;
        }
    }
    Host host(options);
    host.start(std::nullopt, 0);
    std::optional<Beacons> beacons;
    if (options.beacons) {
        beacons.emplace(host);
    }
    std::string line;
    while (std::getline(std::cin, line) && line != "quit") {
        if (line == "identity") {
            host.freshIdentity();
        } else if (line.rfind("name ", 0) == 0) {
            host.rename(line.substr(5));
            printLine("named");
        } else if (line.rfind("colour ", 0) == 0) {
            unsigned red = 0;
            unsigned green = 0;
            unsigned blue = 0;
            if (std::sscanf(line.c_str() + 7, "%u %u %u", &red, &green, &blue) == 3) {
                host.show(static_cast<std::uint8_t>(red), static_cast<std::uint8_t>(green),
                          static_cast<std::uint8_t>(blue));
                printLine("shown");
            }
        } else if (line == "drop") {
            host.drop();
        } else if (line.rfind("clipboard ", 0) == 0) {
            host.copy(line.substr(10));
            printLine("copied");
        } else if (line.rfind("notice ", 0) == 0) {
            host.notify(line.substr(7));
            printLine("noticed");
        } else if (line.rfind("offer ", 0) == 0) {
            host.offer(line.substr(6));
            printLine("offered");
        } else if (line == "tidy") {
            host.tidy();
            printLine("tidied");
        }
    }
    beacons.reset();
    host.stop();
    return 0;
}
