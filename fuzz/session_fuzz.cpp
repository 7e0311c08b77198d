// Links: kit::viewer
// Host bytes as a viewer's session reads them: cursor payloads, notice and
// goodbye texts, Pong echoes, the reasons of refused file requests, and
// frames through the frame pipeline (its limits, the size-change count and
// the painting of every rect encoding).
// The first byte picks the reader; the rest is the payload.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "kit/Handshake/SessionKeepalive.hpp"
#include "kit/Messages/Frame.hpp"
#include "kit/Picture/FramePipeline.hpp"
#include "kit/Util/MonotonicClock.hpp"
#include "kit/Util/TollivaneError.hpp"
#include "kit/Util/WorkerPool.hpp"
#include "kit/Viewer/ReceiveLoop.hpp"
#include "kit/Viewer/SessionTexts.hpp"
#include "kit/Wire/WireMessage.hpp"

namespace {

// Frames larger than this are checked but not painted, so a fuzzing run
// stays within its memory limit; the limits themselves are still exercised.
constexpr std::int64_t kMaxPaintedPixels = 1024 * 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    const kit::ByteView payload(data + 1, size - 1);
    switch (data[0] % 5) {
        case 0:
            (void)kit::ReceiveLoop::cursorFrom(payload);
            break;
        case 1: {
            const std::string text = kit::SessionTexts::hostText(payload);
            if (text.size() > 4 * kit::SessionTexts::kMaxNoticeLength) {
                __builtin_trap();
            }
            break;
        }
        case 2:
            (void)kit::SessionKeepalive::roundTripMs(payload, 1e6);
            break;
        case 3: {
            const std::string text = kit::SessionTexts::refusalText(payload);
            if (text.size() > 4 * kit::SessionTexts::kMaxNoticeLength) {
                __builtin_trap();
            }
            break;
        }
        default: {
            static kit::WorkerPool pool(2);
            static auto clock = std::make_shared<kit::ManualClock>(0);
            // One pipeline across inputs, as a session keeps one across frames.
            static kit::FramePipeline pipeline(clock, &pool);
            try {
                const auto frame = kit::decodePayload<kit::Frame>(payload);
                if (std::int64_t{frame.width} * frame.height <= kMaxPaintedPixels) {
                    (void)pipeline.apply(frame);
                }
            } catch (const kit::TollivaneError&) {
            }
            clock->advance(0.5);
            break;
        }
    }
    return 0;
}
