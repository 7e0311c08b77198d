#pragma once

#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "kit/Net/IPAddr.hpp"
#include "kit/Util/MonotonicClock.hpp"
#include "kit/Util/NamedThread.hpp"
#include "kit/Util/OneShot.hpp"

namespace kit {

// A viewer that asks to be let in without a password, as put to the person at
// the host.
struct ApprovalRequest
{
    std::string name;     // the viewer's computer name, cleaned
    std::string user;     // the viewer's user name, cleaned
    std::string address;  // the viewer's address as text

    friend bool operator==(const ApprovalRequest&, const ApprovalRequest&) = default;
};

// The answer of the person at the host: let the viewer in (and, with
// `remember`, trust it from now on), or not.
struct ApprovalDecision
{
    enum class Kind
    {
        allow,
        deny
    };

    Kind kind = Kind::deny;
    bool remember = false;

    static ApprovalDecision allow(bool remember) { return {Kind::allow, remember}; }
    static ApprovalDecision deny() { return {Kind::deny, false}; }
    bool isAllow() const { return kind == Kind::allow; }

    friend bool operator==(const ApprovalDecision&, const ApprovalDecision&) = default;
};

// Asks the person at the host. It runs on a thread of its own and may block
// until the person answers; once `stop` is requested (the question timed out
// or the viewer left) its answer is ignored and it should return soon.
using ApprovalHandler =
    std::function<ApprovalDecision(const ApprovalRequest& request, std::stop_token stop)>;

// Puts approval requests to the person at the host, one at a time. A question
// left unanswered for 35 s counts as refused; a refused source is turned away
// for 20 s without asking; three refusals in a row pause all questions for
// 30 s, and each further one doubles the pause up to 10 minutes. A run of
// refusals ends with an approval or after 30 minutes without a refusal.
//
// Shared by every connection of a host through a shared_ptr; request() may be
// called from many sign-in threads at once. The destructor waits for handler
// threads that are still running, so a handler must honour its stop token.
class ApprovalGate
{
public:
    static constexpr double kAnswerSeconds = 35;
    static constexpr double kDeniedSeconds = 20;
    static constexpr double kPollSeconds = 0.25;

    explicit ApprovalGate(std::shared_ptr<MonotonicClock> clock = SystemClock::shared(),
                          ApprovalHandler handler = nullptr);
    ~ApprovalGate();
    ApprovalGate(const ApprovalGate&) = delete;
    ApprovalGate& operator=(const ApprovalGate&) = delete;

    // Replacing the handler affects only questions that start later.
    ApprovalHandler handler() const;
    void setHandler(ApprovalHandler handler);

    // Puts the question and blocks until it is decided. Returns nothing when
    // another question is open at this moment (the caller answers "busy").
    // Otherwise allow or deny: deny also when the source or the whole gate is
    // turned away for now, when no handler is installed, when 35 s pass
    // without an answer, and when `stillWanted` turns false or `stop` is
    // requested while waiting (the viewer left, the sign-in was cancelled).
    // `stillWanted` is called without any lock of the gate held. Never throws.
    std::optional<ApprovalDecision> request(const ApprovalRequest& request, const IPAddr& address,
                                            const std::function<bool()>& stillWanted,
                                            std::stop_token stop = {});

private:
    // Where the handler's thread leaves its answer for the waiting request.
    using AnswerBox = OneShot<ApprovalDecision>;
    struct HandlerThread
    {
        std::shared_ptr<AnswerBox> box;
        NamedThread thread;  // Joined.
    };

    enum class Outcome
    {
        decided,
        unanswered,
        abandoned
    };

    void startHandler(const ApprovalHandler& handler, const ApprovalRequest& request,
                      const std::shared_ptr<AnswerBox>& box);
    // Called with m_mutex held.
    void countRefusal(double now);

    const std::shared_ptr<MonotonicClock> m_clock;
    mutable std::mutex m_mutex;
    ApprovalHandler m_handler;                                        // Guarded by m_mutex.
    bool m_busy = false;                                              // Guarded by m_mutex.
    std::map<IPAddr, double> m_deniedUntil;                           // Guarded by m_mutex.
    int m_refusedInARow = 0;                                          // Guarded by m_mutex.
    double m_lastRefused = -std::numeric_limits<double>::infinity();  // Guarded by m_mutex.
    double m_pausedUntil = -std::numeric_limits<double>::infinity();  // Guarded by m_mutex.
    // Handler threads of earlier questions, joined once they have finished
    // and at destruction.
    std::vector<HandlerThread> m_handlerThreads;  // Guarded by m_mutex.
};

}  // namespace kit
