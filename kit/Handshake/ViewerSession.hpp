#pragma once

#include <memory>
#include <string>

#include "kit/Link/Connection.hpp"

namespace kit {

// A viewer that got in: the connection (sealed both ways, session begun,
// receive time-out 15 s) now belongs to the caller, who closes it.
struct ViewerSession
{
    std::shared_ptr<Connection> connection;
    std::string hostId;       // 32 hexadecimal digits, from the Challenge
    std::string hostName;     // cleaned
    std::string fingerprint;  // of the identity that signed the Challenge
    // The request that got in carried neither a password nor a token proof.
    bool byApproval = false;
};

}  // namespace kit
