#pragma once

#include <string>

#include "kit/Util/Utf8.hpp"
#include "kit/Wire/MessageType.hpp"
#include "kit/Wire/WireReader.hpp"
#include "kit/Wire/WireWriter.hpp"

namespace kit {

// Copied plain text, sent both ways; size limits belong to the relay, not here. The text runs to
// the end of the payload without a length; decoding repairs ill-formed UTF-8 and never throws.
struct Clipboard
{
    static constexpr MessageType kType = MessageType::clipboard;

    std::string text;

    void encode(WireWriter& writer) const { writer.raw(text); }
    static Clipboard decode(WireReader& reader) { return {repairUtf8(reader.restView())}; }

    bool operator==(const Clipboard&) const = default;
};

}  // namespace kit
