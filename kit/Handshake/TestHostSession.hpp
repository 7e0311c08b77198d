#pragma once

#include <functional>
#include <memory>
#include <stop_token>

#include "kit/Util/Bytes.hpp"
#include "kit/Wire/RawMessage.hpp"

namespace kit {

class Connection;

// The host side of a session for the built-in host: after a viewer has signed
// in, it shows a fixed 640 x 360 test picture on one display with the default
// cursor, answers keep-alive Pings, and hands every received message to the
// caller. It captures no screen and injects no input.
class TestHostSession
{
public:
    TestHostSession() = delete;

    static constexpr int kWidth = 640;
    static constexpr int kHeight = 360;
    static constexpr int kBlockSide = 64;
    // Longer Pings get no Pong: the echo must not become a way to make the
    // host send big messages.
    static constexpr std::size_t kMaxPingBytes = 64;

    using OnMessage = std::function<void(const RawMessage&)>;

    // The 64 x 64 test block, B G R X rows: pixel (x, y) is 4x, 4y, 32, 255.
    static Bytes block();
    // The whole test picture, 640 x 360 B G R X pixels, rows 2560 bytes apart:
    // 64, 128, 192, 255 everywhere except the block at the top left.
    static Bytes picture();

    // Sends ScreenInfo, the default cursor and frame 1 (the picture as one
    // solid rect and the block as a lossless rect), then answers Pings and
    // hands every message to `onMessage` (Pings too, after their Pong is
    // queued), on the calling thread in order of arrival. Returns once the
    // peer has gone, the connection failed or `stop` was requested, after
    // closing the connection. Never throws.
    static void run(const std::shared_ptr<Connection>& connection, const OnMessage& onMessage,
                    std::stop_token stop = {});
};

}  // namespace kit
