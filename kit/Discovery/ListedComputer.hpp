#pragma once

#include <optional>
#include <string>

#include "kit/Net/Peer.hpp"
#include "kit/Store/KnownHost.hpp"

namespace kit {

// One row of the computer list: a computer heard now, or one remembered for
// waking that is not heard now. A plain value; two rows are equal when every
// field is.
struct ListedComputer
{
    std::string id;
    // The name shown: the user's own name for this computer when set, else
    // ownName.
    std::string name;
    // The name the computer gave itself, or was remembered under.
    std::string ownName;
    // The computer as discovery hears it; present exactly for heard rows.
    std::optional<Peer> peer;
    // The remembered record; present exactly for rows of computers not heard.
    std::optional<KnownHost> known;
    bool favourite = false;

    // Not heard now (off, asleep or away).
    bool offline() const { return !peer.has_value(); }

    friend bool operator==(const ListedComputer&, const ListedComputer&) = default;
};

}  // namespace kit
