/*
 * Forwards every InputSink call unchanged to a kit::RemoteSession. of() is the only way to build
 * one, and the sink's shared pointer to the session keeps that session alive for as long as the
 * sink lives.
 */
#include "app/core/Viewer/Input/InputSink.hpp"

#include <utility>

#include "kit/Viewer/RemoteSession.hpp"

namespace app {
namespace {

class SessionSink final : public InputSink
{
public:
    explicit SessionSink(std::shared_ptr<kit::RemoteSession> session)
        : m_session(std::move(session))
    {}

    void mouseMove(std::uint16_t nx, std::uint16_t ny) override { m_session->mouseMove(nx, ny); }
    void mouseButton(std::uint8_t button, bool down, std::uint16_t nx, std::uint16_t ny) override
    {
        m_session->mouseButton(button, down, nx, ny);
    }
    void wheel(std::int16_t delta, bool horizontal, std::uint16_t nx, std::uint16_t ny) override
    {
        m_session->wheel(delta, horizontal, nx, ny);
    }
    void send(const std::vector<kit::KeyOutput>& output) override { m_session->send(output); }
    void checkClipboard() override { m_session->checkClipboard(); }

private:
    // Const once constructed, so a sink never changes session; RemoteInput::attach replaces the
    // whole sink instead.
    const std::shared_ptr<kit::RemoteSession> m_session;
};

}  // namespace

std::shared_ptr<InputSink> InputSink::of(std::shared_ptr<kit::RemoteSession> session)
{
    return std::make_shared<SessionSink>(std::move(session));
}

}  // namespace app
