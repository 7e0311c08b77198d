#pragma once

#include <functional>
#include <limits>
#include <memory>
#include <stop_token>
#include <string>

#include "kit/Picture/FramePipeline.hpp"
#include "kit/Viewer/RemoteSession.hpp"
#include "kit/Wire/RawMessage.hpp"

namespace kit {

// The receive loop of one session, on its own thread. It touches only the
// connection, the counters, the file transfer and the request window (each
// safe from any thread) and reaches the session through the main thread: it
// hops there for every change of session state and waits for the hop (or for
// stop) before it takes the next message. Owned by the session's task.
class RemoteSession::ReceiveLoop
{
public:
    ReceiveLoop(const RemoteSession& session, std::weak_ptr<RemoteSession> weak);

    // Receives and acts on messages until the connection ends or `stop` is
    // asked; an ending is handed to the session's finish().
    void run(std::stop_token stop);

private:
    // Runs `work` with the session on the main thread and waits until it has
    // run. False when the loop is asked to stop meanwhile: the main thread may
    // be the one that waits for the loop to go.
    bool onMain(const std::stop_token& stop, std::function<void(RemoteSession&)> work);
    void end(std::string reason, bool lost, bool cutShort, const std::stop_token& stop);
    // The host broke the protocol.
    void protocolEnd(bool sizeChangedTooOften, const std::stop_token& stop);
    // Acts on one message; false when the loop ends.
    bool handle(const RawMessage& message, const std::stop_token& stop);
    bool screenInfo(const RawMessage& message, const std::stop_token& stop);
    bool frame(const RawMessage& message, const std::stop_token& stop);

    const std::weak_ptr<RemoteSession> m_session;
    const std::shared_ptr<MainExecutor> m_executor;
    const std::shared_ptr<MonotonicClock> m_clock;
    const std::shared_ptr<Connection> m_connection;
    const std::shared_ptr<SessionCounters> m_counters;
    const std::shared_ptr<FileTransfer> m_files;
    const std::shared_ptr<FileRequestWindow> m_fileRequest;
    FramePipeline m_pipeline;
    double m_lastKeyframe = -std::numeric_limits<double>::infinity();
};

}  // namespace kit
