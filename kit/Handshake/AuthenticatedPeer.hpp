#pragma once

#include <string>

#include "kit/Net/IPAddr.hpp"

namespace kit {

// A viewer that a host let in.
struct AuthenticatedPeer
{
    std::string id;    // the viewer's device id as it sent it (a valid one)
    std::string name;  // the viewer's computer name, cleaned
    std::string user;  // the viewer's user name, cleaned
    IPAddr address;    // the peer address the listener accepted

    friend bool operator==(const AuthenticatedPeer&, const AuthenticatedPeer&) = default;
};

}  // namespace kit
