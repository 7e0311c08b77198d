/*
 * Reconnects a viewer whose connection was lost. run() loops over the delays that
 * ReconnectSchedule gives, sleeping on the session clock and calling an attempt function, and
 * turns each Attempt into either another try or a final Outcome. result() maps handshake
 * exceptions and silent prompts to Attempt kinds. start() runs run() on a detached thread and
 * posts the Outcome to the main thread, where the handler is taken out of Shared under its mutex.
 * cancel() competes with that delivery for the same handler, so at most one of them gets it, and
 * Delivery closes any session whose outcome is never taken.
 */
#include "kit/Viewer/Reconnect.hpp"

#include <mutex>
#include <utility>

#include "kit/Handshake/SignInTexts.hpp"
#include "kit/Handshake/ViewerHandshake.hpp"
#include "kit/Link/Connection.hpp"
#include "kit/Util/TollivaneError.hpp"
#include "kit/Viewer/ReconnectSchedule.hpp"
#include "kit/Wire/AuthCode.hpp"

namespace kit {
namespace {

// Closes the connection first, then drops the session. With no session or no connection, only the
// reset happens.
void closeSession(std::optional<ViewerSession>& session)
{
    if (session && session->connection) {
        session->connection->close();
    }
    session.reset();
}

// An outcome on its way to the main thread. Should it never be handed over
// (the run was cancelled meanwhile, or the executor drops its work), the
// session inside is closed rather than left running with its threads.
class Delivery
{
public:
    explicit Delivery(Reconnect::Outcome outcome) : m_outcome(std::move(outcome)) {}
    ~Delivery() { closeSession(m_outcome.session); }
    Delivery(const Delivery&) = delete;
    Delivery& operator=(const Delivery&) = delete;

    // Moves the outcome out; the posted task calls it at most once, after winning the handler.
    Reconnect::Outcome take() { return std::move(m_outcome); }

private:
    Reconnect::Outcome m_outcome;
};

}  // namespace

Reconnect::Attempt Reconnect::Attempt::connected(ViewerSession session)
{
    return Attempt{Kind::connected, std::move(session), {}};
}

Reconnect::Attempt Reconnect::Attempt::stopped(std::string text)
{
    return Attempt{Kind::stopped, std::nullopt, std::move(text)};
}

Reconnect::Attempt Reconnect::Attempt::failed() { return Attempt{Kind::failed, std::nullopt, {}}; }

Reconnect::Attempt Reconnect::Attempt::cutShort()
{
    return Attempt{Kind::cutShort, std::nullopt, {}};
}

Reconnect::Outcome Reconnect::Outcome::connected(ViewerSession session)
{
    return Outcome{Kind::connected, std::move(session), {}};
}

Reconnect::Outcome Reconnect::Outcome::failed(std::string text)
{
    return Outcome{Kind::failed, std::nullopt, std::move(text)};
}

Reconnect::Outcome Reconnect::Outcome::cancelled()
{
    return Outcome{Kind::cancelled, std::nullopt, {}};
}

Reconnect::Attempt Reconnect::attempt(const IPAddr& to, std::uint16_t port, SettingsStore& store,
                                      const std::string& hostId, const std::string& hostName,
                                      bool byApproval, const std::string& userName,
                                      std::stop_token stop)
{
    // Prompts the handshake raises are not shown to anyone. The first one asked decides the result
    // when the handshake then throws.
    SilentPrompts prompts(byApproval);
    try {
        return Attempt::connected(
            ViewerHandshake::connect(to, port, store, prompts, hostId, userName, std::move(stop)));
    } catch (...) {
        // Any exception at all is turned into an Attempt, so attempt() itself does not throw.
        return result(std::current_exception(), prompts.first(), hostName);
    }
}

Reconnect::Attempt Reconnect::result(const std::exception_ptr& error,
                                     std::optional<SilentPrompts::Asked> asked,
                                     const std::string& hostName)
{
    // A prompt outranks the exception. An identity change or a password request stops reconnecting
    // and tells the user to connect from the computer list.
    if (asked == SilentPrompts::Asked::identity) {
        return Attempt::stopped(identityChanged(hostName));
    }
    if (asked == SilentPrompts::Asked::password) {
        return Attempt::stopped(passwordNeeded(hostName));
    }
    try {
        // A null error falls through to a plain failure, which is retried.
        if (error) {
            std::rethrow_exception(error);
        }
    } catch (const TollivaneError& failure) {
        switch (failure.kind()) {
            case TollivaneError::Kind::connect: {
                const std::string& text = failure.detail();
                // A version mismatch or an invalid response stops reconnecting with that text.
                // Being cut off counts toward kMaxCutShort, and any other connect error is
                // retried.
                if (text == sign_in_texts::kOtherVersion ||
                    text == sign_in_texts::kInvalidResponse) {
                    return Attempt::stopped(text);
                }
                if (text == sign_in_texts::kCutOff) {
                    return Attempt::cutShort();
                }
                return Attempt::failed();
            }
            case TollivaneError::Kind::refused:
                // A wrong or missing password stops reconnecting; busy is retried; any other
                // refusal code stops with the host's own detail.
                switch (static_cast<AuthCode>(failure.code())) {
                    case AuthCode::wrongPassword:
                    case AuthCode::passwordRequired:
                        return Attempt::stopped(passwordNeeded(hostName));
                    case AuthCode::busy:
                        return Attempt::failed();
                    default:
                        return Attempt::stopped(failure.detail());
                }
            default:
                return Attempt::failed();
        }
    } catch (...) {
    }
    // Errors that are not TollivaneError, and refusal kinds not listed above, end up as failures
    // that are retried.
    return Attempt::failed();
}

Reconnect::Outcome Reconnect::run(const std::string& hostName,
                                  const std::shared_ptr<MonotonicClock>& clock,
                                  const AttemptFunction& attempt, const std::stop_token& stop)
{
    ReconnectSchedule schedule(clock);
    int cutShortInARow = 0;
    while (true) {
        const std::optional<double> delay = schedule.next();
        // Once the schedule has no more delays, the run ends as unreachable.
        if (!delay) {
            return Outcome::failed(unreachable(hostName));
        }
        clock->sleep(*delay, stop);
        // The sleep takes `stop`, so it is checked right after, before another attempt is started.
        if (stop.stop_requested()) {
            return Outcome::cancelled();
        }
        Attempt tried;
        try {
            tried = attempt(stop);
        } catch (...) {
            // An exception from the attempt function is mapped with no prompt information.
            tried = result(std::current_exception(), std::nullopt, hostName);
        }
        if (stop.stop_requested()) {
            // A session made after stop was asked is closed rather than returned, so a cancelled
            // run leaves no connection open.
            closeSession(tried.session);
            return Outcome::cancelled();
        }
        switch (tried.kind) {
            case Attempt::Kind::connected:
                // Connected without a session is treated like a failure: it is retried, and the
                // cut-short count starts over.
                if (tried.session) {
                    return Outcome::connected(std::move(*tried.session));
                }
                cutShortInARow = 0;
                break;
            case Attempt::Kind::stopped:
                return Outcome::failed(std::move(tried.text));
            case Attempt::Kind::failed:
                cutShortInARow = 0;
                break;
            case Attempt::Kind::cutShort:
                // Only cut-shorts in a row count. If kMaxCutShort were 3, the sequence cut, cut,
                // failed, cut leaves the count at 1, and only three in a row end the run.
                if (++cutShortInARow == kMaxCutShort) {
                    return Outcome::failed(keptBreakingOff(hostName));
                }
                break;
        }
    }
}

std::string Reconnect::unreachable(const std::string& hostName)
{
    return "The connection was lost, and " + hostName + " could not be reached again.";
}

std::string Reconnect::passwordNeeded(const std::string& hostName)
{
    return hostName + " asks for its password again. Connect to it from the computer list.";
}

std::string Reconnect::identityChanged(const std::string& hostName)
{
    return hostName + "'s identity has changed. Connect to it from the computer list.";
}

std::string Reconnect::keptBreakingOff(const std::string& hostName)
{
    return "The connection to " + hostName +
           " kept breaking off in the middle of a message. Connect to it from the computer list.";
}

bool Reconnect::cancelCounts(double shownAt, double now)
{
    // A cancel counts only once kCancelIgnoredFor seconds have passed since the prompt was shown.
    // Were it 1, a cancel at 5.5 on a prompt shown at 5.0 would be ignored.
    return now - shownAt >= kCancelIgnoredFor;
}

// What the handle and the run's thread share.
struct Reconnect::Shared
{
    std::mutex mutex;
    // Taken by the outcome's delivery on the main thread or dropped by
    // cancel(), whichever comes first.
    OnOutcome onOutcome;  // Guarded by mutex.
    // release() asked for the end of a stopped run too.
    bool reportCancelled = false;  // Guarded by mutex.
};

Reconnect Reconnect::start(std::string hostName, std::shared_ptr<MonotonicClock> clock,
                           AttemptFunction attempt, std::shared_ptr<MainExecutor> executor,
                           OnOutcome onOutcome)
{
    Reconnect handle;
    // The thread and the handle each hold Shared, so it lives until both are done with it.
    handle.m_shared = std::make_shared<Shared>();
    handle.m_shared->onOutcome = std::move(onOutcome);
    handle.m_task =
        NamedThread::start("Tollivane reconnect", NamedThread::Ending::detached,
                           [shared = handle.m_shared, hostName = std::move(hostName),
                            clock = std::move(clock), attempt = std::move(attempt),
                            executor = std::move(executor)](const std::stop_token& stop) {
                               Outcome outcome = run(hostName, clock, attempt, stop);
                               // A cancelled run is reported only when release() asked for it.
                               // cancel() leaves reportCancelled false, so nothing is posted.
                               if (outcome.kind == Outcome::Kind::cancelled) {
                                   std::lock_guard lock(shared->mutex);
                                   if (!shared->reportCancelled) {
                                       return;
                                   }
                               }
                               // If the posted task is dropped, or finds the handler already
                               // taken, destroying the last Delivery closes the session inside.
                               auto delivery = std::make_shared<Delivery>(std::move(outcome));
                               executor->post([shared, delivery] {
                                   OnOutcome handler;
                                   {
                                       std::lock_guard lock(shared->mutex);
                                       // The handler is taken under the mutex and called outside
                                       // it, so the handler may use the Reconnect without
                                       // deadlocking.
                                       handler = std::exchange(shared->onOutcome, nullptr);
                                   }
                                   if (handler) {
                                       handler(delivery->take());
                                   }
                               });
                           });
    return handle;
}

// Destruction stops the run and drops the handler, so a later outcome reaches no one and its
// session is closed.
Reconnect::~Reconnect() { cancel(); }

Reconnect& Reconnect::operator=(Reconnect&& other) noexcept
{
    if (this != &other) {
        // The current run is cancelled before this handle takes over the other's run.
        cancel();
        m_shared = std::move(other.m_shared);
        m_task = std::move(other.m_task);
    }
    return *this;
}

void Reconnect::cancel()
{
    m_task.requestStop();
    if (m_shared) {
        // `released` outlives the lock guard, so the handler is destroyed without the mutex held.
        OnOutcome released;
        {
            std::lock_guard lock(m_shared->mutex);
            released = std::exchange(m_shared->onOutcome, nullptr);
        }
    }
}

void Reconnect::release()
{
    if (m_shared) {
        std::lock_guard lock(m_shared->mutex);
        // The flag is set before the stop request, so the run reports even a cancellation. The
        // handler stays in Shared for that delivery while this handle forgets the run.
        m_shared->reportCancelled = true;
    }
    m_task.requestStop();
    m_shared.reset();
    // The thread is detached, so it keeps running after its handle is replaced with an empty one.
    m_task = NamedThread();
}

bool Reconnect::wait(double seconds) const
{
    // Waits in real time, not on the session's clock.
    SystemClock clock;
    return m_task.wait(seconds, clock);
}

}  // namespace kit
