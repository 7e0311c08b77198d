/*
 * Drives the reconnect after a session is lost. start() puts the window into its reconnecting
 * state and hands the runner two callbacks: one makes each attempt on the reconnect's thread, the
 * other receives the final outcome on the executor. Each attempt asks the main-thread computer
 * list for the host's address, falls back to the lost session's endpoint, then signs in. stop(),
 * cancelClicked() and ended() share m_running, so only the first of stop() and ended() acts, and a
 * later outcome only has its connection closed. Both paths call runOver() to tell the source the
 * run is over.
 */
#include "app/core/Viewer/ReconnectFlow.hpp"

#include <condition_variable>
#include <mutex>
#include <utility>

#include "kit/Net/Connection.hpp"
#include "kit/Store/DeviceId.hpp"

#include "app/core/Viewer/ViewerLog.hpp"

namespace app {

using kit::Reconnect;

ReconnectFlow::ReconnectFlow(Window& window, ReconnectSource source,
                             std::shared_ptr<kit::MainExecutor> executor,
                             std::shared_ptr<kit::MonotonicClock> clock, Runner runner)
    : m_window(window),
      m_source(std::move(source)),
      m_executor(std::move(executor)),
      m_clock(std::move(clock)),
      m_runner(std::move(runner))
{
    // With no runner given, the default starts Reconnect with the shared system clock and delivers
    // outcomes through this flow's executor.
    if (!m_runner) {
        m_runner = [executor = m_executor](const std::string& hostName,
                                           Reconnect::AttemptFunction attempt,
                                           Reconnect::OnOutcome onOutcome) {
            return Reconnect::start(hostName, kit::SystemClock::shared(), std::move(attempt),
                                    executor, std::move(onOutcome));
        };
    }
    if (!m_signIn) {
        // The default sign-in fails every attempt when the source has no store. Otherwise it signs
        // in with the lost host's id, name and approval flag under the local user name, honouring
        // the stop token.
        m_signIn = [store = m_source.store](const Lost& lost, const kit::IPAddr& address,
                                            std::uint16_t port, std::stop_token stop) {
            if (!store) {
                return Reconnect::Attempt::failed();
            }
            return Reconnect::attempt(address, port, *store, lost.hostId, lost.hostName,
                                      lost.byApproval, kit::DeviceId::userName(), std::move(stop));
        };
    }
}

ReconnectFlow::~ReconnectFlow() { stop(); }

void ReconnectFlow::start(Lost lost)
{
    // A second start() during a run is ignored, and the first run's lost host stays.
    if (m_running) {
        return;
    }
    m_lost = std::move(lost);
    m_window.endSheets();
    m_window.setReconnecting(true);
    // cancelClicked() measures from this moment whether a cancel counts.
    m_shownAt = m_clock->now();
    m_window.announce("The connection to " + m_lost.hostName + " was lost. Reconnecting\u2026");
    ViewerLog::lost(m_lost.hostName);
    m_running = true;
    // The run's handle belongs to this flow, which outlives every call of
    // the outcome callback: cancelling or dropping the handle stops them.
    try {
        // The attempt lambda captures a copy of m_lost, so the reconnect thread never reads the
        // member that the main thread may replace.
        m_run = m_runner(
            m_lost.hostName,
            [this, lost = m_lost](std::stop_token stop) { return attemptOnce(lost, stop); },
            [this](Reconnect::Outcome outcome) { ended(std::move(outcome)); });
    } catch (const std::exception& error) {
        // If the runner throws, no run exists but m_running is already true, so ended() reports
        // the failure as it would for a run that gave up.
        ended(Reconnect::Outcome::failed(error.what()));
    }
}

// Runs on the reconnect's thread. Touches only what does not change while a
// run goes on: m_lost is captured by value, m_signIn and m_source are set
// before the first run.
Reconnect::Attempt ReconnectFlow::attemptOnce(const Lost& lost, const std::stop_token& stop) const
{
    std::optional<ReconnectSource::Address> target = lookUp(lost.hostId, stop);
    // The lost session's own endpoint is used only when the computer list gives no address.
    if (!target && lost.remote) {
        target = ReconnectSource::Address{lost.remote->address, lost.remote->port};
    }
    if (!target) {
        ViewerLog::noAddress(lost.hostName);
        return Reconnect::Attempt::failed();
    }
    auto result = m_signIn(lost, target->address, target->port, stop);
    ViewerLog::attempt(lost.hostName, brief(result));
    return result;
}

// The computer list lives on the main thread; the attempt waits for its
// answer there, or for the run's end.
std::optional<ReconnectSource::Address> ReconnectFlow::lookUp(const std::string& hostId,
                                                              const std::stop_token& stop) const
{
    // With no peer lookup there is nothing to ask, so no task is posted.
    if (!m_source.peer) {
        return std::nullopt;
    }
    struct Answer
    {
        std::mutex mutex;
        std::condition_variable_any ready;
        bool done = false;
        std::optional<ReconnectSource::Address> address;
    };
    // The posted task shares ownership of the answer. It can then still write to it after a
    // stopped wait has returned and this frame is gone.
    const auto answer = std::make_shared<Answer>();
    m_executor->post([answer, peer = m_source.peer, hostId] {
        auto found = peer(hostId);
        const std::lock_guard lock(answer->mutex);
        answer->address = std::move(found);
        answer->done = true;
        answer->ready.notify_all();
    });
    std::unique_lock lock(answer->mutex);
    // The wait ends when the task sets done or when stop is requested. After a stop the address is
    // empty unless the task had already finished.
    answer->ready.wait(lock, stop, [&] { return answer->done; });
    return answer->address;
}

void ReconnectFlow::cancelClicked()
{
    if (!m_running) {
        return;
    }
    // A cancel that does not count is only logged, and the run goes on.
    if (!Reconnect::cancelCounts(m_shownAt, m_clock->now())) {
        ViewerLog::cancelIgnored(m_lost.hostName);
        return;
    }
    m_window.logClosed(kClosedByCancel);
    // The run stops before the window closes, which may release this flow.
    stop();
    m_window.close();
}

void ReconnectFlow::stop()
{
    if (!m_running) {
        return;
    }
    // After cancel() clears the run, any outcome that still arrives finds m_running false in
    // ended().
    m_run.cancel();
    m_running = false;
    ViewerLog::reconnectCancelled(m_lost.hostName);
    runOver();
}

void ReconnectFlow::ended(Reconnect::Outcome outcome)
{
    if (!m_running) {
        // A late outcome's session is closed, since nothing will adopt it.
        if (outcome.session && outcome.session->connection) {
            outcome.session->connection->close();
        }
        return;
    }
    // The run is marked over and runOver() is called before the window is touched, so adopt() and
    // disconnected() already see it finished.
    m_running = false;
    runOver();
    const std::string& host = m_lost.hostName;
    switch (outcome.kind) {
        case Reconnect::Outcome::Kind::connected:
            if (!outcome.session) {
                return;
            }
            // If the window finished during the run, the new connection is closed instead of
            // adopted.
            if (m_window.finished()) {
                ViewerLog::reconnectedTooLate(host);
                if (outcome.session->connection) {
                    outcome.session->connection->close();
                }
                return;
            }
            {
                ViewerLog::reconnected(host);
                // The name is copied because adopt() moves the session out.
                const std::string successorName = outcome.session->hostName;
                m_window.adopt(std::move(*outcome.session));
                m_window.setReconnecting(false);
                m_window.announce("Connected to " + successorName + " again.");
                return;
            }
        case Reconnect::Outcome::Kind::failed:
            ViewerLog::gaveUp(host, outcome.text);
            if (m_window.finished()) {
                return;
            }
            m_gaveUp = true;
            m_window.setReconnecting(false);
            m_window.announce(host + " could not be connected to again.");
            m_window.disconnected(outcome.text);
            return;
        case Reconnect::Outcome::Kind::cancelled:
            // A cancelled run is only logged; the window is left as it is.
            ViewerLog::reconnectCancelled(host);
            return;
    }
}

void ReconnectFlow::runOver()
{
    if (m_source.signedIn) {
        m_source.signedIn();
    }
}

std::string ReconnectFlow::brief(const Reconnect::Attempt& attempt)
{
    switch (attempt.kind) {
        case Reconnect::Attempt::Kind::connected:
            return "connected";
        case Reconnect::Attempt::Kind::stopped:
            // Only a stopped attempt carries its own text into the log line.
            return "stopped: " + attempt.text;
        case Reconnect::Attempt::Kind::failed:
            return "failed, trying again";
        case Reconnect::Attempt::Kind::cutShort:
            return "sign-in cut short";
    }
    // Reached only for a value outside the enum's listed kinds.
    return {};
}

}  // namespace app
