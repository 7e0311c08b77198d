#pragma once

#include <algorithm>
#include <compare>
#include <cstddef>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kit/Discovery/ListedComputer.hpp"
#include "kit/Net/Peer.hpp"
#include "kit/Store/KnownHost.hpp"
#include "kit/Util/NameOrder.hpp"

namespace kit {

// The list of computers the main window shows: the computers discovery hears
// now merged with those remembered for waking, favourites first, then by the
// name shown, and the fixed texts of the list and its status line. Pure and
// stateless; the main window calls it on its own thread whenever it needs its
// rows.
class ComputerList
{
public:
    ComputerList() = delete;

    // The status of an offline row not being woken, and of one being woken.
    static constexpr std::string_view kOff = "Off or asleep";
    static constexpr std::string_view kWaking = "Waking up\u2026";
    // The user of a heard computer that takes connections but has nobody
    // signed in.
    static constexpr std::string_view kNobodySignedIn = "Nobody signed in";
    // The status line while a new look for computers runs, how long it shows
    // before the outcome, and how long the outcome (found()) shows.
    static constexpr std::string_view kLooking = "Looking\u2026";
    static constexpr double kLookingSeconds = 3.0;
    static constexpr double kFoundSeconds = 4.0;

    // The rows, in display order: one per heard peer (the first of a repeated
    // id wins), then one per remembered host whose id is not listed yet. A
    // row's name is the user's name for its id in `names` when there is one.
    // A heard row never carries its remembered record. Favourite ids that
    // are neither heard nor remembered give no row.
    static std::vector<ListedComputer> build(std::span<const Peer> peers,
                                             std::span<const KnownHost> known,
                                             const std::set<std::string>& favourites,
                                             const std::map<std::string, std::string>& names,
                                             const NameOrder::Compare& order = NameOrder::locale());

    // `items` in display order, by a stable sort: favourites first; then by
    // name under `order` (the user's locale, ignoring case); then by id in
    // plain text order; equal ids keep their order.
    template <class T, class IdOf, class NameOf>
    static std::vector<T> ordered(std::vector<T> items, IdOf id, NameOf name,
                                  const std::set<std::string>& favourites,
                                  const NameOrder::Compare& order = NameOrder::locale())
    {
        std::stable_sort(items.begin(), items.end(), [&](const T& a, const T& b) {
            const bool aFavourite = favourites.contains(id(a));
            if (aFavourite != favourites.contains(id(b))) {
                return aFavourite;
            }
            if (const auto byName = order(name(a), name(b)); std::is_neq(byName)) {
                return std::is_lt(byName);
            }
            return id(a) < id(b);
        });
        return items;
    }

    // The status line after a look that found `count` computers.
    static std::string found(std::size_t count);

    // The user shown for a heard computer: its user, or kNobodySignedIn when
    // that is empty and the computer takes connections.
    static std::string user(const Peer& peer);
};

}  // namespace kit
