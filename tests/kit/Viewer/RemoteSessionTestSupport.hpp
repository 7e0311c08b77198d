#pragma once

// Header-only: shared by the remote-session tests.

#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Link/Connection.hpp"
#include "kit/Messages/Frame.hpp"
#include "kit/Picture/SolidColor.hpp"
#include "kit/Util/TollivaneError.hpp"
#include "kit/Util/WorkerPool.hpp"
#include "kit/Viewer/RemoteSession.hpp"
#include "kit/Wire/Proto.hpp"

#include "tests/support/Link/ConnectionThreadsSettle.hpp"
#include "tests/support/Link/SealedPair.hpp"
#include "tests/support/Util/ManualExecutor.hpp"
#include "tests/support/Util/TempDir.hpp"
#include "tests/support/Util/WaitBudget.hpp"

namespace kit::test {

// A frame of one solid rect over the whole picture.
inline Frame solidFrame(std::uint32_t seq, std::uint16_t width, std::uint16_t height,
                        std::uint8_t blue = 10, std::uint8_t green = 20, std::uint8_t red = 30)
{
    const auto colour = SolidColor::encode(blue, green, red);
    return Frame{
        seq,
        width,
        height,
        {FrameRect{0, 0, width, height, proto::kEncSolid, Bytes(colour.begin(), colour.end())}}};
}

inline ScreenInfo screenOf(int displays, int selected, std::string method = "Test")
{
    ScreenInfo info{selected, 800, 600, std::move(method), {}};
    for (int i = 0; i < displays; ++i) {
        info.monitors.push_back(MonitorDesc{"Display", 800 * i, 0, 800, 600, i == 0});
    }
    return info;
}

// One RemoteSession over a sealed loopback pair whose host end the test plays,
// with a manual main thread and clock.
class SessionRig
{
public:
    explicit SessionRig(Quality quality = Quality::balanced,
                        std::optional<int> display = std::nullopt,
                        std::shared_ptr<ClipboardRelay> clipboard = nullptr)
        : executor(std::make_shared<ManualExecutor>(std::make_shared<ManualClock>(1000)))
    {
        session = RemoteSession::create(viewerSession(link), quality, display, std::move(clipboard),
                                        folder.path(), environment());
    }
    ~SessionRig()
    {
        if (session) {
            session->close();
            EXPECT_TRUE(session->waitForTasks(test::kWaitBudget));
        }
    }
    SessionRig(const SessionRig&) = delete;
    SessionRig& operator=(const SessionRig&) = delete;

    static ViewerSession viewerSession(const SealedPair& pair)
    {
        return ViewerSession{pair.viewer, "0123456789abcdef0123456789abcdef", "Studio",
                             "aaaa-bbbb-cccc-dddd-eeee", false};
    }
    RemoteSession::Environment environment()
    {
        return RemoteSession::Environment{executor, executor->sharedClock(), &pool()};
    }
    static WorkerPool& pool()
    {
        static WorkerPool workers(2);
        return workers;
    }

    // The next message the viewer sent, passing over keep-alive Pings.
    RawMessage fromViewer() { return nextFrom(*link.host); }
    static RawMessage nextFrom(Connection& host)
    {
        while (true) {
            auto message = host.receive();
            if (!message) {
                ADD_FAILURE() << "the viewer's side ended";
                return {};
            }
            if (message->type != codeOf(MessageType::ping)) {
                return *message;
            }
        }
    }

    // Reads what the viewer sent until its side has ended. A viewer that
    // closes its socket while bytes of ours lie unread in it makes the kernel
    // answer with a reset rather than the end of the stream; either means the
    // side has ended.
    void drainUntilViewerEnds()
    {
        try {
            while (link.host->receive()) {
            }
        } catch (const TollivaneError& error) {
            if (error.kind() != TollivaneError::Kind::io || error.errorNumber() != ECONNRESET) {
                ADD_FAILURE() << "the host's side failed: " << error.what();
            }
        }
    }

    // Pumps the main thread until `done`, for at most the wait budget of real time.
    bool pumpUntil(const std::function<bool()>& done)
    {
        return executor->runUntil(done, kWaitBudget);
    }
    bool pumpUntilClosed()
    {
        return pumpUntil([this] { return !session->state().get().connected; });
    }

    SealedPair link;
    TempDir folder;
    std::shared_ptr<ManualExecutor> executor;
    std::shared_ptr<RemoteSession> session;
};

}  // namespace kit::test
