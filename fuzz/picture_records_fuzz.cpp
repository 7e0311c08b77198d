// Links: kit::messages
// Frame, screen and cursor records from arbitrary payloads: a decoder either
// throws TollivaneError or gives a record that encodes back to a payload that
// decodes to the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "kit/Messages/CursorShape.hpp"
#include "kit/Messages/Frame.hpp"
#include "kit/Messages/FrameAck.hpp"
#include "kit/Messages/ScreenInfo.hpp"
#include "kit/Util/TollivaneError.hpp"
#include "kit/Wire/WireMessage.hpp"

namespace {

template <kit::WireMessage M>
void roundTrip(kit::ByteView payload)
{
    M first;
    try {
        first = kit::decodePayload<M>(payload);
    } catch (const kit::TollivaneError&) {
        return;
    }
    const kit::Bytes again = kit::payloadOf(first);
    if (!(kit::decodePayload<M>(again) == first)) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    const kit::ByteView payload(data + 1, size - 1);
    switch (data[0] % 4) {
        case 0:
            roundTrip<kit::Frame>(payload);
            break;
        case 1:
            roundTrip<kit::ScreenInfo>(payload);
            break;
        case 2:
            roundTrip<kit::CursorShape>(payload);
            (void)kit::CursorShape::isValidPng(payload);
            break;
        default:
            roundTrip<kit::FrameAck>(payload);
            break;
    }
    return 0;
}
