#pragma once

#include <string>

#include "kit/Util/Utf8.hpp"
#include "kit/Wire/MessageType.hpp"
#include "kit/Wire/WireReader.hpp"
#include "kit/Wire/WireWriter.hpp"

namespace kit {

// The host's reason for ending the session. The text runs to the end of the payload without a
// length; decoding repairs ill-formed UTF-8 and never throws.
struct Goodbye
{
    static constexpr MessageType kType = MessageType::goodbye;

    std::string reason;

    void encode(WireWriter& writer) const { writer.raw(reason); }
    static Goodbye decode(WireReader& reader) { return {repairUtf8(reader.restView())}; }

    bool operator==(const Goodbye&) const = default;
};

}  // namespace kit
