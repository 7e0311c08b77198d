#pragma once

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/Util/WaitBudget.hpp"

namespace kit::test {

// How many IPv4 sockets of this network namespace wait for an answer from
// `port` (SYN sent, none back yet), as the kernel lists them: the half-open
// sockets of connects to a SilentPort, say.
inline int connectingTo(std::uint16_t port)
{
    std::ifstream table("/proc/self/net/tcp");
    std::string line;
    std::getline(table, line);  // the heading
    int count = 0;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot;
        std::string local;
        std::string remote;
        std::string state;
        fields >> slot >> local >> remote >> state;
        // The remote end is ADDRESS:PORT in hexadecimal; state 02 is SYN_SENT.
        const auto colon = remote.find(':');
        if (state == "02" && colon != std::string::npos &&
            std::stoul(remote.substr(colon + 1), nullptr, 16) == port) {
            ++count;
        }
    }
    return count;
}

// Waits until a socket of this namespace connects to `port`, which takes a
// connect a few microseconds; false once the wait budget has passed.
inline bool awaitConnecting(std::uint16_t port)
{
    return eventually([port] { return connectingTo(port) > 0; });
}

}  // namespace kit::test
