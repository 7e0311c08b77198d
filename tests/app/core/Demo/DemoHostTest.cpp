// The demo host over real loopback sockets: the sign-in of its own viewer,
// the private folder, the switches that make it misbehave, and its failures.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Handshake/TestHostSession.hpp"
#include "kit/Messages/SetQuality.hpp"
#include "kit/Picture/PixelSurface.hpp"
#include "kit/Store/DeviceId.hpp"
#include "kit/Store/SettingsStore.hpp"
#include "kit/Util/UniqueFd.hpp"
#include "kit/Viewer/Reconnect.hpp"
#include "kit/Viewer/RemoteSession.hpp"

#include "app/core/Demo/DemoHost.hpp"

#include "tests/support/Util/ManualExecutor.hpp"
#include "tests/support/Util/TempDir.hpp"

namespace app {
namespace {

namespace fs = std::filesystem;

// Uses lstat, so a symlink reports its own mode and not its target's. The mask keeps the
// permission, setuid, setgid and sticky bits and drops the file-type bits, so a directory compares
// equal to 0700. A failed lstat is only an EXPECT, so the test goes on and the zero-initialised
// struct gives 0.
mode_t modeOf(const fs::path& path)
{
    struct stat info
    {
    };
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// Reads the whole file as raw bytes. A missing or unreadable file gives an empty string, which
// lets runUntil poll a path before the file has arrived.
std::string contents(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Whether a TCP connection to 127.0.0.1:`port` is accepted.
bool accepts(std::uint16_t port)
{
    // The UniqueFd closes the probe socket on return, so each call leaves no connection open
    // behind it.
    kit::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

// The local addresses of the listening TCP sockets on `port`, as the kernel
// lists them ("0100007F" is 127.0.0.1).
std::vector<std::string> listeningAddresses(std::uint16_t port)
{
    std::vector<std::string> found;
    // Both the IPv4 and IPv6 tables are read, so a listener on an IPv6 or wildcard address would
    // also appear in the result.
    for (const char* table : {"/proc/self/net/tcp", "/proc/self/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        // Skips the table's header line.
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;
            const auto colon = local.rfind(':');
            // State "0A" is a listening socket. The port is the hex text after the last colon, so
            // "0100007F:1F90" is port 0x1F90 = 8080 on 127.0.0.1.
            if (state == "0A" && std::stoul(local.substr(colon + 1), nullptr, 16) == port) {
                found.push_back(local.substr(0, colon));
            }
        }
    }
    return found;
}

class DemoHostTest : public ::testing::Test
{
protected:
    // Every demo is kept inside this test's temporary directory, including the viewer's download
    // folder. The open callback counts opens, keeps the session and its store, and starts the
    // session as the window would. Printed lines, which is where failures go, are collected in
    // `lines`.
    std::shared_ptr<DemoHost> start(DemoHost::Options options)
    {
        options.temporaryDirectory = temp.path();
        options.viewerReceiveFolder = temp / "downloads";
        options.onHostMessage = [this](const kit::RawMessage& message,
                                       const std::shared_ptr<kit::Connection>&) {
            // The lock keeps `received` consistent with the reads in hostReceived.
            std::lock_guard lock(mutex);
            received.push_back(message.type);
        };
        return DemoHost::start(
            options, executor,
            [this](std::shared_ptr<kit::RemoteSession> session,
                   std::shared_ptr<kit::SettingsStore> store) {
                // As the program's window does: show the session and start it.
                ++opens;
                opened = std::move(session);
                openedStore = std::move(store);
                opened->start();
            },
            [this](std::string_view line) { lines.emplace_back(line); });
    }

    // Runs the main thread until the viewer is open (or the demo failed)
    // and has the picture's size.
    void openAndStart()
    {
        // A failed demo prints a line instead of opening, so the wait ends on either outcome. The
        // streamed message is evaluated only when `opened` is null, and at that point `lines` is
        // not empty.
        ASSERT_TRUE(executor->runUntil([&] { return opened || !lines.empty(); }));
        ASSERT_TRUE(opened) << lines.front();
        // The width stays 0 until the host has sent the picture's size.
        ASSERT_TRUE(executor->runUntil([&] { return opened->pictureWidth().get() > 0; }));
    }

    bool hostReceived(std::uint8_t type)
    {
        std::lock_guard lock(mutex);
        return std::find(received.begin(), received.end(), type) != received.end();
    }

    // Each test gets its own directory, its own manual executor and its own records of opens,
    // printed lines and host message types.
    kit::test::TempDir temp;
    std::shared_ptr<kit::test::ManualExecutor> executor =
        std::make_shared<kit::test::ManualExecutor>();
    std::vector<std::string> lines;
    int opens = 0;
    std::shared_ptr<kit::RemoteSession> opened;
    std::shared_ptr<kit::SettingsStore> openedStore;
    std::mutex mutex;
    std::vector<std::uint8_t> received;  // Guarded by mutex.
};

TEST_F(DemoHostTest, ItsViewerSignsInOverLoopbackAndSeesTheTestPicture)
{
    // Default options turn on no notice, no drop and no lost listener.
    const auto demo = start({});
    ASSERT_TRUE(demo);
    openAndStart();
    EXPECT_EQ(opens, 1);
    EXPECT_EQ(opened->hostName(), DemoHost::kDisplayName);
    EXPECT_EQ(openedStore, demo->viewerStore());
    EXPECT_EQ(opened->quality().get(), DemoHost::kQuality);
    EXPECT_TRUE(lines.empty());

    ASSERT_EQ(opened->pictureWidth().get(), kit::TestHostSession::kWidth);
    ASSERT_EQ(opened->pictureHeight().get(), kit::TestHostSession::kHeight);
    const auto& surface = opened->currentSurface();
    const kit::Bytes expected = kit::TestHostSession::picture();
    const kit::PixelSurface::ReadAccess pixels(*surface);
    // Four bytes per pixel. Rows are compared one at a time because the surface's bytesPerRow may
    // be wider than width × 4, while the expected picture is packed tightly.
    const std::size_t row = kit::TestHostSession::kWidth * 4;
    for (int y = 0; y < kit::TestHostSession::kHeight; ++y) {
        ASSERT_EQ(
            std::memcmp(pixels.data() + y * surface->bytesPerRow(), expected.data() + y * row, row),
            0)
            << "row " << y;
    }

    // What the viewer sends reaches the host: the quality it asked for.
    ASSERT_TRUE(executor->runUntil(
        [&] { return hostReceived(static_cast<std::uint8_t>(kit::SetQuality::kType)); }));
    // The host listens on loopback alone.
    EXPECT_EQ(listeningAddresses(demo->port()), std::vector<std::string>{"0100007F"});

    // The viewer sends the sample file, which the host puts into "received".
    const fs::path sample = demo->folder() / DemoHost::kSampleName;
    // The transfer runs in the background, so the arrival is polled. If it never matches, the
    // stream shows what did arrive.
    const fs::path arrived = demo->folder() / "received" / DemoHost::kSampleName;
    EXPECT_TRUE(executor->runUntil([&] { return contents(arrived) == DemoHost::kSampleText; }))
        << contents(arrived);
    EXPECT_EQ(contents(sample), DemoHost::kSampleText);
    // The sample file in the demo folder is readable and writable by its owner only.
    EXPECT_EQ(modeOf(sample), 0600u);
}

TEST_F(DemoHostTest, ItsFolderAndSecretsAreForThisRunAlone)
{
    // Two demos in one process and one temporary directory must still get separate folders and
    // identities.
    const auto first = start({});
    const auto second = start({});
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->folder(), second->folder());
    for (const auto& demo : {first, second}) {
        const fs::path folder = demo->folder();
        EXPECT_EQ(folder.parent_path(), temp.path());
        EXPECT_TRUE(folder.filename().string().starts_with("Tollivane-demo-"));
        // The demo folder and each of its role folders are private to the owner.
        EXPECT_EQ(modeOf(folder), 0700u);
        for (const char* role : {"host", "viewer", "received"}) {
            EXPECT_EQ(modeOf(folder / role), 0700u) << role;
        }
        int files = 0;
        // Walks every regular file below the folder and requires that none grants group or other
        // access.
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            if (!entry.is_regular_file()) {
                continue;
            }
            // The sign-in running meanwhile may save a file: its temporary
            // copy can be renamed away between listing and looking.
            struct stat info
            {
            };
            const int looked = ::lstat(entry.path().c_str(), &info);
            // A file that vanished between the listing and the lstat is skipped rather than
            // counted as a failure.
            if (looked != 0 && errno == ENOENT) {
                continue;
            }
            EXPECT_EQ(looked, 0) << entry.path();
            ++files;
            EXPECT_EQ(info.st_mode & 0077, 0u) << entry.path();
        }
        // At least one file must have been checked, so an empty folder cannot pass the check
        // vacuously.
        EXPECT_GT(files, 0);
        const kit::Settings host = demo->hostStore()->settings();
        EXPECT_EQ(host.displayName, DemoHost::kDisplayName);
        // The host side is set up to admit its own viewer by password, without asking anyone for
        // approval.
        EXPECT_FALSE(host.askPermission);
        EXPECT_TRUE(demo->hostStore()->hasPassword());
    }
    // Each run makes its own key pair, so the two public keys must differ.
    EXPECT_NE(first->hostStore()->identity().publicKeySPKI(),
              second->hostStore()->identity().publicKeySPKI());
}

TEST_F(DemoHostTest, ItsFolderGoesWithIt)
{
    auto demo = start({});
    openAndStart();
    const fs::path folder = demo->folder();
    const fs::path arrived = folder / "received" / DemoHost::kSampleName;
    ASSERT_TRUE(executor->runUntil([&] { return contents(arrived) == DemoHost::kSampleText; }));
    // Once the test's reference to the demo is dropped, the folder and everything in it are gone.
    demo.reset();
    EXPECT_FALSE(fs::exists(folder));

    // A process that ends at once removes it first.
    const auto other = start({});
    ASSERT_TRUE(other);
    // removeFolder deletes the folder while the object is still alive, for exits that skip
    // destruction.
    other->removeFolder();
    EXPECT_FALSE(fs::exists(other->folder()));
}

TEST_F(DemoHostTest, FoldersThatEndedDemosLeftGoAtTheNextStart)
{
    // A demo that was killed, its folder full.
    const fs::path left = temp / "Tollivane-demo-a1b2c3";
    // A stale folder whose nested content must be removed recursively.
    fs::create_directories(left / "received" / "sub");
    std::ofstream(left / "received" / "sub" / "file") << "x";
    // A demo still running in another process holds its folder's lock.
    const fs::path running = temp / "Tollivane-demo-d4e5f6";
    fs::create_directory(running);
    const kit::UniqueFd held(::open(running.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // LOCK_NB makes the test fail at once rather than hang if the lock were already taken. The
    // demo started below must skip any folder whose lock is held.
    ASSERT_EQ(::flock(held.get(), LOCK_EX | LOCK_NB), 0);
    // Names that anyone can put there: a link is not followed.
    const fs::path elsewhere = temp / "elsewhere";
    fs::create_directory(elsewhere);
    std::ofstream(elsewhere / "kept") << "x";
    // The symlink has the right prefix but must neither be followed nor removed. The lower-case
    // name does not match the prefix, because matching is case-sensitive.
    fs::create_directory_symlink(elsewhere, temp / "Tollivane-demo-link01");
    fs::create_directory(temp / "tollivane-demo-other");

    const auto demo = start({});
    ASSERT_TRUE(demo);
    EXPECT_FALSE(fs::exists(left));
    EXPECT_TRUE(fs::exists(running));
    EXPECT_TRUE(fs::is_symlink(temp / "Tollivane-demo-link01"));
    EXPECT_TRUE(fs::exists(elsewhere / "kept"));
    EXPECT_TRUE(fs::exists(temp / "tollivane-demo-other"));
    EXPECT_TRUE(fs::exists(demo->folder()));
}

TEST_F(DemoHostTest, PasswordsAreRandomLowerCaseLetters)
{
    const std::string a = DemoHost::randomPassword(DemoHost::kPasswordLength);
    const std::string b = DemoHost::randomPassword(DemoHost::kPasswordLength);
    EXPECT_EQ(a.size(), DemoHost::kPasswordLength);
    EXPECT_TRUE(std::all_of(a.begin(), a.end(), [](char c) { return c >= 'a' && c <= 'z'; }));
    // Two independent draws are expected to differ; a clash would make this check fail.
    EXPECT_NE(a, b);
}

TEST_F(DemoHostTest, NoticeBeginsTheSession)
{
    DemoHost::Options options;
    options.notice = true;
    const auto demo = start(options);
    openAndStart();
    // The notice arrives only after the session is under way, so it is polled for.
    ASSERT_TRUE(executor->runUntil([&] { return opened->notice().get().has_value(); }));
    EXPECT_EQ(*opened->notice().get(), DemoHost::kNotice);
}

// --demo-drop closes the first session 3 s in and keeps listening, so the
// viewer's silent reconnect (with the trust token it was given) gets in,
// and that session is not cut.
TEST_F(DemoHostTest, DropCutsOnlyTheFirstSession)
{
    DemoHost::Options options;
    options.drop = true;
    const auto demo = start(options);
    openAndStart();
    // The manual clock stops half a second short of the misbehaviour time, where the session must
    // still be up. Crossing the remaining half second cuts it.
    executor->advance(DemoHost::kMisbehaveAfter - 0.5);
    EXPECT_TRUE(opened->state().get().connected);
    executor->advance(0.5);
    ASSERT_TRUE(executor->runUntil([&] { return !opened->state().get().connected; }));
    EXPECT_TRUE(opened->wasLost().get());
    // After the drop the listener still accepts new connections.
    EXPECT_TRUE(accepts(demo->port()));

    // The reconnect uses the viewer's store and the host id and name from the lost session, so it
    // signs in silently rather than asking for a password.
    auto again = kit::Reconnect::attempt(kit::IPAddr::v4(127, 0, 0, 1), demo->port(),
                                         *demo->viewerStore(), opened->hostId(), opened->hostName(),
                                         false, kit::DeviceId::userName());
    ASSERT_EQ(again.kind, kit::Reconnect::Attempt::Kind::connected) << again.text;
    // Going past the misbehaviour time once more must not cut the second session.
    executor->advance(DemoHost::kMisbehaveAfter + 1);
    EXPECT_FALSE(again.session->connection->isClosed());
    // Closes the session explicitly so it does not outlive the test.
    again.session->connection->close();
}

TEST_F(DemoHostTest, LostStopsTheListenerAndCutsTheSession)
{
    // The options come from real switches here: --demo-lost together with --demo-drop.
    const auto demo = start(
        DemoHost::options(LaunchSwitches({"tollivane", "--demo", "--demo-drop", "--demo-lost"})));
    openAndStart();
    EXPECT_TRUE(accepts(demo->port()));
    executor->advance(DemoHost::kMisbehaveAfter);
    ASSERT_TRUE(executor->runUntil([&] { return !opened->state().get().connected; }));
    // The listener is closed as well, so new connections are refused.
    EXPECT_FALSE(accepts(demo->port()));
}

TEST_F(DemoHostTest, SwitchesChooseTheMisbehaviour)
{
    // Prepends the program name as argv[0] and reduces the options to {notice, lost, drop}.
    auto options = [](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "tollivane");
        const auto o = DemoHost::options(LaunchSwitches(arguments));
        return std::vector<bool>{o.notice, o.lost, o.drop};
    };
    EXPECT_EQ(options({"--demo"}), (std::vector<bool>{false, false, false}));
    EXPECT_EQ(options({"--demo", "--demo-notice"}), (std::vector<bool>{true, false, false}));
    // --demo-drop works without --demo.
    EXPECT_EQ(options({"--demo-drop"}), (std::vector<bool>{false, false, true}));
    // --demo-lost counts only alongside --demo-drop, and it then replaces drop: lost is true and
    // drop is false.
    EXPECT_EQ(options({"--demo-drop", "--demo-lost"}), (std::vector<bool>{false, true, false}));
    // Only exact switches count. A value suffix or a different case turns nothing on.
    EXPECT_EQ(options({"--demo-drop=1", "--Demo-lost"}), (std::vector<bool>{false, false, false}));
}

TEST_F(DemoHostTest, AFailureIsPrintedAndNothingOpens)
{
    DemoHost::Options options;
    // A temporary directory that does not exist makes start fail before anything opens.
    options.temporaryDirectory = temp / "missing";
    const auto demo = DemoHost::start(
        options, executor, [this](auto, auto) { ++opens; },
        [this](std::string_view line) { lines.emplace_back(line); });
    EXPECT_FALSE(demo);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("demo failed: ")) << lines[0];
    // Runs any queued main-thread work to show that no open was scheduled before the failure.
    executor->runPending();
    EXPECT_EQ(opens, 0);
}

}  // namespace
}  // namespace app
