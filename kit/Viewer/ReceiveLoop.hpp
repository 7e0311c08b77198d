#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "kit/Messages/CursorShape.hpp"
#include "kit/Messages/ScreenInfo.hpp"
#include "kit/Picture/FramePipeline.hpp"
#include "kit/Picture/FrameSurface.hpp"
#include "kit/Picture/PixelSurface.hpp"
#include "kit/Util/Bytes.hpp"
#include "kit/Util/MainExecutor.hpp"
#include "kit/Util/MonotonicClock.hpp"
#include "kit/Wire/RawMessage.hpp"

namespace kit {

class Connection;
class FileRequestWindow;
class FileTransfer;
class SessionCounters;
class WorkerPool;

// The receive loop of one session, on its own thread. It touches only the
// connection, the counters, the file transfer and the request window (each
// safe from any thread) and reaches its session, the Owner, through the main
// thread: it hops there for every change of session state and waits for the
// hop (or for stop) before it takes the next message. Owned by the session's
// task; it holds the session weakly, and a hop that finds it gone does
// nothing.
class ReceiveLoop
{
public:
    // What the loop changes of its session. Called on the main thread, one
    // message's change at a time and in the order of the messages.
    class Owner
    {
    public:
        virtual void setScreen(const ScreenInfo& info) = 0;
        // A new picture in the leased buffer, `changed` its changed rects.
        virtual void show(PixelSurface::Hold lease, const std::vector<FrameSurface::Rect>& changed,
                          int width, int height, const std::set<std::uint8_t>& encodings) = 0;
        virtual void setCursor(CursorShape::Shape shape) = 0;
        // Copied text from the host: valid UTF-8, not empty, at most
        // kMaxClipboardBytes.
        virtual void applyClipboard(const std::string& text) = 0;
        // The host's notice, as it is shown.
        virtual void showNotice(const std::string& text) = 0;
        // The host refused this viewer's file request, with the text shown.
        virtual void fileRequestRefused(const std::string& text) = 0;
        // The loop's ending: `cutShort` when the connection broke off in the
        // middle of a message.
        virtual void finish(std::string reason, bool lost, bool cutShort) = 0;

    protected:
        ~Owner() = default;
    };

    // The session's parts the loop works with.
    struct Parts
    {
        std::shared_ptr<MainExecutor> executor;
        // Times the keyframe requests and the round trip.
        std::shared_ptr<MonotonicClock> clock;
        // Decodes rects in parallel; null: the process-wide pool.
        WorkerPool* pool = nullptr;
        std::shared_ptr<Connection> connection;
        std::shared_ptr<SessionCounters> counters;
        std::shared_ptr<FileTransfer> files;
        std::shared_ptr<FileRequestWindow> fileRequest;
    };

    // A picture with rects that failed to decode asks the host for a
    // keyframe at most this often (seconds).
    static constexpr double kKeyframeInterval = 1.0;
    // Copied text from the host beyond this many bytes is dropped.
    static constexpr std::size_t kMaxClipboardBytes = std::size_t{4} * 1024 * 1024;

    ReceiveLoop(Parts parts, std::weak_ptr<Owner> owner);

    // A cursor payload as the session applies it; nothing for one it ignores.
    static std::optional<CursorShape::Shape> cursorFrom(ByteView payload);

    // Receives and acts on messages until the connection ends or `stop` is
    // asked; an ending is handed to the owner's finish().
    void run(std::stop_token stop);

private:
    // Runs `work` with the owner on the main thread and waits until it has
    // run. False when the loop is asked to stop meanwhile: the main thread may
    // be the one that waits for the loop to go.
    bool onMain(const std::stop_token& stop, std::function<void(Owner&)> work);
    void end(std::string reason, bool lost, bool cutShort, const std::stop_token& stop);
    // The host broke the protocol.
    void protocolEnd(bool sizeChangedTooOften, const std::stop_token& stop);
    // Acts on one message; false when the loop ends.
    bool handle(const RawMessage& message, const std::stop_token& stop);
    bool screenInfo(const RawMessage& message, const std::stop_token& stop);
    bool frame(const RawMessage& message, const std::stop_token& stop);

    const std::weak_ptr<Owner> m_owner;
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
