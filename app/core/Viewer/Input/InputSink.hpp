#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "kit/Input/KeyOutput.hpp"

namespace kit {
class RemoteSession;
}

namespace app {

// Where the remote view's input goes: the session of the viewer window, in
// the wire's terms (normalised 16-bit positions, wire button numbers, wheel
// steps of 120 per notch, key outputs). Main thread only.
class InputSink
{
public:
    virtual ~InputSink() = default;

    virtual void mouseMove(std::uint16_t nx, std::uint16_t ny) = 0;
    virtual void mouseButton(std::uint8_t button, bool down, std::uint16_t nx,
                             std::uint16_t ny) = 0;
    virtual void wheel(std::int16_t delta, bool horizontal, std::uint16_t nx, std::uint16_t ny) = 0;
    virtual void send(const std::vector<kit::KeyOutput>& output) = 0;
    // Lets copied text reach the remote computer before a paste key does.
    virtual void checkClipboard() = 0;

    // The sink over a session, which it keeps alive.
    static std::shared_ptr<InputSink> of(std::shared_ptr<kit::RemoteSession> session);
};

}  // namespace app
