#pragma once

#include <cstdint>
#include <optional>

#include "kit/Util/Bytes.hpp"
#include "kit/Wire/MessageType.hpp"
#include "kit/Wire/WireMessage.hpp"

namespace kit {

// One received or queued message: the type byte as received (possibly a code
// without a case) and the opened payload without the type byte.
struct RawMessage
{
    std::uint8_t type = 0;
    Bytes payload;

    std::optional<MessageType> kind() const { return messageTypeFromCode(type); }

    // Reads the payload as record M. Does not compare `type` with M's code:
    // callers choose the record from kind() first.
    template <WireMessage M>
    M decode() const
    {
        return decodePayload<M>(payload);
    }

    template <WireMessage M>
    static RawMessage of(const M& message)
    {
        return RawMessage{codeOf(M::kType), payloadOf(message)};
    }

    bool operator==(const RawMessage&) const = default;
};

}  // namespace kit
