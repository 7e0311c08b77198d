#pragma once

#include <cstddef>
#include <exception>
#include <string>

#include "kit/Handshake/SignInTexts.hpp"
#include "kit/Util/Bytes.hpp"
#include "kit/Viewer/SessionCounters.hpp"

namespace kit {

// The texts a remote session shows: how it ended, the host's notices and
// refusals, and the figures of each tick. Pure functions, callable on any
// thread; numbers never go through the C locale.
struct SessionTexts
{
    SessionTexts() = delete;

    // Ending texts.
    static constexpr const char* kConnectionLost = "The connection was lost.";
    static constexpr const char* kInvalidResponse = sign_in_texts::kInvalidResponse;
    static constexpr const char* kSizeChangedTooOften =
        "The remote computer sent an invalid response: the screen size changed too often.";
    // The host's goodbye after which the window reconnects.
    static constexpr const char* kHostQuit = "The remote computer closed Tollivane.";

    // A host's notice is read from at most this many bytes and shown with at
    // most this many characters.
    static constexpr std::size_t kMaxNoticeBytes = 1000;
    static constexpr std::size_t kMaxNoticeLength = 300;

    // The text of one tick: frames and bytes counted over `seconds`, the
    // round trip in milliseconds (negative: unknown), the picture size (0:
    // none yet) and the capture method.
    static std::string stats(const SessionCounters::Snapshot& figures, double seconds, int width,
                             int height, const std::string& method);
    // The ending text and the reconnect decision for an error that ended the
    // receive loop.
    static std::string closeReason(const std::exception& error);
    static bool isLostLink(const std::exception& error);
    // The text of a Notice or Goodbye payload, cleaned; may be empty.
    static std::string hostText(ByteView payload);
    // The host's reason in a FileCancel payload of id 0 (a refused file
    // request); empty when it sent none or a malformed one.
    static std::string refusalText(ByteView payload);
};

}  // namespace kit
