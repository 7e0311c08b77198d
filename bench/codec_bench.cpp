// Links: kit::picture
// The lossless tile path (inflate, undo the row filter, write BGRA into the
// session's picture, on one thread) against bare zlib inflate of the same
// streams. Both report the filtered bytes they inflate, so their rates
// compare directly.
#include <zlib.h>

#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "kit/Messages/Frame.hpp"
#include "kit/Picture/FramePipeline.hpp"
#include "kit/Picture/LosslessTile.hpp"
#include "kit/Util/MonotonicClock.hpp"
#include "kit/Util/WorkerPool.hpp"

#include "tests/kit/Picture/RectDecoderTestSupport.hpp"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kTile = 64;

// A 1920 x 1080 desktop-like frame cut into 64-pixel lossless tiles.
const kit::Frame& desktopFrame()
{
    static const kit::Frame frame = [] {
        const kit::Bytes picture = kit::test::desktopPicture(kWidth, kHeight, 7);
        kit::Frame f{1, kWidth, kHeight, {}};
        for (int y = 0; y < kHeight; y += kTile) {
            for (int x = 0; x < kWidth; x += kTile) {
                const int w = std::min(kTile, kWidth - x);
                const int h = std::min(kTile, kHeight - y);
                const std::size_t offset = (static_cast<std::size_t>(y) * kWidth + x) * 4;
                const kit::ByteView tile(picture.data() + offset, picture.size() - offset);
                f.rects.push_back(kit::FrameRect{
                    static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y),
                    static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h),
                    kit::proto::kEncLossless, kit::LosslessTile::encode(tile, kWidth * 4, w, h)});
            }
        }
        return f;
    }();
    return frame;
}

std::int64_t filteredBytes()
{
    std::int64_t total = 0;
    for (const auto& r : desktopFrame().rects) {
        total += r.area() * 3;
    }
    return total;
}

void BM_LosslessDecode(benchmark::State& state)
{
    const kit::Frame& frame = desktopFrame();
    // No workers: every tile is decoded on this thread.
    kit::WorkerPool pool(0);
    kit::FramePipeline pipeline(std::make_shared<kit::ManualClock>(), &pool);
    for (auto _ : state) {
        const auto result = pipeline.apply(frame);
        if (!result || result->applied.failures != 0) {
            state.SkipWithError("frame not applied");
            break;
        }
        benchmark::DoNotOptimize(result->applied.surface.get());
    }
    state.SetBytesProcessed(state.iterations() * filteredBytes());
    state.counters["Mpx/s"] = benchmark::Counter(
        static_cast<double>(kWidth) * kHeight * static_cast<double>(state.iterations()) / 1e6,
        benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LosslessDecode)->Unit(benchmark::kMillisecond);

void BM_RawInflate(benchmark::State& state)
{
    const kit::Frame& frame = desktopFrame();
    kit::Bytes scratch(kTile * kTile * 3);
    for (auto _ : state) {
        for (const auto& r : frame.rects) {
            z_stream s{};
            inflateInit2(&s, -15);
            s.next_in = const_cast<Bytef*>(r.data.data());
            s.avail_in = static_cast<uInt>(r.data.size());
            s.next_out = scratch.data();
            s.avail_out = static_cast<uInt>(r.area() * 3);
            if (inflate(&s, Z_FINISH) != Z_STREAM_END) {
                state.SkipWithError("inflate failed");
            }
            inflateEnd(&s);
        }
        benchmark::DoNotOptimize(scratch.data());
    }
    state.SetBytesProcessed(state.iterations() * filteredBytes());
    state.counters["Mpx/s"] = benchmark::Counter(
        static_cast<double>(kWidth) * kHeight * static_cast<double>(state.iterations()) / 1e6,
        benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RawInflate)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
