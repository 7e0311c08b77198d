#pragma once

#include <string>

#include "kit/Util/Bytes.hpp"
#include "kit/Wire/MessageType.hpp"
#include "kit/Wire/WireReader.hpp"
#include "kit/Wire/WireWriter.hpp"

namespace kit {

// The viewer's sealed sign-in request: who it is and its proof of a password
// or of a trust token (either may be empty; both empty asks the person at the
// host). Decoding throws TollivaneError::protocolViolation ("truncated
// message", "field too large", "bad string length").
struct AuthRequest
{
    static constexpr MessageType kType = MessageType::authRequest;
    static constexpr std::size_t kMaxProofSize = 64;

    std::string clientId;
    std::string clientName;
    std::string clientUser;
    Bytes passwordProof;
    Bytes tokenProof;
    // Asks the host to issue a trust token.
    bool remember = false;

    void encode(WireWriter& writer) const;
    static AuthRequest decode(WireReader& reader);

    bool operator==(const AuthRequest&) const = default;
};

}  // namespace kit
