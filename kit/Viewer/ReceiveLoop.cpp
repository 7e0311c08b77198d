/*
 * Runs one session's receive loop. run() takes messages from the connection, counts their bytes
 * and passes each one to handle(), which dispatches by message kind. Work that needs only the
 * connection, counters, file transfer or request window happens on the loop's thread. Every change
 * to the session goes through onMain(), which posts to the executor and blocks until the work has
 * run or stop is asked. Endings caused by a receive error, a goodbye or a protocol breach go
 * through end() to the owner's finish(). A handler that returns false ends run().
 */
#include "kit/Viewer/ReceiveLoop.hpp"

#include <cstdint>
#include <optional>
#include <utility>

#include "kit/Handshake/SessionKeepalive.hpp"
#include "kit/Link/Connection.hpp"
#include "kit/Messages/Frame.hpp"
#include "kit/Messages/FrameAck.hpp"
#include "kit/Messages/RequestKeyframe.hpp"
#include "kit/Transfer/FileRequestWindow.hpp"
#include "kit/Transfer/FileTransfer.hpp"
#include "kit/Util/OneShot.hpp"
#include "kit/Util/TollivaneError.hpp"
#include "kit/Util/Utf8.hpp"
#include "kit/Viewer/SessionCounters.hpp"
#include "kit/Viewer/SessionTexts.hpp"

namespace kit {

// m_pipeline is built from m_clock because parts.clock has already been moved from. This works
// only because m_clock is declared before m_pipeline, so that member order must stay.
ReceiveLoop::ReceiveLoop(Parts parts, std::weak_ptr<Owner> owner)
    : m_owner(std::move(owner)),
      m_executor(std::move(parts.executor)),
      m_clock(std::move(parts.clock)),
      m_connection(std::move(parts.connection)),
      m_counters(std::move(parts.counters)),
      m_files(std::move(parts.files)),
      m_fileRequest(std::move(parts.fileRequest)),
      m_pipeline(m_clock, parts.pool)
{}

void ReceiveLoop::run(std::stop_token stop)
{
    while (!stop.stop_requested()) {
        std::optional<RawMessage> message;
        try {
            message = m_connection->receive(stop);
        } catch (const TollivaneError& error) {
            // A cancelled receive means stop was asked, so the loop returns without telling the
            // owner. Any other error reports its close reason and whether the link was lost;
            // cutShort is true only for the cutShort kind.
            if (error.kind() != TollivaneError::Kind::cancelled) {
                end(SessionTexts::closeReason(error), SessionTexts::isLostLink(error),
                    error.kind() == TollivaneError::Kind::cutShort, stop);
            }
            return;
        } catch (const std::exception& error) {
            end(SessionTexts::closeReason(error), SessionTexts::isLostLink(error), false, stop);
            return;
        }
        // A receive that returns nothing and throws nothing is read as the connection ending, and
        // is reported as a lost link.
        if (!message) {
            end(SessionTexts::kConnectionLost, true, false, stop);
            return;
        }
        // Bytes are counted for every message, including kinds that handle() then ignores.
        m_counters->addBytes(static_cast<std::int64_t>(message->payload.size()));
        if (!handle(*message, stop)) {
            return;
        }
    }
}

bool ReceiveLoop::onMain(const std::stop_token& stop, std::function<void(Owner&)> work)
{
    // The flag is set after the work has run, or after the owner is found gone, so the wait below
    // ends in both cases.
    auto ran = std::make_shared<OneShot<>>();
    m_executor->post([owner = m_owner, ran, work = std::move(work)] {
        if (auto alive = owner.lock()) {
            work(*alive);
        }
        ran->set();
    });
    // Real time, not the session's clock: only the main thread or a stop
    // ends this wait, and a test's manual clock must not count it as a waiter.
    SystemClock clock;
    // With no timeout, only the posted task setting the flag or a stop request ends this wait. A
    // stop makes it return false.
    return ran->wait(OneShot<>::kNoTimeout, clock, stop);
}

void ReceiveLoop::end(std::string reason, bool lost, bool cutShort, const std::stop_token& stop)
{
    onMain(stop, [reason = std::move(reason), lost, cutShort](Owner& session) {
        session.finish(reason, lost, cutShort);
    });
}

void ReceiveLoop::protocolEnd(bool sizeChangedTooOften, const std::stop_token& stop)
{
    // Unlike a receive error, a protocol breach closes the connection itself, and it is never
    // reported as a lost link.
    m_connection->close();
    end(sizeChangedTooOften ? SessionTexts::kSizeChangedTooOften : SessionTexts::kInvalidResponse,
        false, false, stop);
}

bool ReceiveLoop::handle(const RawMessage& message, const std::stop_token& stop)
{
    const auto kind = message.kind();
    // Messages of an unknown kind are skipped and the loop goes on.
    if (!kind) {
        return true;
    }
    switch (*kind) {
        case MessageType::screenInfo:
            return screenInfo(message, stop);
        case MessageType::frame:
            return frame(message, stop);
        case MessageType::cursorShape:
            if (auto shape = cursorFrom(message.payload)) {
                return onMain(stop, [shape = std::move(*shape)](Owner& session) {
                    session.setCursor(shape);
                });
            }
            return true;
        case MessageType::clipboard:
            // Clipboard text that is empty, larger than kMaxClipboardBytes (4 MiB) or not valid
            // UTF-8 is dropped silently. This is what lets applyClipboard rely on those rules.
            if (message.payload.empty() || message.payload.size() > kMaxClipboardBytes ||
                !isValidUtf8(message.payload)) {
                return true;
            }
            return onMain(stop,
                          [text = std::string(message.payload.begin(), message.payload.end())](
                              Owner& session) { session.applyClipboard(text); });
        case MessageType::pong:
            if (auto rtt = SessionKeepalive::roundTripMs(message.payload, m_clock->now())) {
                m_counters->setRtt(*rtt);
            }
            return true;
        case MessageType::notice: {
            std::string text = SessionTexts::hostText(message.payload);
            // A notice whose host text comes out empty is skipped, with no hop to the main thread.
            if (text.empty()) {
                return true;
            }
            return onMain(stop,
                          [text = std::move(text)](Owner& session) { session.showNotice(text); });
        }
        case MessageType::goodbye: {
            std::string reason = SessionTexts::hostText(message.payload);
            // A goodbye with empty text is ignored and the loop goes on. Any other goodbye closes
            // the connection and ends the loop, and it counts as lost only when the reason equals
            // kHostQuit.
            if (reason.empty()) {
                return true;
            }
            m_connection->close();
            const bool lost = reason == SessionTexts::kHostQuit;
            end(std::move(reason), lost, false, stop);
            return false;
        }
        case MessageType::fileCancel:
            // The first four payload bytes all zero means id 0. Any other id goes to the file
            // transfer like the other file messages.
            if (message.payload.size() >= 4 && message.payload[0] == 0 && message.payload[1] == 0 &&
                message.payload[2] == 0 && message.payload[3] == 0) {
                // Id 0 answers a file request of this viewer: no files
                // will come for it.
                m_fileRequest->refused();
                // The request window learns of the refusal on this thread, before the owner is
                // told on the main thread.
                return onMain(stop, [text = SessionTexts::refusalText(message.payload)](
                                        Owner& session) { session.fileRequestRefused(text); });
            }
            m_files->handle(message);
            return true;
        case MessageType::fileStart:
        case MessageType::fileAccept:
        case MessageType::fileData:
        case MessageType::fileEnd:
        case MessageType::fileDone:
            m_files->handle(message);
            return true;
        default:
            return true;
    }
}

// Empty payload hides the cursor. One to three bytes are ignored. Exactly four bytes give the
// hotspot as two little-endian 16-bit values and the default arrow. Anything longer carries a PNG
// after the hotspot. For example, bytes 0x10 0x00 0x20 0x01 give hotX 16 and hotY 0x120 = 288.
std::optional<CursorShape::Shape> ReceiveLoop::cursorFrom(ByteView payload)
{
    if (payload.empty()) {
        return CursorShape::Hidden{};
    }
    if (payload.size() < 4) {
        return std::nullopt;
    }
    const auto hotX = static_cast<std::uint16_t>(payload[0] | payload[1] << 8);
    const auto hotY = static_cast<std::uint16_t>(payload[2] | payload[3] << 8);
    if (payload.size() == 4) {
        return CursorShape::DefaultArrow{hotX, hotY};
    }
    const ByteView png = payload.subspan(4);
    // A bad PNG makes the whole message ignored, so the session keeps its current cursor.
    if (!CursorShape::isValidPng(png)) {
        return std::nullopt;
    }
    return CursorShape::Image{hotX, hotY, Bytes(png.begin(), png.end())};
}

bool ReceiveLoop::screenInfo(const RawMessage& message, const std::stop_token& stop)
{
    std::optional<ScreenInfo> info;
    try {
        info = message.decode<ScreenInfo>();
    } catch (const TollivaneError&) {
    }
    // A decode error and a decoded screen without a valid size are treated alike, as a protocol
    // breach.
    if (!info || !info->hasValidSize()) {
        protocolEnd(false, stop);
        return false;
    }
    return onMain(stop, [info = std::move(*info)](Owner& session) { session.setScreen(info); });
}

bool ReceiveLoop::frame(const RawMessage& message, const std::stop_token& stop)
{
    std::optional<Frame> decoded;
    try {
        decoded = message.decode<Frame>();
    } catch (const TollivaneError&) {
        protocolEnd(false, stop);
        return false;
    }
    auto painted = m_pipeline.apply(*decoded, stop);
    // Stop is checked before the null result, so a stop during decoding is not reported as a
    // protocol breach.
    if (stop.stop_requested()) {
        return false;
    }
    if (!painted) {
        // A failed apply is a breach. Its reason depends on whether the pipeline saw the size
        // change too often.
        protocolEnd(m_pipeline.sizeChangedTooOften(), stop);
        return false;
    }
    // The host paces itself by the acknowledgements, so it hears of the
    // frame before the view does.
    m_connection->send(FrameAck{decoded->seq});
    const double now = m_clock->now();
    // A keyframe is asked for only when some rects failed and at least kKeyframeInterval seconds
    // have passed since the last request. m_lastKeyframe starts at minus infinity, so the first
    // failing frame always asks. With failures at 10.2 and 10.9, only 10.2 asks; the next request
    // can come at 11.2 or later.
    if (painted->applied.failures > 0 && now - m_lastKeyframe >= kKeyframeInterval) {
        m_connection->send(RequestKeyframe{});
        m_lastKeyframe = now;
    }
    m_counters->addFrame();
    // The lease is taken here, before the main thread has it, so the
    // buffer cannot be chosen for painting in between.
    auto lease = std::make_shared<PixelSurface::Hold>(painted->applied.surface);
    // The lease travels in a shared_ptr, which keeps the lambda copyable as std::function
    // requires; show() then takes the hold by move.
    return onMain(stop, [lease, painted = std::move(*painted)](Owner& session) {
        session.show(std::move(*lease), painted.applied.changed, painted.width, painted.height,
                     painted.applied.encodings);
    });
}

}  // namespace kit
