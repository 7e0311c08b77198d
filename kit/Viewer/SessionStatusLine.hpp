#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kit/Transfer/TransferStatus.hpp"
#include "kit/Util/MainExecutor.hpp"
#include "kit/Util/MonotonicClock.hpp"
#include "kit/Util/Observable.hpp"
#include "kit/Viewer/TransferDisplay.hpp"
#include "kit/Viewer/TransferMeter.hpp"

namespace kit {

// The status line of one remote session: the host's notice, which clears
// itself 10 s after it arrived, and the file-transfer line, which shows the
// progress of a running transfer, a message, or the outcome of the last
// transfer. A message shown while a transfer runs covers the progress for
// 3 s; reports that arrive meanwhile only move the message's progress bar,
// and the latest progress comes back when the hold ends.
//
// Owned by its RemoteSession through shared_ptr; the hold and notice timers
// hold it weakly. Every member is called on the main thread of `executor`,
// and the observables change only there, telling observers only of real
// changes. The two callables are asked on the main thread whenever a report
// or a timer needs to know: whether the session is still connected, and
// whether the file-transfer engine has a send running.
class SessionStatusLine final : public std::enable_shared_from_this<SessionStatusLine>
{
public:
    // What the transfer line shows now.
    enum class Line
    {
        none,
        progress,
        message,
        result,
    };

    // How long a message covers a running transfer, and how long a notice
    // stays.
    static constexpr double kMessageHold = 3.0;
    static constexpr double kNoticeLife = 10.0;

    // Texts of the transfer line.
    static constexpr const char* kPreparing = "Preparing\u2026";
    static constexpr const char* kAlreadyRunning = "A transfer is already running.";
    static constexpr const char* kDownloadsRefused =
        "Tollivane may not save files in your Downloads folder. Check that the folder exists "
        "and that you may write to it.";
    static constexpr const char* kNothingSent = "The other computer did not send any files.";
    static constexpr const char* kPictureSaved = "Saved a picture of the screen \u00B7 open folder";
    static constexpr const char* kPictureNotSaved = "The picture could not be saved: ";
    static constexpr const char* kTransferFailed = "The transfer failed.";
    static constexpr const char* kTransferLost = "The transfer stopped: the connection was lost.";

    static std::shared_ptr<SessionStatusLine> create(std::shared_ptr<MainExecutor> executor,
                                                     std::shared_ptr<MonotonicClock> clock,
                                                     std::string hostName,
                                                     std::function<bool()> isConnected,
                                                     std::function<bool()> isSending);
    ~SessionStatusLine();
    SessionStatusLine(const SessionStatusLine&) = delete;
    SessionStatusLine& operator=(const SessionStatusLine&) = delete;

    Observable<std::optional<TransferDisplay>>& transfer() { return m_transfer; }
    Observable<std::optional<std::string>>& notice() { return m_notice; }
    // Where the last received batch was put.
    Observable<std::optional<std::filesystem::path>>& receivedFolder() { return m_receivedFolder; }
    Line line() const { return m_line; }

    // Puts `display` on the line as `kind`. Anything but a message ends a
    // running hold.
    void show(const TransferDisplay& display, Line kind);
    // A message; `folder` makes it a link that opens that folder. `going`
    // marks a message that announces a transfer about to come, which a lost
    // connection turns into the lost-transfer error.
    void showMessage(const std::string& text, bool error,
                     const std::optional<std::filesystem::path>& folder, bool going);
    // One report of the file-transfer engine; ignored once the session is
    // no longer connected.
    void showStatus(const TransferStatus& status);
    // Ignored once the session is no longer connected.
    void showNotice(const std::string& text);
    // The host refused a file request; `reason` may be empty.
    void requestRefused(const std::string& reason);

    // The session ended: the notice goes, the timers stop, and the transfer
    // line is settled. With `lost`, a transfer under way (or announced)
    // becomes the lost-transfer error; otherwise progress is removed and a
    // message loses its progress bar.
    void settle(bool lost);
    // For a successor session, before it starts: continues the transfer line
    // and the received folder of the settled `predecessor`.
    void takeOver(const SessionStatusLine& predecessor);

    // The choosing-files message of a file request.
    std::string choosingFilesText() const;

private:
    struct PassKey
    {
    };

public:
    SessionStatusLine(PassKey, std::shared_ptr<MainExecutor> executor,
                      std::shared_ptr<MonotonicClock> clock, std::string hostName,
                      std::function<bool()> isConnected, std::function<bool()> isSending);

private:
    void showProgress(const TransferStatus::Progress& report);
    void showResult(std::string text, bool error, std::optional<std::filesystem::path> folder);
    void endHold();
    void clearNotice();

    const std::shared_ptr<MainExecutor> m_executor;
    const std::shared_ptr<MonotonicClock> m_clock;
    const std::string m_hostName;
    const std::function<bool()> m_isConnected;
    const std::function<bool()> m_isSending;

    Observable<std::optional<TransferDisplay>> m_transfer;
    Observable<std::optional<std::string>> m_notice;
    Observable<std::optional<std::filesystem::path>> m_receivedFolder;

    TransferMeter m_meter;
    Line m_line = Line::none;
    // The progress hidden behind a held message, shown again when it ends.
    std::optional<TransferDisplay> m_covered;
    double m_heldUntil;
    bool m_messageGoing = false;
    // An incoming transfer is reporting progress.
    bool m_receiving = false;
    TimerHandle m_holdTimer;
    TimerHandle m_noticeTimer;
};

}  // namespace kit
