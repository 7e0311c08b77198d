#pragma once

#include <optional>
#include <set>
#include <string>

#include "kit/Discovery/ListedComputer.hpp"
#include "kit/Discovery/WakeList.hpp"
#include "kit/Net/Peer.hpp"

namespace app {

// One row of the main window's computer list, rebuilt on every read of
// MainModel::rows(). A plain value; two rows are equal when every field is.
struct DeviceRow
{
    std::string id;
    std::optional<kit::Peer> peer;  // present while the computer is heard
    std::string name;               // the user's name for it, else its own
    std::string ownName;
    std::string address;  // the Address column
    std::string user;     // the User column
    std::string access;   // the Access column
    // Heard and takes this viewer in some way.
    bool active = false;
    bool favourite = false;

    bool offline() const { return !peer.has_value(); }

    // The row of `computer`, given the ids with a remembered sign-in and the
    // computers being woken.
    static DeviceRow from(const kit::ListedComputer& computer,
                          const std::set<std::string>& remembered, const kit::WakeList& waking);

    friend bool operator==(const DeviceRow&, const DeviceRow&) = default;
};

}  // namespace app
