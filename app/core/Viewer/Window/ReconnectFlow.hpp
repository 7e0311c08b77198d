#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "kit/Net/IPAddr.hpp"
#include "kit/Util/MainExecutor.hpp"
#include "kit/Util/MonotonicClock.hpp"
#include "kit/Viewer/Reconnect.hpp"

#include "app/core/Main/MainModel.hpp"

namespace app {

// What a viewer window does when its session's link broke: it shows the
// reconnecting panel with input off, signs in again in the background
// (kit::Reconnect) and, on success, continues in the same window with a
// successor session; a run that gives up ends in the disconnected message,
// Cancel on the panel closes the window. The flow writes the reconnect's
// lines of the viewer log, also for a run that ends after its window closed
// (the run's end then still closes a session that got in).
//
// The flow drives its window through Window (the window controller). Main
// thread only, except the attempts, which run on the reconnect's thread and
// reach the main thread only to look up the computer's current address.
// What the attempts and the run's end use is kept apart from the flow, so
// they may outlive it.
class ReconnectFlow
{
public:
    // The window as the flow drives it.
    class Window
    {
    public:
        virtual ~Window() = default;
        // The window is tearing down or closed.
        virtual bool finished() const = 0;
        virtual void endDialogs() = 0;
        // Shows or hides the reconnecting panel; input is off while it shows.
        virtual void setReconnecting(bool on) = 0;
        // An accessibility announcement.
        virtual void announce(const std::string& text) = 0;
        // Continues the lost session over `session` (a successor asking for
        // the quality the lost one asked for last), shows and starts it; the
        // flow then hides the panel and announces it. Gives the reason the
        // successor could not start, or nothing.
        virtual std::optional<std::string> adopt(kit::ViewerSession session) = 0;
        // The session ended with `reason`: the disconnected message.
        virtual void disconnected(const std::string& reason) = 0;
        // The viewer log's line that `who` closed the window.
        virtual void logClosed(std::string_view who) = 0;
        // Closes the window; its tear-down stops the flow.
        virtual void close() = 0;
    };

    // The lost session, as the attempts need it.
    struct Lost
    {
        std::string hostName;
        std::string hostId;
        bool byApproval = false;
        // Where the lost session was connected, if known.
        std::optional<kit::IPEndpoint> remote;
    };

    // One silent sign-in to the lost session's computer at an address
    // (Reconnect::attempt); on the reconnect's thread.
    using SignIn = std::function<kit::Reconnect::Attempt(
        const Lost& lost, const kit::IPAddr& address, std::uint16_t port, std::stop_token stop)>;
    // Starts the run (Reconnect::start with the system clock).
    using Runner = std::function<kit::Reconnect(const std::string& hostName,
                                                kit::Reconnect::AttemptFunction attempt,
                                                kit::Reconnect::OnOutcome onOutcome)>;

    static constexpr std::string_view kClosedByCancel = "Cancel on the Reconnecting panel";

    // `clock` times the Cancel debounce. `runner` replaces the real run in
    // tests; an empty one uses Reconnect::start.
    ReconnectFlow(Window& window, ReconnectSource source,
                  std::shared_ptr<kit::MainExecutor> executor,
                  std::shared_ptr<kit::MonotonicClock> clock, Runner runner = {});
    // Stops a run still going, as stop() does.
    ~ReconnectFlow();
    ReconnectFlow(const ReconnectFlow&) = delete;
    ReconnectFlow& operator=(const ReconnectFlow&) = delete;

    // Replaces the sign-in of each attempt, for tests; takes effect with the
    // next start().
    void setSignIn(SignIn signIn) { m_signIn = std::move(signIn); }

    bool running() const { return m_run != nullptr; }
    // A run failed: from then on the window's session is not retried.
    bool gaveUp() const { return m_gaveUp; }

    // The session's link broke: panel, announcement, log, and the run.
    void start(Lost lost);
    // Cancel on the panel: ignored within Reconnect::kCancelIgnoredFor of
    // the panel's appearance, else closes the window.
    void cancelClicked();
    // The run's outcome while the window is open (on the main thread).
    void ended(kit::Reconnect::Outcome outcome);
    // The window closes: the run stops, and its end is logged (cancelled,
    // or reconnected after the window closed) when it comes.
    void stop();

    // The short text of one attempt's result, for the log.
    static std::string brief(const kit::Reconnect::Attempt& attempt);

private:
    struct Run;

    static kit::Reconnect::Attempt attemptOnce(const Run& run, const std::stop_token& stop);
    static std::optional<ReconnectSource::Address> lookUp(const Run& run,
                                                          const std::stop_token& stop);
    // The end of a run whose window has closed: logged, and a session that
    // got in is closed.
    static void endedAfterClose(const Run& run, kit::Reconnect::Outcome outcome);
    // The reconnect gave up (a run that failed, or a successor that could
    // not start): logged, and the window shows it is disconnected.
    void giveUp(const std::string& host, const std::string& text);

    Window& m_window;
    const ReconnectSource m_source;
    const std::shared_ptr<kit::MainExecutor> m_executor;
    const std::shared_ptr<kit::MonotonicClock> m_clock;
    Runner m_runner;
    SignIn m_signIn;
    // The running run's; null when none runs.
    std::shared_ptr<Run> m_run;
    kit::Reconnect m_handle;
    bool m_gaveUp = false;
    double m_shownAt = 0;
};

}  // namespace app
