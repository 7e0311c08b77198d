#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "kit/Net/IPAddr.hpp"
#include "kit/Util/MonotonicClock.hpp"

namespace kit {

// Protects a host against floods of connections and against password guessing.
// One instance serves every connection of a host for the host's life; it is
// shared through a shared_ptr and safe from any thread (every operation holds
// the one mutex for its whole body and calls out only to the clock).
//
// Everything is counted per source key (see key()), so all addresses of one
// IPv6 /64 network count as one source. Refusals are results, never errors.
//
// Calling order per connection: the listener calls beginHandshake() and, if it
// answered true, endHandshake() exactly once when the sign-in has ended. The
// sign-in calls tryBeginPasswordAttempt() before it checks a password proof
// and, if that answered true, recordPasswordFailure() or
// recordPasswordSuccess().
class AbuseLimits
{
public:
    // Host-wide and per-key caps on sign-ins in progress.
    static constexpr int kMaxPendingTotal = 16;
    static constexpr int kMaxPendingPerKey = 4;
    // Password attempts the whole host may start at once; one more is earned
    // every kBudgetRefillSeconds.
    static constexpr double kBudgetMax = 10;
    static constexpr double kBudgetRefillSeconds = 60;

    explicit AbuseLimits(std::shared_ptr<MonotonicClock> clock = SystemClock::shared());
    AbuseLimits(const AbuseLimits&) = delete;
    AbuseLimits& operator=(const AbuseLimits&) = delete;

    // The counting key of an address: IPv4 (an IPv4-mapped address counts as
    // its IPv4 address) and ::1 stand for themselves; any other IPv6 address
    // becomes its /64 prefix. The scope is always dropped.
    static IPAddr key(const IPAddr& address);

    // Admits one more sign-in in progress for the address's key, unless the
    // host already has 16 pending or the key has 4.
    bool beginHandshake(const IPAddr& address);
    // Gives back one pending sign-in; a key with none is left alone.
    void endHandshake(const IPAddr& address);

    // Allows one password check unless the key is locked out or the host's
    // shared budget is spent.
    bool tryBeginPasswordAttempt(const IPAddr& address);
    // Counts a wrong password. From the 5th in a row on, the key is locked
    // out for 1, 2, 4 … minutes, at most 60.
    void recordPasswordFailure(const IPAddr& address);
    // Forgets the key's wrong passwords and returns one unit of budget.
    void recordPasswordSuccess(const IPAddr& address);

private:
    struct Failures
    {
        int count = 0;
        double lockedUntil = 0;
        double last = 0;
    };

    void pruneFailures(double now);

    const std::shared_ptr<MonotonicClock> m_clock;
    std::mutex m_mutex;
    std::map<IPAddr, int> m_pending;        // Guarded by m_mutex. No zero counts.
    std::map<IPAddr, Failures> m_failures;  // Guarded by m_mutex.
    double m_budget = kBudgetMax;           // Guarded by m_mutex.
    double m_budgetAt = 0;                  // Guarded by m_mutex.
};

}  // namespace kit
