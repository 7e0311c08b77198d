#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace kit {

// The one-byte type code of every wire message. Codes 1-9 travel from host to
// viewer, 19-32 from viewer to host, 40-46 carry file transfer.
enum class MessageType : std::uint8_t
{
    challenge = 1,
    authResult = 2,
    screenInfo = 3,
    frame = 4,
    cursorShape = 5,
    clipboard = 6,
    pong = 7,
    notice = 8,
    goodbye = 9,
    authRequest = 19,
    hello = 20,
    mouseMove = 21,
    mouseButton = 22,
    mouseWheel = 23,
    key = 24,
    frameAck = 25,
    selectMonitor = 26,
    setQuality = 27,
    requestKeyframe = 28,
    ping = 29,
    releaseAll = 30,
    lockState = 31,
    lockScreen = 32,
    fileStart = 40,
    fileAccept = 41,
    fileData = 42,
    fileEnd = 43,
    fileDone = 44,
    fileCancel = 45,
    fileRequest = 46,
};

// Every case, in declaration order.
inline constexpr std::array<MessageType, 30> kAllMessageTypes = {
    MessageType::challenge,
    MessageType::authResult,
    MessageType::screenInfo,
    MessageType::frame,
    MessageType::cursorShape,
    MessageType::clipboard,
    MessageType::pong,
    MessageType::notice,
    MessageType::goodbye,
    MessageType::authRequest,
    MessageType::hello,
    MessageType::mouseMove,
    MessageType::mouseButton,
    MessageType::mouseWheel,
    MessageType::key,
    MessageType::frameAck,
    MessageType::selectMonitor,
    MessageType::setQuality,
    MessageType::requestKeyframe,
    MessageType::ping,
    MessageType::releaseAll,
    MessageType::lockState,
    MessageType::lockScreen,
    MessageType::fileStart,
    MessageType::fileAccept,
    MessageType::fileData,
    MessageType::fileEnd,
    MessageType::fileDone,
    MessageType::fileCancel,
    MessageType::fileRequest,
};

// The case whose code is `code`, or nothing for a code without a case.
constexpr std::optional<MessageType> messageTypeFromCode(std::uint8_t code)
{
    if ((code >= 1 && code <= 9) || (code >= 19 && code <= 32) || (code >= 40 && code <= 46)) {
        return static_cast<MessageType>(code);
    }
    return std::nullopt;
}

constexpr std::uint8_t codeOf(MessageType type) { return static_cast<std::uint8_t>(type); }

}  // namespace kit
