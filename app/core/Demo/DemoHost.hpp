#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "kit/Store/Quality.hpp"
#include "kit/Util/MainExecutor.hpp"
#include "kit/Util/NamedThread.hpp"
#include "kit/Util/UniqueFd.hpp"
#include "kit/Wire/RawMessage.hpp"

#include "app/core/LaunchSwitches.hpp"

namespace kit {
class Connection;
class HostListener;
class RemoteSession;
class SettingsStore;
}  // namespace kit

namespace app {

// The built-in demo host of --demo: the program plays both ends of a
// connection. A host that shows the test picture listens on 127.0.0.1 only,
// on a port the system chooses, and a viewer signs in to it with the real
// sign-in and sealed protocol; the viewer's session is handed to `open`,
// which shows it in a window and starts it. Then the viewer sends the sample
// file "Tollivane demo.txt" to the host.
//
// Everything lives in a fresh folder "Tollivane-demo-XXXXXX" under the
// temporary directory, made for this run alone (mode 0700): the host's and
// the viewer's settings stores with their secrets files (0600) in "host" and
// "viewer", and "received", where the host puts files the viewer sends. The
// host's password is made at random for each run and kept in memory; the
// viewer's sign-in answers it by itself, asks the host for a trust token, and
// accepts the host's new identity.
//
// The folder lives no longer than the demo: the destructor removes it, and
// removeFolder() does for a process that ends at once. The temporary
// directory is often kept in memory and cleared by nothing before a reboot,
// so a folder that a demo could not remove (its process was killed) goes at
// the next demo's start: a demo holds a lock on its folder while it runs, and
// a folder nobody holds is left over.
//
// Switches make the host misbehave: with --demo-notice every session begins
// with the notice "Demo blocked the input."; with --demo-drop the first
// session is closed 3 s after it began (the listener stays, so a reconnect
// gets in); with --demo-lost the listener is stopped and the first session
// closed 3 s after it began.
//
// start() and every callback it is given run on the main thread of
// `executor`. Host sessions run on the listener's threads and the viewer's
// sign-in on a thread of its own ("Tollivane demo"); both reach the main
// thread only through the executor. The object owns the listener and that
// thread: dropping it (on the main thread) stops the listener, ends the host
// sessions and waits for the sign-in.
class DemoHost : public std::enable_shared_from_this<DemoHost>
{
public:
    // Shows the viewer's session and starts it; given the session (not
    // started yet) and the viewer's settings store.
    using Open = std::function<void(std::shared_ptr<kit::RemoteSession> session,
                                    std::shared_ptr<kit::SettingsStore> viewerStore)>;
    // One line of standard output.
    using PrintLine = std::function<void(std::string_view line)>;
    // A message a host session received, on that session's thread, with the
    // session's connection, on which it may answer.
    using OnHostMessage = std::function<void(const kit::RawMessage& message,
                                             const std::shared_ptr<kit::Connection>& connection)>;

    struct Options
    {
        bool notice = false;
        bool lost = false;
        // Only without `lost`.
        bool drop = false;
        // Where the demo folder is made; empty: the system's temporary
        // directory.
        std::filesystem::path temporaryDirectory;
        // Where the viewer puts files from the host; empty: the Downloads
        // folder.
        std::filesystem::path viewerReceiveFolder;
        // Sees every message each host session receives (for tests that
        // check what the viewer sends, or play a host that answers more).
        OnHostMessage onHostMessage;
    };

    static constexpr std::string_view kNotice = "Demo blocked the input.";
    static constexpr std::string_view kFailed = "demo failed: ";
    static constexpr std::string_view kDisplayName = "Demo";
    // Seconds into the first session at which --demo-lost and --demo-drop
    // strike.
    static constexpr double kMisbehaveAfter = 3.0;
    // The viewer's picture quality: Balanced.
    static constexpr kit::Quality kQuality = kit::Quality::balanced;
    static constexpr std::size_t kPasswordLength = 20;
    // The file the viewer writes into the demo folder and sends to the host
    // once it is open; the host puts it into "received".
    static constexpr std::string_view kSampleName = "Tollivane demo.txt";
    static constexpr std::string_view kSampleText = "A file sent to the demo host.\n";

    // The options the launch switches ask for.
    static Options options(const LaunchSwitches& switches);

    // Makes the folder and the stores, sets the host's password, starts the
    // listener and the viewer's sign-in, and returns without waiting. A
    // failure to make the folder or the stores, set the password or bind the
    // listener prints "demo failed: " and the error, and gives null; a failed
    // sign-in prints the same later and leaves the host listening. Never
    // throws.
    static std::shared_ptr<DemoHost> start(Options options,
                                           std::shared_ptr<kit::MainExecutor> executor, Open open,
                                           PrintLine printLine);
    ~DemoHost();
    DemoHost(const DemoHost&) = delete;
    DemoHost& operator=(const DemoHost&) = delete;

    const std::filesystem::path& folder() const { return m_folder; }
    // Removes the folder and everything in it, at once; the host can no
    // longer take files. For a process about to end without destructors.
    void removeFolder();
    std::uint16_t port() const;
    const std::shared_ptr<kit::SettingsStore>& hostStore() const { return m_hostStore; }
    const std::shared_ptr<kit::SettingsStore>& viewerStore() const { return m_viewerStore; }

    // Removes the folders under `temporaryDirectory` that demos left behind:
    // named as a demo's folder, this user's own, a real folder (no link), and
    // held by no running demo. Never throws.
    static void removeLeftoverFolders(const std::filesystem::path& temporaryDirectory);
    // `length` random lower-case letters.
    static std::string randomPassword(std::size_t length);

private:
    struct HostSide;
    struct PassKey
    {
    };

public:
    DemoHost(PassKey, Options options, std::shared_ptr<kit::MainExecutor> executor);

private:
    void setUp();
    // Makes a fresh folder for this run, mode 0700, under
    // `temporaryDirectory`, and takes its lock. Throws TollivaneError::io.
    void makeFolder(const std::filesystem::path& temporaryDirectory);
    void signIn(Open open, PrintLine printLine);

    const Options m_options;
    const std::shared_ptr<kit::MainExecutor> m_executor;
    std::filesystem::path m_folder;
    // The folder, open and locked for as long as it is this run's.
    kit::UniqueFd m_folderLock;
    std::string m_password;
    std::shared_ptr<kit::SettingsStore> m_hostStore;
    std::shared_ptr<kit::SettingsStore> m_viewerStore;
    std::shared_ptr<HostSide> m_hostSide;
    std::shared_ptr<kit::HostListener> m_listener;
    kit::NamedThread m_signIn;  // Joined: destroying it stops and waits for it.
};

}  // namespace app
