/*
 * Turns one listed computer into a row of the computer list. A heard computer gets its address
 * (with a suffix when it lies in the Tailscale range), its user, and an access text and active
 * flag from accessOf(); an offline one gets its known address, if any, and "Waking" or "Off".
 */
#include "app/core/Main/DeviceRow.hpp"

#include "kit/Discovery/ComputerList.hpp"
#include "kit/Net/NetPolicy.hpp"

#include "app/core/Main/MainTexts.hpp"

namespace app {

namespace {

struct Access
{
    std::string_view text;
    bool active;
};

// Checks in order: not accepting, remembered sign-in, password, approval. Example: accepting, not
// remembered, with a password and asking permission gives kPasswordOrApproval, active. Accepting
// with neither password nor approval gives kRememberedOnly and an inactive row.
Access accessOf(const kit::Peer& peer, bool remembered)
{
    if (!peer.acceptsIncoming) {
        return {mainTexts::kNotAccepting, false};
    }
    if (remembered) {
        return {mainTexts::kRemembered, true};
    }
    if (peer.hasPassword) {
        return {peer.asksPermission ? mainTexts::kPasswordOrApproval : mainTexts::kPassword, true};
    }
    if (peer.asksPermission) {
        return {mainTexts::kAsksForApproval, true};
    }
    return {mainTexts::kRememberedOnly, false};
}

}  // namespace

DeviceRow DeviceRow::from(const kit::ListedComputer& computer,
                          const std::set<std::string>& remembered, const kit::WakeList& waking)
{
    DeviceRow row;
    row.id = computer.id;
    row.peer = computer.peer;
    row.name = computer.name;
    row.ownName = computer.ownName;
    row.favourite = computer.favourite;
    if (const auto& peer = computer.peer) {
        row.address = peer->address.description();
        if (kit::NetPolicy::isTailscaleRange(peer->address.unmapped())) {
            row.address += mainTexts::kTailscaleSuffix;
        }
        row.user = kit::ComputerList::user(*peer);
        const Access access = accessOf(*peer, remembered.contains(computer.id));
        row.access = access.text;
        row.active = access.active;
    } else {
        // Offline rows keep active false.
        if (computer.known && computer.known->address) {
            row.address = *computer.known->address;
        }
        row.access =
            waking.contains(computer.id) ? kit::ComputerList::kWaking : kit::ComputerList::kOff;
    }
    return row;
}

}  // namespace app
