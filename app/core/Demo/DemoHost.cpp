#include "app/core/Demo/DemoHost.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <optional>
#include <stop_token>
#include <utility>

#include "kit/Crypto/SecureRandom.hpp"
#include "kit/Handshake/AbuseLimits.hpp"
#include "kit/Handshake/ApprovalGate.hpp"
#include "kit/Handshake/HostContext.hpp"
#include "kit/Handshake/HostListener.hpp"
#include "kit/Handshake/TestHostSession.hpp"
#include "kit/Handshake/ViewerHandshake.hpp"
#include "kit/Handshake/ViewerPrompts.hpp"
#include "kit/Link/Connection.hpp"
#include "kit/Messages/Notice.hpp"
#include "kit/Net/IPAddr.hpp"
#include "kit/Store/DeviceId.hpp"
#include "kit/Store/FileIO.hpp"
#include "kit/Store/FileSecretStore.hpp"
#include "kit/Store/SettingsStore.hpp"
#include "kit/Transfer/DownloadsFolder.hpp"
#include "kit/Transfer/FileTransfer.hpp"
#include "kit/Util/NamedThread.hpp"
#include "kit/Util/TollivaneError.hpp"
#include "kit/Viewer/RemoteSession.hpp"

namespace app {
namespace {

constexpr std::string_view kFolderPrefix = "Tollivane-demo-";
constexpr mode_t kPrivateFolder = 0700;

// Answers the viewer sign-in's questions by itself: the demo's password, with
// a trust token asked for, and trust in the host's identity.
class DemoPrompts final : public kit::ViewerPrompts
{
public:
    explicit DemoPrompts(std::string password) : m_password(std::move(password)) {}
    DemoPrompts(const DemoPrompts&) = delete;
    DemoPrompts& operator=(const DemoPrompts&) = delete;
    ~DemoPrompts() override { std::fill(m_password.begin(), m_password.end(), '\0'); }

    std::optional<kit::PasswordAnswer> askPassword(const kit::PasswordQuestion& /*question*/,
                                                   std::stop_token /*stop*/) override
    {
        return kit::PasswordAnswer{m_password, true};
    }
    bool confirmIdentityChange(const kit::IdentityQuestion& /*question*/,
                               std::stop_token /*stop*/) override
    {
        return true;
    }

private:
    std::string m_password;
};

void makePrivateFolder(const std::filesystem::path& path)
{
    if (::mkdir(path.c_str(), kPrivateFolder) != 0) {
        throw kit::TollivaneError::io("mkdir " + path.filename().string(), errno);
    }
}

std::shared_ptr<kit::SettingsStore> storeIn(const std::filesystem::path& folder)
{
    return kit::SettingsStore::create(
        folder, std::make_shared<kit::FileSecretStore>(folder / "secrets.json"),
        kit::SystemClock::shared());
}

std::string describe(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

}  // namespace

// What the host sessions share. The listener's handler holds it; it holds
// nothing that owns the listener, so a session thread never ends up owning
// (and destroying) the listener it runs on.
struct DemoHost::HostSide
{
    bool notice = false;
    bool lost = false;
    // One-shot for the process: the first session to start takes it.
    std::atomic<bool> misbehave = false;
    std::filesystem::path receiveFolder;
    std::shared_ptr<kit::MainExecutor> executor;
    OnHostMessage onMessage;
    // Set once the listener exists; read on the main thread only.
    std::weak_ptr<kit::HostListener> listener;

    void run(const std::shared_ptr<kit::Connection>& connection, std::stop_token stop);
};

void DemoHost::HostSide::run(const std::shared_ptr<kit::Connection>& connection,
                             std::stop_token stop)
{
    const auto files =
        kit::FileTransfer::create(kit::FileTransfer::linkTo(connection), receiveFolder);
    if (notice) {
        connection->send(kit::Notice{std::string(kNotice)});
    }
    if (misbehave.exchange(false)) {
        executor->postAfter(kMisbehaveAfter, [weakConnection = std::weak_ptr(connection),
                                              weakListener = listener, stopListener = lost] {
            if (stopListener) {
                if (const auto alive = weakListener.lock()) {
                    alive->stop();
                }
            }
            if (const auto alive = weakConnection.lock()) {
                alive->close();
            }
        });
    }
    kit::TestHostSession::run(
        connection,
        [this, files, &connection](const kit::RawMessage& message) {
            if (onMessage) {
                onMessage(message, connection);
            }
            files->handle(message);
        },
        std::move(stop));
    files->close();
}

DemoHost::Options DemoHost::options(const LaunchSwitches& switches)
{
    Options options;
    options.notice = switches.has(launch::kDemoNotice);
    options.lost = switches.has(launch::kDemoLost);
    options.drop = !options.lost && switches.has(launch::kDemoDrop);
    return options;
}

std::shared_ptr<DemoHost> DemoHost::start(Options options,
                                          std::shared_ptr<kit::MainExecutor> executor, Open open,
                                          PrintLine printLine)
{
    auto host = std::make_shared<DemoHost>(PassKey{}, std::move(options), std::move(executor));
    try {
        host->setUp();
    } catch (...) {
        printLine(std::string(kFailed) + describe(std::current_exception()));
        return nullptr;
    }
    host->signIn(std::move(open), std::move(printLine));
    return host;
}

DemoHost::DemoHost(PassKey, Options options, std::shared_ptr<kit::MainExecutor> executor)
    : m_options(std::move(options)), m_executor(std::move(executor))
{}

DemoHost::~DemoHost()
{
    m_signIn = {};  // stops the sign-in and waits for it
    if (m_listener) {
        m_listener->stop();
    }
    // The host's sessions end with the listener, and write no more.
    m_listener.reset();
    removeFolder();
    std::fill(m_password.begin(), m_password.end(), '\0');
}

void DemoHost::removeFolder()
{
    if (!m_folderLock) {
        return;
    }
    // A window may still hold the viewer's store; whatever the two stores
    // save from now on has nowhere to go, and says nothing about it.
    for (const auto& store : {m_hostStore, m_viewerStore}) {
        if (store) {
            store->setErrorSink([](const kit::TollivaneError&) {});
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
    m_folderLock.reset();
}

std::uint16_t DemoHost::port() const { return m_listener ? m_listener->port() : 0; }

void DemoHost::makeFolder(const std::filesystem::path& temporaryDirectory)
{
    // Another demo starting meanwhile may take the new folder, in the moment
    // before it is locked, for one left over: the folder is then gone (or
    // going) and another one is made.
    constexpr int kAttempts = 5;
    for (int attempt = 1;; ++attempt) {
        std::string pattern = (temporaryDirectory / kFolderPrefix).string() + "XXXXXX";
        // mkdtemp makes the folder with mode 0700 under a name no one else has.
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw kit::TollivaneError::io("mkdtemp", errno);
        }
        kit::UniqueFd folder(::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat info
        {
        };
        int reason = ENOENT;
        if (!folder || ::flock(folder.get(), LOCK_EX | LOCK_NB) != 0 ||
            ::fstat(folder.get(), &info) != 0) {
            reason = errno;
        } else if (info.st_nlink > 0) {
            m_folder = pattern;
            m_folderLock = std::move(folder);
            return;
        }
        if (attempt == kAttempts) {
            throw kit::TollivaneError::io(
                "lock " + std::filesystem::path(pattern).filename().string(), reason);
        }
    }
}

void DemoHost::removeLeftoverFolders(const std::filesystem::path& temporaryDirectory)
{
    std::error_code error;
    for (std::filesystem::directory_iterator it(temporaryDirectory, error), end;
         !error && it != end; it.increment(error)) {
        if (!it->path().filename().string().starts_with(kFolderPrefix)) {
            continue;
        }
        // Anyone may put a name into the temporary directory: a link is not
        // followed, and another user's folder is not touched.
        kit::UniqueFd folder(
            ::open(it->path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat info
        {
        };
        if (!folder || ::fstat(folder.get(), &info) != 0 || info.st_uid != ::geteuid()) {
            continue;
        }
        // A running demo holds its folder's lock.
        if (::flock(folder.get(), LOCK_EX | LOCK_NB) != 0) {
            continue;
        }
        std::error_code ignored;
        std::filesystem::remove_all(it->path(), ignored);
    }
}

std::string DemoHost::randomPassword(std::size_t length)
{
    constexpr unsigned kLetters = 26;
    // The largest multiple of 26 a byte holds: higher bytes are drawn again,
    // so every letter is equally likely.
    constexpr unsigned kUnbiased = 256 - 256 % kLetters;
    std::string password;
    while (password.size() < length) {
        kit::Bytes random = kit::secureRandomBytes(length);
        for (const std::uint8_t byte : random) {
            if (byte < kUnbiased && password.size() < length) {
                password.push_back(static_cast<char>('a' + byte % kLetters));
            }
        }
        std::fill(random.begin(), random.end(), 0);
    }
    return password;
}

void DemoHost::setUp()
{
    const std::filesystem::path temporary = m_options.temporaryDirectory.empty()
                                                ? std::filesystem::temp_directory_path()
                                                : m_options.temporaryDirectory;
    removeLeftoverFolders(temporary);
    makeFolder(temporary);
    for (const char* role : {"host", "viewer", "received"}) {
        makePrivateFolder(m_folder / role);
    }
    m_hostStore = storeIn(m_folder / "host");
    m_viewerStore = storeIn(m_folder / "viewer");

    m_password = randomPassword(kPasswordLength);
    m_hostStore->setPassword(m_password);
    m_hostStore->update([](kit::Settings& settings) {
        settings.displayName = std::string(kDisplayName);
        settings.askPermission = false;
    });

    m_hostSide = std::make_shared<HostSide>();
    m_hostSide->notice = m_options.notice;
    m_hostSide->lost = m_options.lost;
    m_hostSide->misbehave = m_options.lost || m_options.drop;
    m_hostSide->receiveFolder = m_folder / "received";
    m_hostSide->executor = m_executor;
    m_hostSide->onMessage = m_options.onHostMessage;

    kit::HostContext context;
    context.store = m_hostStore;
    context.limits = std::make_shared<kit::AbuseLimits>(kit::SystemClock::shared());
    context.approval = std::make_shared<kit::ApprovalGate>(kit::SystemClock::shared());
    context.clock = kit::SystemClock::shared();
    m_listener = std::make_shared<kit::HostListener>(
        0, std::move(context),
        [side = m_hostSide](std::shared_ptr<kit::Connection> connection,
                            const kit::AuthenticatedPeer& /*peer*/,
                            std::stop_token stop) { side->run(connection, std::move(stop)); },
        kit::IPAddr::v4(127, 0, 0, 1));
    m_hostSide->listener = m_listener;
    m_listener->start();
}

void DemoHost::signIn(Open open, PrintLine printLine)
{
    std::filesystem::path receiveFolder = m_options.viewerReceiveFolder;
    m_signIn = kit::NamedThread::start(
        "Tollivane demo", kit::NamedThread::Ending::joined,
        [weak = weak_from_this(), executor = m_executor, store = m_viewerStore, folder = m_folder,
         port = m_listener->port(), prompts = std::make_shared<DemoPrompts>(m_password),
         open = std::move(open), printLine = std::move(printLine),
         receiveFolder = std::move(receiveFolder)](std::stop_token stop) mutable {
            std::optional<kit::ViewerSession> session;
            std::string failure;
            try {
                session = kit::ViewerHandshake::connect(kit::IPAddr::v4(127, 0, 0, 1), port, *store,
                                                        *prompts, std::nullopt,
                                                        kit::DeviceId::userName(), stop);
                if (receiveFolder.empty()) {
                    receiveFolder = kit::downloadsFolder();
                }
            } catch (...) {
                failure = describe(std::current_exception());
            }
            if (stop.stop_requested()) {
                if (session) {
                    session->connection->close();
                }
                return;
            }
            // The work queued on the executor must not own it.
            executor->post([weak, weakExecutor = std::weak_ptr(executor), store, folder,
                            open = std::move(open), printLine = std::move(printLine),
                            session = std::move(session), failure = std::move(failure),
                            receiveFolder = std::move(receiveFolder)]() mutable {
                if (!session) {
                    printLine(std::string(kFailed) + failure);
                    return;
                }
                const auto mainExecutor = weakExecutor.lock();
                if (!weak.lock() || !mainExecutor) {
                    session->connection->close();
                    return;
                }
                auto remote = kit::RemoteSession::create(
                    std::move(*session), kQuality, std::nullopt, nullptr, std::move(receiveFolder),
                    kit::RemoteSession::Environment{mainExecutor});
                open(remote, store);
                // The sample file goes to the host once the viewer is up.
                const std::filesystem::path sample = folder / kSampleName;
                try {
                    kit::FileIO::writeAtomically(kSampleText, sample);
                } catch (const kit::TollivaneError&) {
                    // Not reported here: the send fails, and the session
                    // shows why in its status line.
                }
                (void)remote->sendFiles({sample});
            });
        });
}

}  // namespace app
