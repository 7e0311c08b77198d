/*
 * Limits abuse per source key. It caps concurrent handshakes per key and in total, spends a shared
 * password-attempt budget that refills over time, and locks a key out for longer after repeated
 * failures. Every method maps the address through key() first and works under one mutex, so
 * beginHandshake must be paired with endHandshake.
 */
#include "kit/Handshake/AbuseLimits.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kit {
namespace {

// The failures table is pruned once it reaches kPruneAt entries; entries
// untouched for kStaleSeconds go first, then the oldest until kKeepAfterPrune
// remain.
constexpr std::size_t kPruneAt = 1024;
constexpr std::size_t kKeepAfterPrune = 768;
constexpr double kStaleSeconds = 3600;

// Failures in a row before the first lock-out, and the longest lock-out.
constexpr int kFreeFailures = 4;
constexpr double kMaxLockoutMinutes = 60;

// Example: counts up to 4 give 0. A count of 5 gives 1 minute (60 s), 6 gives 2 minutes, and 10
// gives 32 minutes. 11 would give 64 minutes, which is capped to 60 (3600 s).
double lockoutSeconds(int count)
{
    if (count <= kFreeFailures) {
        return 0;
    }
    // Clamping the count at 11 keeps the exponent at or below 6 however many failures pile up.
    const int exponent = std::min(count, 11) - (kFreeFailures + 1);
    return std::min(std::ldexp(1.0, exponent), kMaxLockoutMinutes) * 60;
}

}  // namespace

AbuseLimits::AbuseLimits(std::shared_ptr<MonotonicClock> clock)
    : m_clock(std::move(clock)), m_budgetAt(m_clock->now())
{}

// IPv4, including IPv4-mapped, is keyed as is. IPv6 is keyed by its /64 prefix, so
// 2001:db8:1:2::aaaa and 2001:db8:1:2::bbbb share one key. ::1 is kept whole.
IPAddr AbuseLimits::key(const IPAddr& address)
{
    const IPAddr plain = address.unmapped();
    if (plain.isV4()) {
        return plain;
    }
    IPAddr::V6Bytes bytes = plain.bytes();
    const bool loopback =
        std::all_of(bytes.begin(), bytes.end() - 1, [](std::uint8_t b) { return b == 0; }) &&
        bytes[15] == 1;
    if (!loopback) {
        std::fill(bytes.begin() + 8, bytes.end(), std::uint8_t{0});
    }
    return IPAddr::v6(bytes, 0);
}

bool AbuseLimits::beginHandshake(const IPAddr& address)
{
    const IPAddr k = key(address);
    std::lock_guard lock(m_mutex);
    // The total is summed across all keys on each call.
    int total = 0;
    for (const auto& [unused, count] : m_pending) {
        total += count;
    }
    if (total >= kMaxPendingTotal) {
        return false;
    }
    int& count = m_pending[k];
    if (count >= kMaxPendingPerKey) {
        return false;
    }
    ++count;
    return true;
}

void AbuseLimits::endHandshake(const IPAddr& address)
{
    const IPAddr k = key(address);
    std::lock_guard lock(m_mutex);
    const auto it = m_pending.find(k);
    if (it == m_pending.end()) {
        return;
    }
    // A key leaves the map when its last handshake ends, so the map holds only keys with
    // handshakes pending. An unmatched end is ignored.
    if (it->second < 2) {
        m_pending.erase(it);
    } else {
        --it->second;
    }
}

bool AbuseLimits::tryBeginPasswordAttempt(const IPAddr& address)
{
    const IPAddr k = key(address);
    std::lock_guard lock(m_mutex);
    const double now = m_clock->now();
    // A locked-out key is refused before the budget is refilled or spent.
    if (const auto it = m_failures.find(k);
        it != m_failures.end() && it->second.lockedUntil > now) {
        return false;
    }
    // The budget refills at one unit per kBudgetRefillSeconds of elapsed time, up to kBudgetMax.
    m_budget = std::min(m_budget + (now - m_budgetAt) / kBudgetRefillSeconds, kBudgetMax);
    m_budgetAt = now;
    if (m_budget >= 1) {
        m_budget -= 1;
        return true;
    }
    return false;
}

void AbuseLimits::recordPasswordFailure(const IPAddr& address)
{
    const IPAddr k = key(address);
    std::lock_guard lock(m_mutex);
    const double now = m_clock->now();
    // Pruning runs before the insert, so the table holds at most kPruneAt entries after it.
    pruneFailures(now);
    Failures& entry = m_failures[k];
    entry.count += 1;
    // The lock-out runs from the latest failure.
    entry.lockedUntil = now + lockoutSeconds(entry.count);
    entry.last = now;
}

void AbuseLimits::recordPasswordSuccess(const IPAddr& address)
{
    const IPAddr k = key(address);
    std::lock_guard lock(m_mutex);
    m_failures.erase(k);
    // A success refunds one unit of budget.
    m_budget = std::min(m_budget + 1, kBudgetMax);
}

void AbuseLimits::pruneFailures(double now)
{
    if (m_failures.size() < kPruneAt) {
        return;
    }
    std::erase_if(m_failures, [&](const auto& item) {
        // Stale means no longer locked and untouched for an hour.
        return item.second.lockedUntil < now && item.second.last < now - kStaleSeconds;
    });
    if (m_failures.size() < kPruneAt) {
        return;
    }
    std::vector<std::map<IPAddr, Failures>::iterator> byAge;
    byAge.reserve(m_failures.size());
    for (auto it = m_failures.begin(); it != m_failures.end(); ++it) {
        byAge.push_back(it);
    }
    // Ties keep key order, so the same entries are dropped for the same table.
    std::stable_sort(byAge.begin(), byAge.end(),
                     [](const auto& a, const auto& b) { return a->second.last < b->second.last; });
    // This is reached only with at least kPruneAt entries, e.g. 1024 − 768 = 256 oldest dropped.
    const std::size_t drop = byAge.size() - kKeepAfterPrune;
    for (std::size_t i = 0; i < drop; ++i) {
        m_failures.erase(byAge[i]);
    }
}

}  // namespace kit
