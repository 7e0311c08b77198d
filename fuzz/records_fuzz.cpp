// Links: kit::messages
//
// Decodes arbitrary bytes as one message record: the first byte picks the
// record, the rest is its payload. Decoding may only fail with TollivaneError,
// and a record that decodes must survive being written and read again.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "kit/Messages/AuthRequest.hpp"
#include "kit/Messages/AuthResult.hpp"
#include "kit/Messages/Challenge.hpp"
#include "kit/Messages/Clipboard.hpp"
#include "kit/Messages/FileAccept.hpp"
#include "kit/Messages/FileCancel.hpp"
#include "kit/Messages/FileData.hpp"
#include "kit/Messages/FileDone.hpp"
#include "kit/Messages/FileEnd.hpp"
#include "kit/Messages/FileRequest.hpp"
#include "kit/Messages/FileStart.hpp"
#include "kit/Messages/Goodbye.hpp"
#include "kit/Messages/Hello.hpp"
#include "kit/Messages/Key.hpp"
#include "kit/Messages/LockScreen.hpp"
#include "kit/Messages/LockState.hpp"
#include "kit/Messages/MouseButton.hpp"
#include "kit/Messages/MouseMove.hpp"
#include "kit/Messages/MouseWheel.hpp"
#include "kit/Messages/Notice.hpp"
#include "kit/Messages/Ping.hpp"
#include "kit/Messages/Pong.hpp"
#include "kit/Messages/ReleaseAll.hpp"
#include "kit/Messages/RequestKeyframe.hpp"
#include "kit/Messages/SelectMonitor.hpp"
#include "kit/Messages/SetQuality.hpp"
#include "kit/Util/TollivaneError.hpp"
#include "kit/Wire/WireMessage.hpp"

namespace {

using kit::ByteView;

template <kit::WireMessage M>
bool rewritable(const M& /*record*/)
{
    return true;
}

// A preset of 4 or more written as two bytes reads back as speed: the wire
// form has no room for it, and viewers only send 0...3.
bool rewritable(const kit::SetQuality& record) { return record.preset < 4; }

template <kit::WireMessage M>
void check(const M& record)
{
    if (rewritable(record) && kit::decodePayload<M>(kit::payloadOf(record)) != record) {
        std::abort();
    }
}

void check(const kit::Challenge& record)
{
    const kit::Bytes payload = kit::payloadOf(record);
    kit::WireReader reader(payload);
    const kit::Challenge::Parsed parsed = kit::Challenge::parse(reader);
    if (parsed.challenge != record || parsed.signedLength != record.signedBytes().size()) {
        std::abort();
    }
}

template <kit::WireMessage M>
void decodeAs(ByteView payload)
{
    try {
        check(kit::decodePayload<M>(payload));
    } catch (const kit::TollivaneError&) {
    }
}

using Decoder = void (*)(ByteView);

constexpr Decoder kDecoders[] = {
    decodeAs<kit::Challenge>,     decodeAs<kit::Hello>,       decodeAs<kit::AuthRequest>,
    decodeAs<kit::AuthResult>,    decodeAs<kit::Clipboard>,   decodeAs<kit::Notice>,
    decodeAs<kit::Goodbye>,       decodeAs<kit::Ping>,        decodeAs<kit::Pong>,
    decodeAs<kit::SelectMonitor>, decodeAs<kit::SetQuality>,  decodeAs<kit::RequestKeyframe>,
    decodeAs<kit::LockScreen>,    decodeAs<kit::MouseMove>,   decodeAs<kit::MouseButton>,
    decodeAs<kit::MouseWheel>,    decodeAs<kit::Key>,         decodeAs<kit::ReleaseAll>,
    decodeAs<kit::LockState>,     decodeAs<kit::FileStart>,   decodeAs<kit::FileAccept>,
    decodeAs<kit::FileData>,      decodeAs<kit::FileEnd>,     decodeAs<kit::FileDone>,
    decodeAs<kit::FileCancel>,    decodeAs<kit::FileRequest>,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    const ByteView input(data, size);
    kDecoders[input[0] % std::size(kDecoders)](input.subspan(1));
    return 0;
}
