/*
 * Keeps each computer being woken with its deadline and its connect wish, and check() settles them
 * against the ids heard now.
 */
#include "kit/Discovery/WakeList.hpp"

#include "kit/Discovery/WakeOnLan.hpp"

namespace kit {

void WakeList::start(const std::string& id, bool connect, double now)
{
    const auto it = m_waking.find(id);
    // A pending connect wish survives a renewal that passes `connect` false.
    const bool keepConnect = it != m_waking.end() && it->second.connect;
    // Example: started at now 10, the entry waits until 130.
    m_waking[id] = Entry{now + WakeOnLan::kGiveUpAfter, connect || keepConnect};
}

void WakeList::stop(const std::string& id) { m_waking.erase(id); }

WakeList::Check WakeList::check(const std::set<std::string>& online, double now)
{
    Check result;
    // erase() returns the next iterator, so removing an entry mid-walk stays valid.
    for (auto it = m_waking.begin(); it != m_waking.end();) {
        const auto& [id, entry] = *it;
        if (online.contains(id)) {
            if (!entry.connect) {
                it = m_waking.erase(it);
                continue;
            }
            // Only the first heard connect entry, in id order, arrives; later ones keep their
            // entries until a later check.
            if (!result.arrived) {
                result.arrived = id;
                it = m_waking.erase(it);
                continue;
            }
        } else if (entry.until < now) {
            // Timed-out entries without `connect` leave silently.
            if (entry.connect) {
                result.gaveUp.push_back(id);
            }
            it = m_waking.erase(it);
            continue;
        }
        // Reached by entries still waiting, and by heard connect entries held back for the next
        // check.
        ++it;
    }
    return result;
}

}  // namespace kit
