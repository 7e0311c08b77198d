#include "kit/Handshake/ApprovalGate.hpp"

#include <algorithm>
#include <cmath>

#include "kit/Handshake/AbuseLimits.hpp"

namespace kit {
namespace {

// A run of refusals is forgotten after this long without another.
constexpr double kRunResetSeconds = 1800;
// Refusals in a row before the first pause, and the pause lengths.
constexpr int kRefusalsBeforePause = 3;
constexpr double kFirstPauseSeconds = 30;
constexpr double kMaxPauseSeconds = 600;

}  // namespace

ApprovalGate::ApprovalGate(std::shared_ptr<MonotonicClock> clock, ApprovalHandler handler)
    : m_clock(std::move(clock)), m_handler(std::move(handler))
{}

ApprovalGate::~ApprovalGate()
{
    std::vector<HandlerThread> threads;
    {
        std::lock_guard lock(m_mutex);
        threads.swap(m_handlerThreads);
    }
    for (const HandlerThread& t : threads) {
        t.thread.requestStop();
    }
    // The threads are joined as `threads` goes out of scope.
}

ApprovalHandler ApprovalGate::handler() const
{
    std::lock_guard lock(m_mutex);
    return m_handler;
}

void ApprovalGate::setHandler(ApprovalHandler handler)
{
    std::lock_guard lock(m_mutex);
    m_handler = std::move(handler);
}

std::optional<ApprovalDecision> ApprovalGate::request(const ApprovalRequest& request,
                                                      const IPAddr& address,
                                                      const std::function<bool()>& stillWanted,
                                                      std::stop_token stop)
{
    const IPAddr key = AbuseLimits::key(address);
    ApprovalHandler handler;
    {
        std::lock_guard lock(m_mutex);
        const double now = m_clock->now();
        if (const auto it = m_deniedUntil.find(key);
            it != m_deniedUntil.end() && it->second > now) {
            return ApprovalDecision::deny();
        }
        if (m_pausedUntil > now) {
            return ApprovalDecision::deny();
        }
        if (m_busy) {
            return std::nullopt;
        }
        // Copied before the gate is marked busy, so a failed copy leaves
        // it free.
        handler = m_handler;
        m_busy = true;
    }

    if (!stillWanted() || stop.stop_requested()) {
        std::lock_guard lock(m_mutex);
        m_busy = false;
        return ApprovalDecision::deny();
    }

    auto box = std::make_shared<AnswerBox>();
    bool started = false;
    if (handler) {
        try {
            startHandler(handler, request, box);
            started = true;
        } catch (const std::exception&) {
            // No thread for the question (the system is out of threads or
            // memory): nobody was asked, so nobody gets in.
        }
    }
    if (!started) {
        box->set(ApprovalDecision::deny());
    }

    // Waits on the box, waking at least every poll step to see whether the
    // viewer is still there; an answer ends the wait at once.
    const double start = m_clock->now();
    const double deadline = start + kAnswerSeconds;
    Outcome outcome = Outcome::unanswered;
    std::optional<ApprovalDecision> decision;
    while (true) {
        decision = box->get();
        if (decision) {
            outcome = Outcome::decided;
            break;
        }
        const double now = m_clock->now();
        if (now >= deadline) {
            outcome = Outcome::unanswered;
            break;
        }
        if (box->waitUntil(std::min(deadline, now + kPollSeconds), *m_clock, stop)) {
            continue;
        }
        if ((stop.stop_requested() || !stillWanted()) && !box->isSet()) {
            outcome = Outcome::abandoned;
            break;
        }
    }

    std::lock_guard lock(m_mutex);
    for (HandlerThread& t : m_handlerThreads) {
        if (t.box == box) {
            t.thread.requestStop();
        }
    }
    const double now = m_clock->now();
    m_busy = false;
    if (outcome == Outcome::decided && decision->isAllow()) {
        m_refusedInARow = 0;
        return decision;
    }
    if (outcome != Outcome::abandoned) {
        std::erase_if(m_deniedUntil, [&](const auto& item) { return item.second <= now; });
        m_deniedUntil[key] = now + kDeniedSeconds;
    }
    countRefusal(now);
    return ApprovalDecision::deny();
}

void ApprovalGate::startHandler(const ApprovalHandler& handler, const ApprovalRequest& request,
                                const std::shared_ptr<AnswerBox>& box)
{
    NamedThread thread = NamedThread::start("Tollivane approval", NamedThread::Ending::joined,
                                            [handler, request, box](std::stop_token stop) {
                                                std::optional<ApprovalDecision> answer;
                                                try {
                                                    answer = handler(request, stop);
                                                } catch (...) {
                                                    // A handler that fails has not let anyone in.
                                                    answer = ApprovalDecision::deny();
                                                }
                                                if (answer) {
                                                    box->set(*answer);
                                                }
                                            });

    std::vector<HandlerThread> done;
    {
        std::lock_guard lock(m_mutex);
        // Reaps the threads of earlier questions whose handlers have returned.
        const auto split =
            std::stable_partition(m_handlerThreads.begin(), m_handlerThreads.end(),
                                  [](const HandlerThread& t) { return !t.thread.isFinished(); });
        std::move(split, m_handlerThreads.end(), std::back_inserter(done));
        m_handlerThreads.erase(split, m_handlerThreads.end());
        m_handlerThreads.push_back({box, std::move(thread)});
    }
    // `done` joins here, outside the lock; those threads have already returned.
}

void ApprovalGate::countRefusal(double now)
{
    if (now - m_lastRefused > kRunResetSeconds) {
        m_refusedInARow = 0;
    }
    m_lastRefused = now;
    m_refusedInARow += 1;
    if (m_refusedInARow >= kRefusalsBeforePause) {
        const int exponent = std::min(m_refusedInARow, 8) - kRefusalsBeforePause;
        m_pausedUntil =
            now + std::min(kFirstPauseSeconds * std::ldexp(1.0, exponent), kMaxPauseSeconds);
    }
}

}  // namespace kit
