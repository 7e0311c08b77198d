/*
 * Produces the fixed test picture and drives one host-side session over an already signed-in
 * connection. block() and picture() build raw pixels. firstFrame encodes the same picture as a
 * full-screen solid rect in kBackground, then the block as a lossless rect at the origin, so a
 * viewer that draws the rects in order ends up with exactly picture(). run sends the opening
 * messages once, then receives until the connection ends, answering small Pings and passing every
 * message on.
 */
#include "kit/Handshake/TestHostSession.hpp"

#include <cstddef>
#include <exception>

#include "kit/Link/Connection.hpp"
#include "kit/Messages/CursorShape.hpp"
#include "kit/Messages/Frame.hpp"
#include "kit/Messages/Pong.hpp"
#include "kit/Messages/ScreenInfo.hpp"
#include "kit/Picture/LosslessTile.hpp"
#include "kit/Picture/SolidColor.hpp"
#include "kit/Wire/Proto.hpp"

namespace kit {
namespace {

// Shared by the solid rect and picture(), so the encoded frame and the reference pixels cannot
// disagree.
constexpr std::uint8_t kBackground[4] = {64, 128, 192, 255};

Frame firstFrame()
{
    const auto solid = SolidColor::encode(kBackground[0], kBackground[1], kBackground[2]);
    // The block's rows are 64 * 4 = 256 bytes apart.
    const Bytes tile =
        LosslessTile::encode(TestHostSession::block(), std::size_t{TestHostSession::kBlockSide} * 4,
                             TestHostSession::kBlockSide, TestHostSession::kBlockSide);
    Frame frame;
    frame.seq = 1;
    frame.width = TestHostSession::kWidth;
    frame.height = TestHostSession::kHeight;
    // The order matters: the solid rect covers the whole screen first, and the tile then overdraws
    // the top-left 64 x 64.
    frame.rects.push_back(FrameRect{0, 0, TestHostSession::kWidth, TestHostSession::kHeight,
                                    proto::kEncSolid, Bytes(solid.begin(), solid.end())});
    frame.rects.push_back(FrameRect{0, 0, TestHostSession::kBlockSide, TestHostSession::kBlockSide,
                                    proto::kEncLossless, tile});
    return frame;
}

}  // namespace

Bytes TestHostSession::block()
{
    Bytes pixels(std::size_t{kBlockSide} * kBlockSide * 4);
    for (int y = 0; y < kBlockSide; ++y) {
        for (int x = 0; x < kBlockSide; ++x) {
            std::uint8_t* p = &pixels[(std::size_t(y) * kBlockSide + std::size_t(x)) * 4];
            // 4 * x reaches at most 252 at x = 63, so the value never wraps a byte.
            p[0] = static_cast<std::uint8_t>(4 * x);
            p[1] = static_cast<std::uint8_t>(4 * y);
            p[2] = 32;
            p[3] = 255;
        }
    }
    return pixels;
}

Bytes TestHostSession::picture()
{
    Bytes pixels(std::size_t{kWidth} * kHeight * 4);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = kBackground[0];
        pixels[i + 1] = kBackground[1];
        pixels[i + 2] = kBackground[2];
        pixels[i + 3] = kBackground[3];
    }
    const Bytes tile = block();
    const std::size_t blockRow = std::size_t{kBlockSide} * 4;
    for (std::size_t y = 0; y < std::size_t{kBlockSide}; ++y) {
        for (std::size_t x = 0; x < std::size_t{kBlockSide}; ++x) {
            // The fourth byte stays that of the background.
            for (std::size_t c = 0; c < 3; ++c) {
                // The destination steps by kWidth pixels per row and the source by 64. For
                // example, pixel (1, 1) lands at (640 + 1) * 4 = 2564 and is read from 256 + 4 =
                // 260.
                pixels[(y * kWidth + x) * 4 + c] = tile[y * blockRow + x * 4 + c];
            }
        }
    }
    return pixels;
}

void TestHostSession::run(const std::shared_ptr<Connection>& connection, const OnMessage& onMessage,
                          std::stop_token stop)
{
    ScreenInfo screen;
    screen.selected = 0;
    screen.width = kWidth;
    screen.height = kHeight;
    screen.method = "Test";
    screen.monitors.push_back(MonitorDesc{"Test display", 0, 0, kWidth, kHeight, true});
    connection->send(screen);
    connection->send(CursorShape{CursorShape::DefaultArrow{0, 0}});
    connection->send(firstFrame());

    try {
        // An empty result ends the loop normally. A failing connection throws instead, and that is
        // caught below.
        while (auto message = connection->receive(stop)) {
            // A Ping longer than kMaxPingBytes gets no Pong but still reaches onMessage below.
            if (message->type == codeOf(MessageType::ping) &&
                message->payload.size() <= kMaxPingBytes) {
                connection->send(Pong{message->payload});
            }
            if (onMessage) {
                onMessage(*message);
            }
        }
    } catch (...) {
        // The session ends the same way whatever ended the connection.
    }
    // Reached on every path out of the loop, whether it ended by stop, by the peer going away, or
    // by an exception.
    connection->close();
}

}  // namespace kit
