#pragma once

#include <string>

#include "kit/Util/Utf8.hpp"
#include "kit/Wire/MessageType.hpp"
#include "kit/Wire/WireReader.hpp"
#include "kit/Wire/WireWriter.hpp"

namespace kit {

// A status text from the host for the viewer to show. The text runs to the end of the payload
// without a length; decoding repairs ill-formed UTF-8 and never throws.
struct Notice
{
    static constexpr MessageType kType = MessageType::notice;

    std::string text;

    void encode(WireWriter& writer) const { writer.raw(text); }
    static Notice decode(WireReader& reader) { return {repairUtf8(reader.restView())}; }

    bool operator==(const Notice&) const = default;
};

}  // namespace kit
