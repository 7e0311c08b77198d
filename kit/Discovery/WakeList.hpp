#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kit {

// The computers being woken, keyed by device id: until when to wait for each
// to show up, and whether to connect to it once it does. A plain value used
// on the main thread only; times are seconds of one clock of the caller's
// choosing (the main window uses the system uptime).
class WakeList
{
public:
    struct Entry
    {
        double until = 0;      // give up after this time
        bool connect = false;  // connect once it is heard

        friend bool operator==(const Entry&, const Entry&) = default;
    };

    // The outcome of one check().
    struct Check
    {
        std::optional<std::string> arrived;  // heard now and to be connected to
        std::vector<std::string> gaveUp;     // to be connected to, but never heard

        friend bool operator==(const Check&, const Check&) = default;
    };

    bool contains(const std::string& id) const { return m_waking.contains(id); }
    std::size_t count() const { return m_waking.size(); }
    const std::map<std::string, Entry>& waking() const { return m_waking; }

    // Starts or renews waking `id`: it is waited for until `now` +
    // WakeOnLan::kGiveUpAfter. Once a computer is to be connected to, a
    // renewal without `connect` keeps that.
    void start(const std::string& id, bool connect, double now);

    // Forgets `id`; nothing when it is not in the list.
    void stop(const std::string& id);

    // Settles the entries against the ids heard now (`online`), in
    // ascending order of id. A heard computer leaves the list; the first
    // heard one to be connected to is `arrived`, and any further one stays
    // for the next check so that only one connection starts at a time. A
    // computer not heard by its `until` (strictly later `now`) leaves the list
    // and, when it was to be connected to, is reported in `gaveUp`.
    Check check(const std::set<std::string>& online, double now);

private:
    std::map<std::string, Entry> m_waking;  // ordered by id, as check() walks it
};

}  // namespace kit
