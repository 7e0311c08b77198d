#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "kit/Handshake/ViewerSession.hpp"
#include "kit/Net/IPAddr.hpp"
#include "kit/Util/MainExecutor.hpp"
#include "kit/Util/MonotonicClock.hpp"
#include "kit/Util/NamedThread.hpp"
#include "kit/Viewer/SilentPrompts.hpp"

namespace kit {

class SettingsStore;

// The automatic reconnect of a viewer whose session was lost
// (RemoteSession::wasLost()): it signs in to the same computer again without
// asking the user anything, 1 s after the loss and then 3 s after each
// unsuccessful attempt for up to 600 s (ReconnectSchedule), until an attempt
// gets in, meets a question only the user can answer, or the run is
// cancelled.
//
// The pieces, usable on their own: attempt() is one silent sign-in,
// result() the verdict on a failed one, run() the loop. A Reconnect object
// is one run on a thread of its own whose outcome arrives on the main thread;
// it is what the viewer window uses:
//
//   // Main thread, when the session reports it was lost.
//   m_reconnect = Reconnect::start(
//       lost->hostName(), clock,
//       [store, userName, hostId = lost->hostId(), hostName = lost->hostName(),
//        byApproval = lost->byApproval()](std::stop_token stop) {
//           // The run's thread: find the computer's current address.
//           const auto target = locate(hostId);
//           if (!target) {
//               return Reconnect::Attempt::failed();
//           }
//           return Reconnect::attempt(target->address, target->port, *store, hostId, hostName,
//                                     byApproval, userName, stop);
//       },
//       executor,
//       [weakWindow](Reconnect::Outcome outcome) {
//           // Main thread. connected: continue the lost session in the same
//           // window with lost->successor(std::move(*outcome.session),
//           // quality), adopt it and start() it. failed: show outcome.text.
//       });
//   // Cancel on the reconnecting panel (once cancelCounts() says it counts),
//   // or closing the window:
//   m_reconnect.cancel();  // or destroy the handle
//
// Outcomes and the texts of `failed` (h is the host's display name):
// - the 600 s ran out: unreachable(h);
// - the host wants a password (the sign-in asked for one, or the host refused
//   with wrong password or password required), or the host is one whose
//   identity was never confirmed: passwordNeeded(h);
// - the host proved another identity than the one pinned: identityChanged(h);
// - three attempts in a row cut off in the middle of the sign-in:
//   keptBreakingOff(h);
// - the sign-in's sign_in_texts::kOtherVersion or kInvalidResponse;
// - the host refused for another reason than a password or being busy: the
//   host's own message.
// A busy host, one that does not answer, time-outs and broken connections are
// tried again. A session that gets in after the run was cancelled, or once its
// owner has let go of the run, is closed at once: it never reaches anyone.
class Reconnect
{
public:
    // The result of one attempt.
    struct Attempt
    {
        enum class Kind
        {
            connected,  // `session` got in
            stopped,    // give up and show `text`
            failed,     // try again later
            cutShort,   // broke off during the sign-in: try again, but count it
        };

        Kind kind = Kind::failed;
        std::optional<ViewerSession> session;
        std::string text;

        static Attempt connected(ViewerSession session);
        static Attempt stopped(std::string text);
        static Attempt failed();
        static Attempt cutShort();
    };

    // The result of a whole run.
    struct Outcome
    {
        enum class Kind
        {
            // `session` got in; the receiver owns its connection: it continues
            // the lost session with it (RemoteSession::successor) or closes it.
            connected,
            failed,     // gave up; `text` is for the user
            cancelled,  // shown to no one
        };

        Kind kind = Kind::cancelled;
        std::optional<ViewerSession> session;
        std::string text;

        static Outcome connected(ViewerSession session);
        static Outcome failed(std::string text);
        static Outcome cancelled();
    };

    // One attempt. Called on the run's thread, never on the main thread;
    // returns once the attempt is over and should end soon after `stop` is
    // requested. What it throws is judged as result() judges a failed
    // sign-in.
    using AttemptFunction = std::function<Attempt(std::stop_token stop)>;
    // Called on the main thread with the outcome of a run that was not
    // cancelled (or, after release(), with any outcome). Must not throw.
    using OnOutcome = std::function<void(Outcome outcome)>;

    // A Cancel on the reconnecting panel that comes sooner after the panel
    // appeared is taken for a click meant for the window and ignored.
    static constexpr double kCancelIgnoredFor = 1.0;
    // Attempts in a row cut off during the sign-in after which the run gives
    // up.
    static constexpr int kMaxCutShort = 3;

    // One silent sign-in (ViewerHandshake::connect with SilentPrompts) to
    // `to`:`port`, where the host must prove `hostId`. `hostName` is used in
    // texts only; `byApproval` says the lost session got in by the approval of
    // the person at the host, which the attempt may ask for again. Blocks the
    // calling thread for the whole sign-in; `stop` ends it early (as a failed
    // attempt). Never throws.
    static Attempt attempt(const IPAddr& to, std::uint16_t port, SettingsStore& store,
                           const std::string& hostId, const std::string& hostName, bool byApproval,
                           const std::string& userName, std::stop_token stop = {});

    // The verdict on a sign-in that failed with `error`, given the first
    // question the silent prompts turned down (if any). Never `connected`.
    static Attempt result(const std::exception_ptr& error,
                          std::optional<SilentPrompts::Asked> asked, const std::string& hostName);

    // The loop, on the calling thread (never the main thread): waits on
    // `clock`, calls `attempt`, and decides, until an outcome. `stop` is
    // looked at after every wait and every attempt and ends the wait at once;
    // a session that got in while the run was being cancelled is closed
    // before cancelled is returned.
    static Outcome run(const std::string& hostName, const std::shared_ptr<MonotonicClock>& clock,
                       const AttemptFunction& attempt, const std::stop_token& stop);

    // The texts of `failed`.
    static std::string unreachable(const std::string& hostName);
    static std::string passwordNeeded(const std::string& hostName);
    static std::string identityChanged(const std::string& hostName);
    static std::string keptBreakingOff(const std::string& hostName);

    // Whether a Cancel at `now` on a panel shown at `shownAt` (seconds of one
    // clock) counts.
    static bool cancelCounts(double shownAt, double now);

    // Starts run() on a thread of its own ("Tollivane reconnect") and hands a
    // connected or failed outcome to `onOutcome` on the main thread of
    // `executor`. Call on the main thread. Throws TollivaneError::io when the
    // system cannot start a thread.
    static Reconnect start(std::string hostName, std::shared_ptr<MonotonicClock> clock,
                           AttemptFunction attempt, std::shared_ptr<MainExecutor> executor,
                           OnOutcome onOutcome);

    // An empty handle, running nothing.
    Reconnect() = default;
    // Cancels the run.
    ~Reconnect();
    Reconnect(Reconnect&& other) noexcept = default;
    // Cancels the run this handle held before.
    Reconnect& operator=(Reconnect&& other) noexcept;
    Reconnect(const Reconnect&) = delete;
    Reconnect& operator=(const Reconnect&) = delete;

    // Main thread. Asks the run to stop and returns at once, never waiting
    // for its thread; from then on `onOutcome` is not called (and is
    // released), and a session that still gets in is closed. Nothing for an
    // empty or finished run.
    void cancel();
    // Main thread. Asks the run to stop, as cancel() does, but lets it still
    // report its end to `onOutcome`: `cancelled` once it has stopped, or the
    // outcome it had reached before it saw the request (a `connected`
    // session is then the receiver's to close). The handle is empty
    // afterwards. For an owner that goes away before the run ends and still
    // answers for how it ended.
    void release();
    // Blocks up to `seconds` of real time until the run's thread has ended;
    // true when it has (also for an empty handle). For shut-down and tests;
    // the outcome may still be on its way to the main thread.
    bool wait(double seconds) const;

private:
    struct Shared;

    std::shared_ptr<Shared> m_shared;
    NamedThread m_task;
};

}  // namespace kit
