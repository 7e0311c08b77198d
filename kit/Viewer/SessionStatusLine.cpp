/*
 * Keeps the transfer line and the notice of one remote session, on the main thread. Transfer
 * reports from showStatus become progress or result lines. showMessage puts a message over a
 * running transfer for kMessageHold seconds, keeping the covered progress in m_covered and its
 * fraction on the message's bar, and endHold puts that progress back. m_line records what the
 * transfer line shows, and show() changes it together with the observable. Timers hold the object
 * weakly; settle() ends the line when the session ends, and takeOver() carries it into a
 * successor.
 */
#include "kit/Viewer/SessionStatusLine.hpp"

#include <limits>
#include <utility>
#include <variant>

#include "kit/Util/Decimal.hpp"

namespace kit {

namespace {

// "1 file", "0 files", "12 files".
std::string files(int count)
{
    // Singular only for exactly one; zero and every other count take the plural.
    if (count == 1) {
        return "1 file";
    }
    return decimalText(count) + " files";
}

TransferDisplay plain(std::string text, bool error,
                      std::optional<std::filesystem::path> folder = std::nullopt)
{
    // The line is a link exactly when a folder to open comes with it, as with the received line.
    const bool link = folder.has_value();
    return TransferDisplay{std::move(text), error, link, std::move(folder), std::nullopt};
}

}  // namespace

std::shared_ptr<SessionStatusLine> SessionStatusLine::create(std::shared_ptr<MainExecutor> executor,
                                                             std::shared_ptr<MonotonicClock> clock,
                                                             std::string hostName,
                                                             std::function<bool()> isConnected,
                                                             std::function<bool()> isSending)
{
    return std::make_shared<SessionStatusLine>(PassKey{}, std::move(executor), std::move(clock),
                                               std::move(hostName), std::move(isConnected),
                                               std::move(isSending));
}

// m_heldUntil starts at minus infinity, so no message counts as held and the first progress report
// takes the line.
SessionStatusLine::SessionStatusLine(PassKey, std::shared_ptr<MainExecutor> executor,
                                     std::shared_ptr<MonotonicClock> clock, std::string hostName,
                                     std::function<bool()> isConnected,
                                     std::function<bool()> isSending)
    : m_executor(std::move(executor)),
      m_clock(std::move(clock)),
      m_hostName(std::move(hostName)),
      m_isConnected(std::move(isConnected)),
      m_isSending(std::move(isSending)),
      m_transfer(std::nullopt, m_executor.get()),
      m_notice(std::nullopt, m_executor.get()),
      m_receivedFolder(std::nullopt, m_executor.get()),
      m_meter(m_clock),
      m_heldUntil(-std::numeric_limits<double>::infinity())
{}

SessionStatusLine::~SessionStatusLine()
{
    m_holdTimer.cancel();
    m_noticeTimer.cancel();
}

void SessionStatusLine::show(const TransferDisplay& display, Line kind)
{
    // Any line but a message ends a hold: the covered progress is dropped and the timer cancelled,
    // so endHold cannot bring back a line this one replaced.
    if (kind != Line::message) {
        m_covered.reset();
        m_holdTimer.cancel();
        m_messageGoing = false;
    }
    m_line = kind;
    m_transfer.set(display);
}

void SessionStatusLine::showMessage(const std::string& text, bool error,
                                    const std::optional<std::filesystem::path>& folder, bool going)
{
    m_holdTimer.cancel();
    m_messageGoing = going;
    std::optional<TransferDisplay> under;
    // What the message covers: the progress shown now, or, when a message already covers progress,
    // the line under it, so a second message keeps the first one's progress.
    if (m_line == Line::progress) {
        under = m_transfer.get();
    } else if (m_line == Line::message) {
        under = m_covered;
    }
    TransferDisplay message = plain(text, error, folder);
    if (!m_isSending() && !m_receiving) {
        // Nothing would bring progress back, so the message stays until
        // something else is shown.
        m_covered.reset();
        m_heldUntil = -std::numeric_limits<double>::infinity();
        show(message, Line::message);
        return;
    }
    // The message keeps the covered transfer's bar, which showProgress moves on during the hold.
    if (under) {
        message.progress = under->progress;
    }
    m_covered = std::move(under);
    m_heldUntil = m_clock->now() + kMessageHold;
    show(message, Line::message);
    m_holdTimer = m_executor->postAfter(kMessageHold, [weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->endHold();
        }
    });
}

void SessionStatusLine::endHold()
{
    // Nothing to restore after the session ended, after another line replaced the message, or when
    // the message covered nothing.
    if (!m_isConnected() || m_line != Line::message || !m_covered) {
        return;
    }
    // show() drops the covered line before it puts it up, so take it first.
    const TransferDisplay progress = std::move(*m_covered);
    show(progress, Line::progress);
}

void SessionStatusLine::showStatus(const TransferStatus& status)
{
    if (!m_isConnected()) {
        return;
    }
    // Sent, Received and Failed close the meter's transfer in their direction and put up a result,
    // which through show() drops any held progress.
    if (const auto* report = std::get_if<TransferStatus::Progress>(&status.value)) {
        showProgress(*report);
    } else if (const auto* sent = std::get_if<TransferStatus::Sent>(&status.value)) {
        m_meter.ended(true);
        showResult("Sent " + files(sent->count) + " to " + m_hostName, false, std::nullopt);
    } else if (const auto* received = std::get_if<TransferStatus::Received>(&status.value)) {
        m_meter.ended(false);
        m_receiving = false;
        m_receivedFolder.set(received->folder);
        showResult("Received " + files(received->count) + " \u00B7 open folder", false,
                   received->folder);
    } else if (const auto* failed = std::get_if<TransferStatus::Failed>(&status.value)) {
        m_meter.ended(failed->outgoing);
        // Only an incoming failure ends the receive; a failed send leaves a running receive
        // counted, so later messages still hold over it.
        if (!failed->outgoing) {
            m_receiving = false;
        }
        showResult(failed->message.empty() ? kTransferFailed : failed->message, true, std::nullopt);
    }
}

void SessionStatusLine::showProgress(const TransferStatus::Progress& report)
{
    const TransferMeter::View view = m_meter.progress(report.outgoing, report.name, report.index,
                                                      report.count, report.done, report.total);
    if (!report.outgoing) {
        m_receiving = true;
    }
    TransferDisplay fresh{view.text,     false,          false,        std::nullopt,
                          view.fraction, view.nameStart, view.nameSize};
    const auto& shown = m_transfer.get();
    // While a message is held, the new progress replaces the covered line and only moves the
    // message's bar; after the hold, or for a message held forever (m_heldUntil at minus
    // infinity), progress takes the line.
    if (shown && m_line == Line::message && m_heldUntil > m_clock->now()) {
        TransferDisplay held = *shown;
        held.progress = view.fraction;
        m_covered = std::move(fresh);
        show(held, Line::message);
        return;
    }
    show(fresh, Line::progress);
}

void SessionStatusLine::showResult(std::string text, bool error,
                                   std::optional<std::filesystem::path> folder)
{
    show(plain(std::move(text), error, std::move(folder)), Line::result);
}

void SessionStatusLine::showNotice(const std::string& text)
{
    // A notice posted by the receive loop may arrive after the session
    // ended; it would stand on a closed window.
    if (!m_isConnected()) {
        return;
    }
    // A new notice restarts the timer, so it stays kNoticeLife seconds from the latest one.
    m_notice.set(text);
    m_noticeTimer.cancel();
    m_noticeTimer = m_executor->postAfter(kNoticeLife, [weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->m_notice.set(std::nullopt);
        }
    });
}

void SessionStatusLine::requestRefused(const std::string& reason)
{
    if (!m_isConnected()) {
        return;
    }
    // Not going: on a lost connection this message alone does not become the lost-transfer line.
    showMessage(reason.empty() ? std::string(kNothingSent) : reason, true, std::nullopt, false);
}

void SessionStatusLine::settle(bool lost)
{
    m_noticeTimer.cancel();
    m_holdTimer.cancel();
    m_notice.set(std::nullopt);

    const auto& shown = m_transfer.get();
    const bool hasProgress = shown && shown->progress;
    // Read before m_covered is reset: a message counts as over a transfer when it covers progress
    // or shows a bar.
    const bool underWay = m_covered || hasProgress;
    m_covered.reset();
    switch (m_line) {
        case Line::progress:
            if (lost) {
                m_transfer.set(plain(kTransferLost, true));
                m_line = Line::result;
            } else {
                m_transfer.set(std::nullopt);
                m_line = Line::none;
            }
            break;
        case Line::message:
            // A lost connection turns a message over a transfer, or one shown with going set, into
            // kTransferLost; otherwise the text stays and only its bar goes, since nothing will
            // move it.
            if (lost && (underWay || m_messageGoing)) {
                m_transfer.set(plain(kTransferLost, true));
                m_line = Line::result;
            } else if (hasProgress) {
                TransferDisplay still = *shown;
                still.progress.reset();
                m_transfer.set(std::move(still));
            }
            break;
        case Line::none:
        case Line::result:
            break;
    }
    m_messageGoing = false;
}

void SessionStatusLine::takeOver(const SessionStatusLine& predecessor)
{
    // Anything but a message becomes a result in the successor, so a new message there neither
    // covers nor holds it.
    m_receivedFolder.set(predecessor.m_receivedFolder.get());
    if (const auto& shown = predecessor.m_transfer.get()) {
        m_transfer.set(*shown);
        m_line = predecessor.m_line == Line::message ? Line::message : Line::result;
    }
}

std::string SessionStatusLine::choosingFilesText() const
{
    return "Choose the files in the dialog on " + m_hostName + "\u2026";
}

}  // namespace kit
