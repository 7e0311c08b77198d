#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kit/Clipboard/ClipboardRelay.hpp"
#include "kit/Clipboard/Pasteboard.hpp"
#include "kit/Handshake/ViewerSession.hpp"
#include "kit/Input/KeyOutput.hpp"
#include "kit/Messages/CursorShape.hpp"
#include "kit/Messages/LockState.hpp"
#include "kit/Messages/ScreenInfo.hpp"
#include "kit/Net/IPAddr.hpp"
#include "kit/Picture/FrameSurface.hpp"
#include "kit/Picture/PixelSurface.hpp"
#include "kit/Store/Quality.hpp"
#include "kit/Util/MainExecutor.hpp"
#include "kit/Util/MonotonicClock.hpp"
#include "kit/Util/NamedThread.hpp"
#include "kit/Util/Observable.hpp"
#include "kit/Viewer/ReceiveLoop.hpp"
#include "kit/Viewer/SessionCounters.hpp"
#include "kit/Viewer/SessionStatusLine.hpp"
#include "kit/Viewer/TransferDisplay.hpp"

namespace kit {

class Connection;
class FileRequestWindow;
class FileTransfer;
class PictureSaver;
class WorkerPool;
struct PointerAction;

// The session of one viewer window: one object per signed-in connection to a
// host. It owns the connection, its file transfer and its registration with
// the clipboard relay; it runs the keep-alive pinger, the receive loop (which
// paints frames into a FrameSurface and hands each new picture to the view)
// and a once-a-second ticker, and publishes observable properties that the
// window draws. After a lost connection the window asks it for a successor
// that continues it.
//
// Threads: every member is called on the main thread of the executor it was
// made with, and every observable changes there only, telling its observers
// only of real changes. The receive loop runs on a thread of its own; it hops
// to the main thread for every change of session state and waits for that
// hop (or for the session to stop) before it takes the next message, so
// pictures, cursors and screens arrive in order. Owned through shared_ptr;
// the ticker, the receive loop and the transfer's reports hold it weakly.
// Dropping the last owner stops the session and closes its connection
// without telling observers.
class RemoteSession final : public ClipboardPeer,
                            public std::enable_shared_from_this<RemoteSession>,
                            private ReceiveLoop::Owner
{
public:
    // Connected, or closed with the reason shown to the user; an empty reason
    // means this side closed the session.
    struct State
    {
        bool connected = true;
        std::string reason;

        static State closed(std::string why) { return State{false, std::move(why)}; }
        bool operator==(const State&) const = default;
    };

    // The services a session uses besides its connection.
    struct Environment
    {
        std::shared_ptr<MainExecutor> executor;
        // Times the ticker, the display wait, the limits and the round trip.
        std::shared_ptr<MonotonicClock> clock = SystemClock::shared();
        // Decodes rects in parallel; null: the process-wide pool.
        WorkerPool* pool = nullptr;
    };

    // Called on the main thread with the front buffer of every new picture and
    // the rects that changed in it. The session leases the buffer (it is not
    // painted again while leased) until the next picture replaces it; a view
    // that keeps showing it longer takes a PixelSurface::Hold of its own.
    using PictureHandler = std::function<void(const std::shared_ptr<PixelSurface>& surface,
                                              const std::vector<FrameSurface::Rect>& changed)>;

    static constexpr double kTickInterval = 1.0;
    static constexpr double kDisplayWait = 5.0;
    // A session that breaks off within this many seconds of its start
    // continues its predecessor's run of such endings.
    static constexpr double kCutShortWindow = 60.0;

    // Takes over `session`'s connection. `display` is the display to select
    // once the first screen description arrives (-1: all displays).
    static std::shared_ptr<RemoteSession> create(ViewerSession session, Quality quality,
                                                 std::optional<int> display,
                                                 std::shared_ptr<ClipboardRelay> clipboard,
                                                 std::filesystem::path receiveFolder,
                                                 Environment environment);
    ~RemoteSession() override;
    RemoteSession(const RemoteSession&) = delete;
    RemoteSession& operator=(const RemoteSession&) = delete;

    // Sends the quality, registers with the clipboard relay and starts the
    // keep-alive, the receive loop and the ticker. Only once, and only while
    // connected. Throws TollivaneError::io when a thread cannot be started.
    void start();
    // The user or the window closes the session; nothing when it is closed.
    // Never waits: the input sent before still reaches the host, since the
    // connection's close writes the queued control messages before its end
    // (file data in flight is dropped).
    void close();
    // The receive loop's ending: `cutShort` when the connection broke off in
    // the middle of a message. Nothing when the session is closed already.
    void finish(std::string reason, bool lost, bool cutShort) override;
    // Waits up to `seconds` of real time for the session's threads to end
    // once it is closed or finished; true when they have. For shut-down and
    // tests; never called on the main thread while the receive loop may be
    // waiting for it.
    bool waitForTasks(double seconds) const;
    // A new session, not started, that continues this one over `session`
    // after a reconnect.
    std::shared_ptr<RemoteSession> successor(ViewerSession session, Quality quality) const;

    // Observable properties. Observe them; only the session sets them.
    Observable<State>& state() { return m_state; }
    Observable<bool>& wasLost() { return m_wasLost; }
    Observable<std::optional<ScreenInfo>>& screen() { return m_screen; }
    Observable<int>& pictureWidth() { return m_pictureWidth; }
    Observable<int>& pictureHeight() { return m_pictureHeight; }
    Observable<CursorShape::Shape>& cursor() { return m_cursor; }
    Observable<std::optional<std::string>>& notice() { return m_status->notice(); }
    Observable<std::string>& statsText() { return m_statsText; }
    Observable<std::int64_t>& framesShown() { return m_framesShown; }
    Observable<std::optional<TransferDisplay>>& transfer() { return m_status->transfer(); }
    Observable<std::optional<std::filesystem::path>>& receivedFolder()
    {
        return m_status->receivedFolder();
    }
    Observable<bool>& displayPending() { return m_displayPending; }
    // The quality asked of the host: the one made with until start() sends
    // it, then the last one sent.
    Observable<Quality>& quality() { return m_quality; }

    const std::string& hostId() const { return m_hostId; }
    const std::string& hostName() const { return m_hostName; }
    const std::string& fingerprint() const { return m_fingerprint; }
    bool byApproval() const { return m_byApproval; }
    bool viewOnly() const { return m_viewOnly; }
    void setViewOnly(bool viewOnly) { m_viewOnly = viewOnly; }
    void setOnPicture(PictureHandler handler) { m_onPicture = std::move(handler); }
    // The buffer last handed to the view (for screen pictures).
    const std::shared_ptr<PixelSurface>& currentSurface() const
    {
        return m_currentSurface.surface();
    }
    const std::set<std::uint8_t>& encodingsSeen() const { return m_encodingsSeen; }

    // Pictures of the remote screen, taken from the buffer last handed to
    // the view.
    bool hasPicture() const { return m_currentSurface.surface() != nullptr; }
    // A copy of the picture, rows of B, G, R, A tightly packed; none without
    // a picture or when the memory cannot be had.
    std::optional<Bytes> picturePixels() const;
    // Saves the picture as a PNG file in the receive folder, named after the
    // host and `at` in `timeZone` (see ScreenPicture::fileName; empty: the
    // system's zone, looked up off the main thread). Encoding and writing
    // run off the main thread; the outcome shows on the transfer line.
    // Nothing without a picture or while a save runs.
    void savePicture(std::chrono::system_clock::time_point at = std::chrono::system_clock::now(),
                     std::string timeZone = {});
    bool savingPicture() const;
    // The picture as PNG bytes, encoded off the main thread and handed to
    // `done` on it; none without a picture or when encoding fails.
    void picturePNG(std::function<void(std::optional<Bytes>)> done);
    // The display to restore, else the one asked for, else the one shown;
    // nothing before the first screen description.
    std::optional<int> shownDisplay() const;
    // The host's address and port, when known.
    std::optional<IPEndpoint> remote() const;
    const std::shared_ptr<Connection>& connection() const { return m_connection; }
    const std::shared_ptr<FileTransfer>& files() const { return m_files; }
    const std::shared_ptr<FileRequestWindow>& fileRequest() const { return m_fileRequest; }
    // The notice and the transfer line.
    SessionStatusLine& statusLine() { return *m_status; }

    // Commands. None waits for an answer or reports failure; a message queued
    // after the connection has closed is dropped by it. The input commands
    // send nothing while view-only.
    void send(const std::vector<KeyOutput>& output);
    void mouseMove(std::uint16_t nx, std::uint16_t ny);
    void mouseButton(std::uint8_t button, bool down, std::uint16_t nx, std::uint16_t ny);
    void wheel(std::int16_t delta, bool horizontal, std::uint16_t nx, std::uint16_t ny);
    // Pointer messages made from touch gestures, in order.
    void perform(const std::vector<PointerAction>& actions);
    // -1: all displays. An index the screen does not have sends nothing.
    void selectDisplay(int index);
    // Asks the host for `quality` (also when it is the current one) and
    // makes it the session's quality.
    void setQuality(Quality quality);
    void refresh();
    void lockRemote();
    void sendLockState(const LockState& state);
    // Copied text for the host; only while connected and not view-only.
    void sendText(const std::string& text) override;
    // Has the clipboard relay look at the pasteboard now; new text goes to
    // every session but this one's host while view-only.
    void checkClipboard();
    // Asks the host to let its user pick files to send here. The receive
    // folder is checked first on a thread of its own (canUse); back on the
    // main thread the request is counted in the request window, FileRequest
    // is sent and the choosing message shown, or, when the folder cannot be
    // used, the Downloads message is shown and nothing sent. Only while
    // connected, not view-only and not checking already.
    void requestFiles();
    // A file request is checking the receive folder.
    bool isCheckingFolder() const { return m_checkingFolder; }
    // Sends the chosen files and folders to the host as one batch (also
    // while view-only), showing "Preparing…" until the first report. False
    // when not connected or nothing was chosen (nothing shown), or while a
    // send runs ("A transfer is already running." shown); a receive does
    // not hold a send back.
    bool sendFiles(const std::vector<std::filesystem::path>& selection);
    // Cancels the running send, if any; incoming files are not touched.
    void cancelTransfer();
    // A send is running.
    bool isSendingFiles() const;
    // The folder to open for received files: where the last batch was put,
    // else the receive folder.
    std::filesystem::path downloadsFolder() const;

    // Whether `folder` can be made (with its parents) and read. Blocking.
    static bool canUse(const std::filesystem::path& folder);

private:
    struct PassKey
    {
    };

public:
    RemoteSession(PassKey, ViewerSession session, Quality quality, std::optional<int> display,
                  std::shared_ptr<ClipboardRelay> clipboard, std::filesystem::path receiveFolder,
                  Environment environment);

private:
    // The main-thread ends of the receive loop.
    void setScreen(const ScreenInfo& info) override;
    void show(PixelSurface::Hold lease, const std::vector<FrameSurface::Rect>& changed, int width,
              int height, const std::set<std::uint8_t>& encodings) override;
    void setCursor(CursorShape::Shape shape) override;
    void applyClipboard(const std::string& text) override;
    void showNotice(const std::string& text) override;
    void fileRequestRefused(const std::string& text) override;

    void folderChecked(bool usable);
    void tick();
    void scheduleTick();
    void stop();
    void updateDisplayPending();
    template <class M>
    void sendMessage(const M& message);
    bool isConnected() const { return m_state.get().connected; }

    const Environment m_environment;
    const std::string m_hostId;
    const std::string m_hostName;
    const std::string m_fingerprint;
    const bool m_byApproval;
    const std::shared_ptr<Connection> m_connection;
    const std::shared_ptr<SessionCounters> m_counters;
    const std::shared_ptr<FileRequestWindow> m_fileRequest;
    const std::shared_ptr<FileTransfer> m_files;
    const std::shared_ptr<ClipboardRelay> m_clipboard;
    const std::filesystem::path m_receiveFolder;

    Observable<State> m_state;
    Observable<bool> m_wasLost;
    Observable<std::optional<ScreenInfo>> m_screen;
    Observable<int> m_pictureWidth;
    Observable<int> m_pictureHeight;
    Observable<CursorShape::Shape> m_cursor;
    Observable<std::string> m_statsText;
    Observable<std::int64_t> m_framesShown;
    Observable<bool> m_displayPending;
    Observable<Quality> m_quality;

    // Made by create(), which can hand it the session weakly.
    std::shared_ptr<SessionStatusLine> m_status;
    // Made by create(), over the status line.
    std::shared_ptr<PictureSaver> m_pictures;
    bool m_viewOnly = false;
    PictureHandler m_onPicture;
    PixelSurface::Hold m_currentSurface;
    std::set<std::uint8_t> m_encodingsSeen;

    std::vector<NamedThread> m_tasks;
    TimerHandle m_ticker;
    bool m_started = false;
    bool m_checkingFolder = false;
    double m_lastTick = 0;
    double m_startedAt = 0;
    int m_cutShortBefore = 0;
    int m_cutShortRun = 0;
    std::optional<ClipboardRelay::Mark> m_clipboardLeft;
    std::optional<ClipboardRelay::Mark> m_clipboardResumes;
    std::optional<int> m_displayToRestore;
    std::optional<int> m_displayAsked;
    double m_displayAskedUntil = 0;
};

}  // namespace kit
