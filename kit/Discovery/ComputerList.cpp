/*
 * Builds the rows of the computer list by merging heard peers with remembered hosts, one row per
 * id, and sorts them with ordered() by the name each row shows. It also gives the status text
 * after a look and the user text shown for a heard computer.
 */
#include "kit/Discovery/ComputerList.hpp"

#include <utility>

#include "kit/Util/Decimal.hpp"

namespace kit {

std::vector<ListedComputer> ComputerList::build(std::span<const Peer> peers,
                                                std::span<const KnownHost> known,
                                                const std::set<std::string>& favourites,
                                                const std::map<std::string, std::string>& names,
                                                const NameOrder::Compare& order)
{
    // The user's own name for an id wins over the name the computer reports, which stays in its
    // own field of the row.
    const auto shownName = [&](const std::string& id, const std::string& ownName) {
        const auto given = names.find(id);
        return given != names.end() ? given->second : ownName;
    };
    // Holds every id that already has a row; insert().second is false for a repeat, so a peer
    // heard twice keeps its first row.
    std::set<std::string> listed;
    std::vector<ListedComputer> rows;
    for (const Peer& peer : peers) {
        if (listed.insert(peer.id).second) {
            rows.push_back({peer.id, shownName(peer.id, peer.name), peer.name, peer, std::nullopt,
                            favourites.contains(peer.id)});
        }
    }
    // Remembered hosts come after all peers, so a host that is also heard adds no row of its own.
    for (const KnownHost& host : known) {
        if (listed.insert(host.id).second) {
            rows.push_back({host.id, shownName(host.id, host.name), host.name, std::nullopt, host,
                            favourites.contains(host.id)});
        }
    }
    // Sorting uses the shown name, so a renamed computer sorts under the user's name for it.
    return ordered(
        std::move(rows), [](const ListedComputer& row) -> const std::string& { return row.id; },
        [](const ListedComputer& row) -> const std::string& { return row.name; }, favourites,
        order);
}

std::string ComputerList::found(std::size_t count)
{
    if (count == 0) {
        return "No computers answered";
    }
    // Any other count takes the plural form: 3 gives "Found 3 computers".
    if (count == 1) {
        return "Found 1 computer";
    }
    return "Found " + decimalText(count) + " computers";
}

std::string ComputerList::user(const Peer& peer)
{
    // A computer that refuses connections keeps an empty user.
    if (peer.user.empty() && peer.acceptsIncoming) {
        return std::string(kNobodySignedIn);
    }
    return peer.user;
}

}  // namespace kit
