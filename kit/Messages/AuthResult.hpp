#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "kit/Util/Bytes.hpp"
#include "kit/Wire/AuthCode.hpp"
#include "kit/Wire/MessageType.hpp"
#include "kit/Wire/WireReader.hpp"
#include "kit/Wire/WireWriter.hpp"

namespace kit {

// The host's sealed answer to an AuthRequest. `code` keeps the byte as
// received, so a code this build does not know still reaches the caller.
// Decoding throws TollivaneError::protocolViolation ("truncated message",
// "field too large", "bad string length").
struct AuthResult
{
    static constexpr MessageType kType = MessageType::authResult;
    static constexpr std::size_t kMaxTokenSize = 64;

    std::uint8_t code = 0;
    // Text for the viewer's user; may be empty.
    std::string message;
    // A trust token for the viewer to keep, or empty.
    Bytes token;

    // The known case of `code`, or nothing for a byte without one.
    std::optional<AuthCode> authCode() const { return authCodeFromCode(code); }

    void encode(WireWriter& writer) const;
    static AuthResult decode(WireReader& reader);

    bool operator==(const AuthResult&) const = default;
};

}  // namespace kit
