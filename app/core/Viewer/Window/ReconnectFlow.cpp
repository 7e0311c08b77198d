/*
 * Tries to bring a lost viewer session back in place of the lost one, and ends the window's
 * reconnecting state either way. start() builds one shared Run, announces the loss and hands two
 * closures to the runner. The attempt finds the host's address through the main thread's computer
 * list, or falls back to the last remote address, and signs in. The outcome goes to ended() while
 * the flow still holds the run, and to endedAfterClose() once it has let go. stop() and ended()
 * each let go of the run, so a run's outcome is acted on at most once.
 */
#include "app/core/Viewer/Window/ReconnectFlow.hpp"

#include <condition_variable>
#include <mutex>
#include <utility>

#include "kit/Link/Connection.hpp"
#include "kit/Store/DeviceId.hpp"

#include "app/core/Viewer/ViewerLog.hpp"
#include "app/core/Viewer/ViewerTexts.hpp"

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
    // The default runner starts Reconnect with the system clock and this flow's executor.
    if (!m_runner) {
        m_runner = [executor = m_executor](const std::string& hostName,
                                           Reconnect::AttemptFunction attempt,
                                           Reconnect::OnOutcome onOutcome) {
            return Reconnect::start(hostName, kit::SystemClock::shared(), std::move(attempt),
                                    executor, std::move(onOutcome));
        };
    }
    // The default sign-in fails every attempt when the source has no store. Otherwise it signs in
    // with the lost host's id, name and approval, and the device's user name.
    if (!m_signIn) {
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

// What one run's attempts and its end use. Set before the run starts and
// not changed after, but for `flow`: the main thread clears it once the flow
// lets go of the run, and the run's thread never reads it.
struct ReconnectFlow::Run
{
    Lost lost;
    ReconnectSource source;
    std::shared_ptr<kit::MainExecutor> executor;
    SignIn signIn;
    // Cleared by stop() and ended(). The outcome closure reads it to choose between ended() and
    // endedAfterClose().
    ReconnectFlow* flow = nullptr;
};

ReconnectFlow::~ReconnectFlow() { stop(); }

void ReconnectFlow::start(Lost lost)
{
    // One run at a time: a loss reported during a run is ignored.
    if (m_run) {
        return;
    }
    m_run = std::make_shared<Run>(Run{std::move(lost), m_source, m_executor, m_signIn, this});
    const std::string& host = m_run->lost.hostName;
    m_window.endDialogs();
    m_window.setReconnecting(true);
    // The time the reconnecting message showed; cancelClicked() measures from it.
    m_shownAt = m_clock->now();
    m_window.announce(viewerTexts::lostReconnecting(host));
    ViewerLog::lost(host);
    try {
        m_handle = m_runner(
            host,
            [run = std::shared_ptr<const Run>(m_run)](std::stop_token stop) {
                return attemptOnce(*run, stop);
            },
            [run = m_run](Reconnect::Outcome outcome) {
                if (run->flow != nullptr) {
                    run->flow->ended(std::move(outcome));
                } else {
                    endedAfterClose(*run, std::move(outcome));
                }
            });
    } catch (const std::exception& error) {
        // A runner that throws ends the run at once as failed, with the error's text, and the flow
        // gives up.
        ended(Reconnect::Outcome::failed(error.what()));
    }
}

// Runs on the reconnect's thread.
Reconnect::Attempt ReconnectFlow::attemptOnce(const Run& run, const std::stop_token& stop)
{
    std::optional<ReconnectSource::Address> target = lookUp(run, stop);
    // No answer from the computer list, or a peer that does not know the host, falls back to the
    // lost session's remote address.
    if (!target && run.lost.remote) {
        target = ReconnectSource::Address{run.lost.remote->address, run.lost.remote->port};
    }
    if (!target) {
        ViewerLog::noAddress(run.lost.hostName);
        return Reconnect::Attempt::failed();
    }
    auto result = run.signIn(run.lost, target->address, target->port, stop);
    ViewerLog::attempt(run.lost.hostName, brief(result));
    return result;
}

// The computer list lives on the main thread; the attempt waits for its
// answer there, or for the run's end.
std::optional<ReconnectSource::Address> ReconnectFlow::lookUp(const Run& run,
                                                              const std::stop_token& stop)
{
    if (!run.source.peer) {
        return std::nullopt;
    }
    struct Answer
    {
        std::mutex mutex;
        std::condition_variable_any ready;
        bool done = false;
        std::optional<ReconnectSource::Address> address;
    };
    const auto answer = std::make_shared<Answer>();
    // The answer is shared, so the posted task can still write to it after a stopped attempt has
    // returned.
    run.executor->post([answer, peer = run.source.peer, hostId = run.lost.hostId] {
        auto found = peer(hostId);
        const std::lock_guard lock(answer->mutex);
        answer->address = std::move(found);
        answer->done = true;
        answer->ready.notify_all();
    });
    std::unique_lock lock(answer->mutex);
    // A stop request ends the wait early. The address then stays empty, and the attempt falls back
    // as above.
    answer->ready.wait(lock, stop, [&] { return answer->done; });
    return answer->address;
}

void ReconnectFlow::cancelClicked()
{
    if (!m_run) {
        return;
    }
    // Reconnect::cancelCounts judges, from the time shown and now, whether a click counts; a click
    // too early is only logged.
    if (!Reconnect::cancelCounts(m_shownAt, m_clock->now())) {
        ViewerLog::cancelIgnored(m_run->lost.hostName);
        return;
    }
    m_window.logClosed(kClosedByCancel);
    // The run stops before the window closes, which may release this flow.
    stop();
    m_window.close();
}

void ReconnectFlow::stop()
{
    if (!m_run) {
        return;
    }
    m_run->flow = nullptr;
    m_run.reset();
    m_handle.release();
}

void ReconnectFlow::ended(Reconnect::Outcome outcome)
{
    // Taking the run makes an outcome that arrives again, or after stop(), find none and do
    // nothing.
    const auto run = std::exchange(m_run, nullptr);
    if (!run) {
        return;
    }
    run->flow = nullptr;
    m_handle = Reconnect();
    // A window that finished before the outcome came is treated as closed: the outcome is only
    // logged, and a late session is shut.
    if (m_window.finished()) {
        endedAfterClose(*run, std::move(outcome));
        return;
    }
    // Called at each run's end, on this path and in endedAfterClose() alike.
    if (run->source.signedIn) {
        run->source.signedIn();
    }
    const std::string& host = run->lost.hostName;
    switch (outcome.kind) {
        case Reconnect::Outcome::Kind::connected: {
            if (!outcome.session) {
                return;
            }
            const std::string successorName = outcome.session->hostName;
            // Logged once the successor runs: one that cannot start is a
            // reconnect that gave up.
            if (auto failure = m_window.adopt(std::move(*outcome.session))) {
                giveUp(host, *failure);
                return;
            }
            ViewerLog::reconnected(host);
            m_window.setReconnecting(false);
            m_window.announce(viewerTexts::connectedAgain(successorName));
            return;
        }
        case Reconnect::Outcome::Kind::failed:
            giveUp(host, outcome.text);
            return;
        case Reconnect::Outcome::Kind::cancelled:
            ViewerLog::reconnectCancelled(host);
            return;
    }
}

void ReconnectFlow::giveUp(const std::string& host, const std::string& text)
{
    ViewerLog::gaveUp(host, text);
    m_gaveUp = true;
    m_window.setReconnecting(false);
    m_window.announce(viewerTexts::notConnectedAgain(host));
    m_window.disconnected(text);
}

void ReconnectFlow::endedAfterClose(const Run& run, Reconnect::Outcome outcome)
{
    if (run.source.signedIn) {
        run.source.signedIn();
    }
    const std::string& host = run.lost.hostName;
    switch (outcome.kind) {
        case Reconnect::Outcome::Kind::connected:
            ViewerLog::reconnectedTooLate(host);
            // A session that arrives after the window closed is never used; its connection is
            // closed.
            if (outcome.session && outcome.session->connection) {
                outcome.session->connection->close();
            }
            return;
        case Reconnect::Outcome::Kind::failed:
            ViewerLog::gaveUp(host, outcome.text);
            return;
        case Reconnect::Outcome::Kind::cancelled:
            ViewerLog::reconnectCancelled(host);
            return;
    }
}

std::string ReconnectFlow::brief(const Reconnect::Attempt& attempt)
{
    switch (attempt.kind) {
        case Reconnect::Attempt::Kind::connected:
            return "connected";
        case Reconnect::Attempt::Kind::stopped:
            return "stopped: " + attempt.text;
        case Reconnect::Attempt::Kind::failed:
            return "failed, trying again";
        case Reconnect::Attempt::Kind::cutShort:
            return "sign-in cut short";
    }
    // Reached only for a kind outside the listed ones.
    return {};
}

}  // namespace app
