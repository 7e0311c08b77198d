// Links: kit::viewer
// A recorded stream of 300 desktop-like 1920 x 1080 frames (a 4 x 4 grid of
// 480 x 270 rects: JPEG on the left half, lossless tiles on the right), made
// here with libjpeg-turbo and zlib, replayed by a host connection into a
// RemoteSession over loopback. Next to it, the stages on their own: the
// bare single-thread decode of the same rects (libjpeg-turbo and zlib
// alone), the receive path without painting, painting with the worker pool,
// and one hop to the main thread and back. After the run a summary prints
// the per-frame milliseconds of each stage and whether the session beats the
// bare single-thread decode rate.
#include <turbojpeg.h>
#include <zlib.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "kit/Link/Connection.hpp"
#include "kit/Messages/Frame.hpp"
#include "kit/Messages/FrameAck.hpp"
#include "kit/Picture/FrameSurface.hpp"
#include "kit/Picture/LosslessTile.hpp"
#include "kit/Util/ThreadExecutor.hpp"
#include "kit/Util/WorkerPool.hpp"
#include "kit/Viewer/RemoteSession.hpp"

#include "tests/kit/Picture/RectDecoderTestSupport.hpp"
#include "tests/support/Link/SealedPair.hpp"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kTileWidth = 480;
constexpr int kTileHeight = 270;
constexpr int kStreamFrames = 300;
constexpr int kDistinctFrames = 10;
// Frames the host sends ahead of the acknowledgements, as a host paces
// itself.
constexpr int kInFlight = 4;

// The per-frame milliseconds each stage measured, for the summary.
std::map<std::string, double>& stageMs()
{
    static std::map<std::string, double> stages;
    return stages;
}

const std::vector<kit::Frame>& distinctFrames()
{
    static const std::vector<kit::Frame> frames = [] {
        std::vector<kit::Frame> made;
        for (std::uint32_t variant = 0; variant < kDistinctFrames; ++variant) {
            kit::Frame frame{variant + 1, kWidth, kHeight, {}};
            for (int y = 0; y < kHeight; y += kTileHeight) {
                for (int x = 0; x < kWidth; x += kTileWidth) {
                    const std::uint32_t seed = variant * 131 + static_cast<std::uint32_t>(x + y);
                    if (x < kWidth / 2) {
                        frame.rects.push_back(kit::test::jpegRect(
                            x, y, kTileWidth, kTileHeight,
                            kit::test::makeJpeg(kTileWidth, kTileHeight, 75, seed)));
                    } else {
                        frame.rects.push_back(
                            kit::test::losslessRect(x, y, kTileWidth, kTileHeight, seed));
                    }
                }
            }
            made.push_back(std::move(frame));
        }
        return made;
    }();
    return frames;
}

// The stream as the host sends it: 300 encoded Frame payloads.
const std::vector<kit::Bytes>& stream()
{
    static const std::vector<kit::Bytes> payloads = [] {
        std::vector<kit::Bytes> made;
        for (int i = 0; i < kStreamFrames; ++i) {
            kit::Frame frame = distinctFrames()[static_cast<std::size_t>(i % kDistinctFrames)];
            frame.seq = static_cast<std::uint32_t>(i + 1);
            made.push_back(kit::payloadOf(frame));
        }
        return made;
    }();
    return payloads;
}

// Sends the stream from the host end, keeping at most kInFlight frames
// unacknowledged, and returns once every frame was acknowledged.
void replay(kit::Connection& host)
{
    std::size_t sent = 0;
    std::size_t acked = 0;
    while (acked < stream().size()) {
        while (sent < stream().size() && sent - acked < kInFlight) {
            host.send(kit::codeOf(kit::MessageType::frame), stream()[sent]);
            ++sent;
        }
        const auto message = host.receive();
        if (!message) {
            throw std::runtime_error("the viewer went away");
        }
        if (message->kind() == kit::MessageType::frameAck) {
            ++acked;
        }
    }
}

void reportFrames(benchmark::State& state, const std::string& stage, double seconds)
{
    const double frames = static_cast<double>(state.iterations()) * kStreamFrames;
    state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    if (seconds > 0) {
        stageMs()[stage] = seconds * 1000 / frames;
    }
}

// libjpeg-turbo and zlib alone, one thread, into one scratch picture.
void BM_BareDecodeOneThread(benchmark::State& state)
{
    std::unique_ptr<void, int (*)(tjhandle)> jpeg(tjInitDecompress(), tjDestroy);
    kit::Bytes scratch(std::size_t{kWidth} * kHeight * 4);
    kit::Bytes filtered;
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (int i = 0; i < kStreamFrames; ++i) {
            const kit::Frame& frame =
                distinctFrames()[static_cast<std::size_t>(i % kDistinctFrames)];
            for (const kit::FrameRect& rect : frame.rects) {
                std::uint8_t* origin = scratch.data() + (std::size_t{rect.y} * kWidth + rect.x) * 4;
                if (rect.encoding == kit::proto::kEncJpeg) {
                    tjDecompress2(jpeg.get(), rect.data.data(), rect.data.size(), origin,
                                  rect.width, kWidth * 4, rect.height, TJPF_BGRA, 0);
                    continue;
                }
                const std::size_t rowBytes = std::size_t{rect.width} * 3;
                filtered.resize(rowBytes * rect.height + 4);
                z_stream z{};
                inflateInit2(&z, -15);
                z.next_in = const_cast<Bytef*>(rect.data.data());
                z.avail_in = static_cast<uInt>(rect.data.size());
                z.next_out = filtered.data();
                z.avail_out = static_cast<uInt>(rowBytes * rect.height);
                inflate(&z, Z_FINISH);
                inflateEnd(&z);
                for (std::size_t row = 0; row < rect.height; ++row) {
                    kit::LosslessTile::sumRow(filtered.data() + row * rowBytes,
                                              origin + row * kWidth * 4, rect.width);
                }
            }
        }
        benchmark::DoNotOptimize(scratch.data());
    }
    reportFrames(state, "bare decode, one thread",
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
}
BENCHMARK(BM_BareDecodeOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

// Painting the same frames into a FrameSurface with the process's pool.
void BM_PaintWithPool(benchmark::State& state)
{
    auto surface = kit::FrameSurface::make(kWidth, kHeight);
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (int i = 0; i < kStreamFrames; ++i) {
            benchmark::DoNotOptimize(surface->apply(
                distinctFrames()[static_cast<std::size_t>(i % kDistinctFrames)].rects));
        }
    }
    reportFrames(state, "decode and paint, all cores",
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
}
BENCHMARK(BM_PaintWithPool)->Unit(benchmark::kMillisecond)->UseRealTime();

// The stream over a sealed loopback connection, received and acknowledged
// without painting.
void BM_ReceiveOnly(benchmark::State& state)
{
    double seconds = 0;
    for (auto _ : state) {
        kit::test::SealedPair link;
        const auto started = std::chrono::steady_clock::now();
        std::thread viewer([&] {
            while (const auto message = link.viewer->receive()) {
                if (message->kind() == kit::MessageType::frame) {
                    link.viewer->send(kit::FrameAck{message->decode<kit::Frame>().seq});
                }
            }
        });
        replay(*link.host);
        seconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        link.viewer->close();
        viewer.join();
    }
    reportFrames(state, "receive", seconds);
}
BENCHMARK(BM_ReceiveOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

// One hop to the main thread and back, as the receive loop makes per frame.
void BM_MainThreadHop(benchmark::State& state)
{
    kit::ThreadExecutor main("bench main");
    const auto started = std::chrono::steady_clock::now();
    std::int64_t hops = 0;
    for (auto _ : state) {
        main.call([] {});
        ++hops;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    stageMs()["hand-off"] = seconds * 1000 / static_cast<double>(std::max<std::int64_t>(hops, 1));
}
BENCHMARK(BM_MainThreadHop)->UseRealTime();

// The whole session: receive, paint with all cores, acknowledge, hand each
// picture to the view on the main thread.
void BM_SessionReplay(benchmark::State& state)
{
    double seconds = 0;
    for (auto _ : state) {
        kit::test::SealedPair link;
        auto main = std::make_shared<kit::ThreadExecutor>("bench main");
        std::mutex mutex;
        std::condition_variable shown;
        int pictures = 0;
        auto session = main->call([&] {
            auto made = kit::RemoteSession::create(
                kit::ViewerSession{link.viewer, "0123456789abcdef0123456789abcdef", "Bench", "",
                                   false},
                kit::Quality::balanced, std::nullopt, nullptr,
                std::filesystem::temp_directory_path(),
                {main, kit::SystemClock::shared(), nullptr});
            made->setOnPicture([&](const std::shared_ptr<kit::PixelSurface>&,
                                   const std::vector<kit::FrameSurface::Rect>&) {
                std::lock_guard lock(mutex);
                ++pictures;
                shown.notify_all();
            });
            made->start();
            return made;
        });
        const auto started = std::chrono::steady_clock::now();
        replay(*link.host);
        {
            std::unique_lock lock(mutex);
            shown.wait(lock, [&] { return pictures == kStreamFrames; });
        }
        seconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        main->call([&] { session->close(); });
        session->waitForTasks(10);
        main->call([&] { session.reset(); });
    }
    reportFrames(state, "session", seconds);
}
BENCHMARK(BM_SessionReplay)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\nPer frame (ms), %d-frame stream of 1920x1080, %zu decoding workers:\n",
                kStreamFrames, kit::WorkerPool::shared().threadCount() + 1);
    for (const auto& [stage, ms] : stageMs()) {
        std::printf("  %-28s %8.3f\n", stage.c_str(), ms);
    }
    const auto bare = stageMs().find("bare decode, one thread");
    const auto session = stageMs().find("session");
    if (bare != stageMs().end() && session != stageMs().end()) {
        const bool beats = session->second < bare->second;
        std::printf("Session %.1f fps against bare single-thread decode %.1f fps: %s\n",
                    1000 / session->second, 1000 / bare->second, beats ? "faster" : "SLOWER");
        return beats ? 0 : 2;
    }
    return 0;
}
