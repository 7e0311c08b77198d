/*
 * Runs the viewer's side of one connected session, from the sign-in that produced it to its end.
 * create() builds the session and then wires the status line, picture saver and file-transfer
 * reports to it through weak pointers, so none of them keeps it alive. start() registers with the
 * clipboard relay, sends the quality, and starts a keepalive thread and a receive thread whose
 * ReceiveLoop calls back into show(), setScreen(), setCursor() and finish(); a main-thread ticker
 * refreshes the statistics. The observed values are bound to the main executor, and input methods
 * send nothing while view-only. finish() or close() end the session through stop(), and
 * successor() hands display, clipboard, cut-short count and status line on to the session that a
 * reconnect produces.
 */
#include "kit/Viewer/RemoteSession.hpp"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <new>
#include <system_error>
#include <type_traits>
#include <utility>

#include "kit/Handshake/SessionKeepalive.hpp"
#include "kit/Link/Connection.hpp"
#include "kit/Messages/FileRequest.hpp"
#include "kit/Messages/Key.hpp"
#include "kit/Messages/LockScreen.hpp"
#include "kit/Messages/MouseButton.hpp"
#include "kit/Messages/MouseMove.hpp"
#include "kit/Messages/MouseWheel.hpp"
#include "kit/Messages/ReleaseAll.hpp"
#include "kit/Messages/RequestKeyframe.hpp"
#include "kit/Messages/SelectMonitor.hpp"
#include "kit/Messages/SetQuality.hpp"
#include "kit/Transfer/FileRequestWindow.hpp"
#include "kit/Transfer/FileTransfer.hpp"
#include "kit/Util/TollivaneError.hpp"
#include "kit/Viewer/PictureSaver.hpp"
#include "kit/Viewer/ReceiveLoop.hpp"
#include "kit/Viewer/Reconnect.hpp"
#include "kit/Viewer/SessionTexts.hpp"
#include "kit/Viewer/Touch/PointerAction.hpp"

namespace kit {

std::shared_ptr<RemoteSession> RemoteSession::create(ViewerSession session, Quality quality,
                                                     std::optional<int> display,
                                                     std::shared_ptr<ClipboardRelay> clipboard,
                                                     std::filesystem::path receiveFolder,
                                                     Environment environment)
{
    // Built first and wired afterwards, because the callbacks below need a weak_ptr to the
    // finished object, which the constructor cannot make.
    auto made = std::make_shared<RemoteSession>(PassKey{}, std::move(session), quality, display,
                                                std::move(clipboard), std::move(receiveFolder),
                                                std::move(environment));
    // Weak, so the status line and the transfer engine never keep the session alive; once it is
    // gone, the two queries answer false.
    const std::weak_ptr<RemoteSession> weak = made;
    made->m_status = SessionStatusLine::create(
        made->m_environment.executor, made->m_environment.clock, made->m_hostName,
        [weak] {
            const auto alive = weak.lock();
            return alive && alive->isConnected();
        },
        [weak] {
            const auto alive = weak.lock();
            return alive && alive->m_files->isSending();
        });
    made->m_pictures = PictureSaver::create(made->m_environment.executor, made->m_status,
                                            made->m_hostName, made->m_receiveFolder);
    // Reports come from the engine's threads; the line lives on the main
    // thread. The request window hears at once when an incoming batch is
    // over, so that no more files of it are taken.
    made->m_files->setOnStatus(
        [weak, window = made->m_fileRequest,
         executor = made->m_environment.executor](const TransferStatus& status) {
            if (status.endsIncomingBatch()) {
                window->batchEnded();
            }
            // The status is captured by value, so the posted copy does not depend on the engine's
            // report outliving the call.
            executor->post([weak, status] {
                if (const auto alive = weak.lock()) {
                    alive->m_status->showStatus(status);
                }
            });
        });
    return made;
}

// Takes the signed-in session apart. The file engine asks the request window whether a batch is
// refused, and every observed value is bound to the main executor. m_displayPending starts true
// when a display is waiting to be restored.
RemoteSession::RemoteSession(PassKey, ViewerSession session, Quality quality,
                             std::optional<int> display, std::shared_ptr<ClipboardRelay> clipboard,
                             std::filesystem::path receiveFolder, Environment environment)
    : m_environment(std::move(environment)),
      m_hostId(std::move(session.hostId)),
      m_hostName(std::move(session.hostName)),
      m_fingerprint(std::move(session.fingerprint)),
      m_byApproval(session.byApproval),
      m_connection(std::move(session.connection)),
      m_counters(std::make_shared<SessionCounters>()),
      m_fileRequest(std::make_shared<FileRequestWindow>()),
      m_files(FileTransfer::create(
          FileTransfer::linkTo(m_connection), receiveFolder,
          FileTransfer::Options{
              [window = m_fileRequest](std::uint32_t batch) { return window->refusal(batch); },
              SystemClock::shared(),
              {}})),
      m_clipboard(std::move(clipboard)),
      m_receiveFolder(std::move(receiveFolder)),
      m_state(State{}, m_environment.executor.get()),
      m_wasLost(false, m_environment.executor.get()),
      m_screen(std::nullopt, m_environment.executor.get()),
      m_pictureWidth(0, m_environment.executor.get()),
      m_pictureHeight(0, m_environment.executor.get()),
      m_cursor(CursorShape::DefaultArrow{0, 0}, m_environment.executor.get()),
      m_statsText(std::string(), m_environment.executor.get()),
      m_framesShown(0, m_environment.executor.get()),
      m_displayPending(display.has_value(), m_environment.executor.get()),
      m_quality(quality, m_environment.executor.get()),
      m_displayToRestore(display)
{}

// Only asks the threads to stop and never joins them. The connection and file engine are closed
// only while still connected, and the clipboard relay is told only if start() registered the
// session.
RemoteSession::~RemoteSession()
{
    for (const NamedThread& task : m_tasks) {
        task.requestStop();
    }
    m_ticker.cancel();
    if (m_state.get().connected) {
        m_files->close();
        m_connection->close();
        if (m_started && m_clipboard) {
            m_clipboard->unregisterPeer(this);
        }
    }
}

// Runs at most once and not at all after the session has ended. m_clipboardResumes is the value a
// predecessor passed on through successor().
void RemoteSession::start()
{
    if (m_started || !isConnected()) {
        return;
    }
    m_started = true;
    if (m_clipboard) {
        m_clipboard->registerPeer(shared_from_this(), m_clipboardResumes);
    }
    // The host hears the chosen quality before any other message this session sends.
    sendMessage(SetQuality{static_cast<std::uint8_t>(numberOf(m_quality.get()))});
    m_tasks.push_back(SessionKeepalive::startPinging(m_connection, m_environment.clock));
    // The owner is a private base, so its pointer is made here, sharing the
    // session's count: the loop holds the session itself weakly.
    const std::shared_ptr<ReceiveLoop::Owner> owner(shared_from_this(),
                                                    static_cast<ReceiveLoop::Owner*>(this));
    auto loop = std::make_shared<ReceiveLoop>(
        ReceiveLoop::Parts{m_environment.executor, m_environment.clock, m_environment.pool,
                           m_connection, m_counters, m_files, m_fileRequest},
        owner);
    m_tasks.push_back(
        NamedThread::start("Tollivane receive", NamedThread::Ending::detached,
                           [loop](std::stop_token stop) { loop->run(std::move(stop)); }));
    // m_startedAt is the reference for finish()'s cut-short window; m_lastTick is the reference
    // for the first statistics interval.
    m_lastTick = m_startedAt = m_environment.clock->now();
    scheduleTick();
}

void RemoteSession::scheduleTick()
{
    // Each tick schedules the next, and the chain ends once the session is gone or no longer
    // connected; stop() also cancels the pending one.
    m_ticker = m_environment.executor->postAfter(kTickInterval, [weak = weak_from_this()] {
        auto session = weak.lock();
        if (!session || !session->isConnected()) {
            return;
        }
        session->tick();
        session->scheduleTick();
    });
}

void RemoteSession::tick()
{
    const double now = m_environment.clock->now();
    // A display request that the host has not confirmed by m_displayAskedUntil is dropped, so the
    // pending mark does not stay forever.
    if (m_displayAsked && now >= m_displayAskedUntil) {
        m_displayAsked.reset();
        updateDisplayPending();
    }
    // The true time between ticks, not kTickInterval, goes to the statistics, so a late tick does
    // not inflate the rates.
    const double elapsed = now - m_lastTick;
    m_lastTick = now;
    const auto& screen = m_screen.get();
    m_statsText.set(SessionTexts::stats(m_counters->take(), elapsed, m_pictureWidth.get(),
                                        m_pictureHeight.get(),
                                        screen ? screen->method : std::string()));
}

// Ends a session that the receive side or the keepalive found over. When it broke off during the
// sign-in, the run counts on from the predecessor only if this session is younger than
// kCutShortWindow. For example, with m_cutShortBefore 1, a young session gives run 2, and if no
// frame was shown it gives up with keptBreakingOff and lost false, so no reconnect follows. A
// third one in a row gives up whatever was shown.
void RemoteSession::finish(std::string reason, bool lost, bool cutShort)
{
    if (!isConnected()) {
        return;
    }
    if (cutShort) {
        const bool young = m_environment.clock->now() - m_startedAt < kCutShortWindow;
        const int run = young ? m_cutShortBefore + 1 : 1;
        m_cutShortRun = run;
        if (run >= 3 || (run == 2 && m_framesShown.get() == 0)) {
            reason = Reconnect::keptBreakingOff(m_hostName);
            lost = false;
        }
    }
    // Set before stop(), because stop() hands the lost flag to the status line's settle().
    m_wasLost.set(lost);
    m_state.set(State::closed(std::move(reason)));
    stop();
}

// The user's own ending: the reason is empty, m_wasLost keeps its value, and unlike finish() the
// connection is closed here.
void RemoteSession::close()
{
    if (!isConnected()) {
        return;
    }
    m_state.set(State::closed(std::string()));
    stop();
    m_connection->close();
}

// Shared by finish() and close(). The relay's answer to unregisterPeer is kept so that successor()
// can pass it on as m_clipboardResumes.
void RemoteSession::stop()
{
    for (const NamedThread& task : m_tasks) {
        task.requestStop();
    }
    m_ticker.cancel();
    m_statsText.set(std::string());
    m_status->settle(m_wasLost.get());
    m_files->close();
    if (m_clipboard && m_started) {
        m_clipboardLeft = m_clipboard->unregisterPeer(this);
    }
}

// One deadline covers every task and the picture saver. For example, with 2 s, a task that takes
// 1.5 s leaves the next 0.5 s, and once time runs out the rest get 0 rather than a negative wait.
bool RemoteSession::waitForTasks(double seconds) const
{
    SystemClock clock;
    const double deadline = clock.now() + seconds;
    for (const NamedThread& task : m_tasks) {
        if (!task.wait(std::max(deadline - clock.now(), 0.0), clock)) {
            return false;
        }
    }
    return m_pictures->wait(std::max(deadline - clock.now(), 0.0));
}

// Continues the session on the display shown now, with the same clipboard relay, folder and
// environment. It carries the clipboard state, the cut-short count and view-only over, and the new
// status line takes over the old one's display.
std::shared_ptr<RemoteSession> RemoteSession::successor(ViewerSession session,
                                                        Quality quality) const
{
    auto next = create(std::move(session), quality, shownDisplay(), m_clipboard, m_receiveFolder,
                       m_environment);
    next->m_clipboardResumes = m_clipboardLeft;
    next->m_cutShortBefore = m_cutShortRun;
    next->m_viewOnly = m_viewOnly;
    next->m_status->takeOver(*m_status);
    return next;
}

// Takes a pending restore first, then an unconfirmed request, then the host's own selection.
std::optional<int> RemoteSession::shownDisplay() const
{
    if (m_displayToRestore) {
        return m_displayToRestore;
    }
    if (m_displayAsked) {
        return m_displayAsked;
    }
    if (const auto& screen = m_screen.get()) {
        return screen->selected;
    }
    return std::nullopt;
}

std::optional<IPEndpoint> RemoteSession::remote() const { return m_connection->remote(); }

void RemoteSession::updateDisplayPending()
{
    m_displayPending.set(m_displayToRestore.has_value() || m_displayAsked.has_value());
}

// A request is settled when the host now shows that display, or when it cannot exist. For example,
// 2 with two monitors, or -1 with a single one. A restore is tried exactly once, on the first
// screen info, and only when the display exists and is not already shown.
void RemoteSession::setScreen(const ScreenInfo& info)
{
    m_screen.set(info);
    const int count = static_cast<int>(info.monitors.size());
    if (m_displayAsked) {
        const int asked = *m_displayAsked;
        const bool cannotExist =
            (asked == -1 && count < 2) || asked < -1 || (asked >= 0 && asked >= count);
        if (asked == info.selected || cannotExist) {
            m_displayAsked.reset();
            updateDisplayPending();
        }
    }
    if (m_displayToRestore) {
        const int wanted = *m_displayToRestore;
        m_displayToRestore.reset();
        updateDisplayPending();
        const bool possible = (wanted == -1 && count >= 2) || (wanted >= 0 && wanted < count);
        if (possible && wanted != info.selected) {
            selectDisplay(wanted);
        }
    }
}

// Frames that arrive after the end are dropped. The lease keeps the surface held until the next
// frame replaces it, and m_framesShown feeds finish()'s cut-short rule.
void RemoteSession::show(PixelSurface::Hold lease, const std::vector<FrameSurface::Rect>& changed,
                         int width, int height, const std::set<std::uint8_t>& encodings)
{
    if (!isConnected()) {
        return;
    }
    m_pictureWidth.set(width);
    m_pictureHeight.set(height);
    m_currentSurface = std::move(lease);
    m_encodingsSeen.insert(encodings.begin(), encodings.end());
    m_framesShown.set(m_framesShown.get() + 1);
    if (m_onPicture) {
        m_onPicture(m_currentSurface.surface(), changed);
    }
}

// A copy too large to allocate gives nothing rather than throwing.
std::optional<Bytes> RemoteSession::picturePixels() const
{
    if (!hasPicture()) {
        return std::nullopt;
    }
    try {
        return m_currentSurface.surface()->copyPixels();
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

void RemoteSession::savePicture(std::chrono::system_clock::time_point at, std::string timeZone)
{
    m_pictures->save(PixelSurface::Hold(m_currentSurface.surface()), at, std::move(timeZone));
}

bool RemoteSession::savingPicture() const { return m_pictures->isSaving(); }

void RemoteSession::picturePNG(std::function<void(std::optional<Bytes>)> done)
{
    m_pictures->png(PixelSurface::Hold(m_currentSurface.surface()), std::move(done));
}

void RemoteSession::setCursor(CursorShape::Shape shape) { m_cursor.set(std::move(shape)); }

void RemoteSession::showNotice(const std::string& text) { m_status->showNotice(text); }

void RemoteSession::fileRequestRefused(const std::string& text) { m_status->requestRefused(text); }

void RemoteSession::applyClipboard(const std::string& text)
{
    if (isConnected() && m_clipboard) {
        m_clipboard->applyRemote(text, this);
    }
}

template <class M>
void RemoteSession::sendMessage(const M& message)
{
    // A pointer move queued behind another needs only the later one to go.
    m_connection->send(
        message, std::is_same_v<M, MouseMove> ? SendClass::latestOfARun : SendClass::ordinary);
}

// View-only drops the whole batch of key output, not just part of it.
void RemoteSession::send(const std::vector<KeyOutput>& output)
{
    if (m_viewOnly) {
        return;
    }
    for (const KeyOutput& item : output) {
        std::visit([this](const auto& record) { sendMessage(record); }, item);
    }
}

void RemoteSession::mouseMove(std::uint16_t nx, std::uint16_t ny)
{
    if (!m_viewOnly) {
        sendMessage(MouseMove{nx, ny});
    }
}

void RemoteSession::mouseButton(std::uint8_t button, bool down, std::uint16_t nx, std::uint16_t ny)
{
    if (!m_viewOnly) {
        sendMessage(MouseButton{button, down, nx, ny});
    }
}

void RemoteSession::wheel(std::int16_t delta, bool horizontal, std::uint16_t nx, std::uint16_t ny)
{
    if (!m_viewOnly) {
        sendMessage(MouseWheel{delta, horizontal, nx, ny});
    }
}

void RemoteSession::perform(const std::vector<PointerAction>& actions)
{
    if (m_viewOnly) {
        return;
    }
    for (const PointerAction& action : actions) {
        std::visit([this](const auto& record) { sendMessage(record); }, action.message);
    }
}

// Apart from all-monitors, the index must name a monitor in the last screen info, so with no
// screen info only all-monitors passes.
void RemoteSession::selectDisplay(int index)
{
    const auto& screen = m_screen.get();
    if (index != SelectMonitor::kAllMonitors) {
        if (!screen || index < 0 || index >= static_cast<int>(screen->monitors.size())) {
            return;
        }
    }
    // A request is recorded unless nothing is pending and the host already shows that display; the
    // message is sent either way.
    if (m_displayAsked || !screen || screen->selected != index) {
        m_displayAsked = index;
    }
    updateDisplayPending();
    // A display the user chose overrides the one to restore at start.
    m_displayToRestore.reset();
    updateDisplayPending();
    // From now on tick() waits until this time for the host to confirm.
    m_displayAskedUntil = m_environment.clock->now() + kDisplayWait;
    sendMessage(SelectMonitor{index});
}

// The value is updated even though the message goes out before it, so the observed quality matches
// what was asked for.
void RemoteSession::setQuality(Quality quality)
{
    sendMessage(SetQuality{static_cast<std::uint8_t>(numberOf(quality))});
    m_quality.set(quality);
}

void RemoteSession::refresh() { sendMessage(RequestKeyframe{}); }

void RemoteSession::lockRemote()
{
    if (!m_viewOnly) {
        sendMessage(LockScreen{});
    }
}

void RemoteSession::sendLockState(const LockState& state)
{
    if (!m_viewOnly) {
        sendMessage(state);
    }
}

void RemoteSession::sendText(const std::string& text)
{
    // The one place that keeps copied text from a view-only session's host,
    // whoever found the text: the relay's polling, checkClipboard(), or a
    // session that resumes.
    if (isConnected() && !m_viewOnly) {
        // allOrNothing: the text is sent whole or not at all.
        m_connection->send(codeOf(MessageType::clipboard), Bytes(text.begin(), text.end()),
                           SendClass::allOrNothing);
    }
}

void RemoteSession::checkClipboard()
{
    // Whatever it finds goes to every session; sendText() keeps it from this
    // host while view-only.
    if (m_clipboard) {
        m_clipboard->checkNow();
    }
}

void RemoteSession::requestFiles()
{
    // m_checkingFolder lets only one check run at a time; folderChecked() clears it.
    if (!isConnected() || m_viewOnly || m_checkingFolder) {
        return;
    }
    m_checkingFolder = true;
    // Making or reading the folder may wait on a slow disk or a network
    // mount, so the main thread only hears the answer.
    auto answer = [weak = weak_from_this(), executor = m_environment.executor](bool usable) {
        executor->post([weak, usable] {
            if (const auto session = weak.lock()) {
                session->folderChecked(usable);
            }
        });
    };
    // Earlier checks are over; their handles need not pile up.
    std::erase_if(m_tasks, [](const NamedThread& task) { return task.isFinished(); });
    // When no thread can be started, the answer is still posted, so folderChecked() runs and
    // clears m_checkingFolder as usual.
    try {
        m_tasks.push_back(
            NamedThread::start("Tollivane folder check", NamedThread::Ending::detached,
                               [folder = m_receiveFolder, answer](const std::stop_token&) {
                                   bool usable = false;
                                   try {
                                       usable = canUse(folder);
                                   } catch (const std::exception&) {
                                       // counts as a folder that cannot be used
                                   }
                                   answer(usable);
                               }));
    } catch (const TollivaneError&) {
        answer(false);
    }
}

// Returns false for an empty selection or an ended session without showing anything. A thread
// failure or a batch already running is shown on the status line before false is returned.
bool RemoteSession::sendFiles(const std::vector<std::filesystem::path>& selection)
{
    if (!isConnected() || selection.empty()) {
        return false;
    }
    bool started = false;
    try {
        started = m_files->send(selection);
    } catch (const TollivaneError& error) {
        // No thread for the batch: shown like a failed send.
        m_status->showMessage(error.description(), true, std::nullopt, false);
        return false;
    }
    if (!started) {
        m_status->showMessage(SessionStatusLine::kAlreadyRunning, true, std::nullopt, false);
        return false;
    }
    // The batch's reports reach the line through the main thread, so they
    // all come after this.
    m_status->show(
        TransferDisplay{SessionStatusLine::kPreparing, false, false, std::nullopt, std::nullopt},
        SessionStatusLine::Line::progress);
    return true;
}

void RemoteSession::cancelTransfer() { m_files->cancelOutgoing(); }

bool RemoteSession::isSendingFiles() const { return m_files->isSending(); }

// Prefers the folder the status line reports files as received in, and falls back to the
// configured one.
std::filesystem::path RemoteSession::downloadsFolder() const
{
    return m_status->receivedFolder().get().value_or(m_receiveFolder);
}

void RemoteSession::folderChecked(bool usable)
{
    // Cleared before the checks below, so a request can run again even if this answer is ignored.
    m_checkingFolder = false;
    if (!isConnected() || m_viewOnly) {
        return;
    }
    if (!usable) {
        m_status->showMessage(SessionStatusLine::kDownloadsRefused, true, std::nullopt, false);
        return;
    }
    // The window opens before the request goes out, so it is already open when the host answers.
    m_fileRequest->open();
    sendMessage(FileRequest{});
    m_status->showMessage(m_status->choosingFilesText(), false, std::nullopt, true);
}

// Creates the folder if it is missing, then opens it and reads one entry.
bool RemoteSession::canUse(const std::filesystem::path& folder)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        return false;
    }
    const std::unique_ptr<DIR, int (*)(DIR*)> directory(::opendir(folder.c_str()), ::closedir);
    if (!directory) {
        return false;
    }
    // readdir returns null both at the end of the stream and on an error, and only an error sets
    // errno; clearing errno first lets a readable folder with nothing to read still count as
    // usable.
    errno = 0;
    // NOLINTNEXTLINE(concurrency-mt-unsafe): the stream is this call's own.
    return ::readdir(directory.get()) != nullptr || errno == 0;
}

}  // namespace kit
