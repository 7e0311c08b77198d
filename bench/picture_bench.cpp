// Links: kit::picture
// JPEG rects painted through FrameSurface next to the bare TurboJPEG decoder
// on the same payloads: a 1920 x 1080 desktop-like frame cut into 64-pixel,
// 256-pixel and full-frame rects, at the JPEG qualities of the four presets.
// threads:1 paints on the calling thread alone; threads:N uses the process's
// worker pool as a session does.
#include <turbojpeg.h>

#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include <benchmark/benchmark.h>

#include "kit/Picture/FrameSurface.hpp"
#include "kit/Util/WorkerPool.hpp"

#include "tests/kit/Picture/RectDecoderTestSupport.hpp"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
// Speed, balanced, best, slow connection.
constexpr int kQualities[] = {60, 75, 90, 40};

// Encodes the desktop picture into JPEG rects once per (tile, preset) pair and caches them; the
// first call fills the cache and later calls return the cached rects, so encoding never falls
// inside a timed loop.
const std::vector<kit::FrameRect>& jpegFrame(int tile, int preset)
{
    static std::map<std::pair<int, int>, std::vector<kit::FrameRect>> cache;
    auto& rects = cache[{tile, preset}];
    if (!rects.empty()) {
        return rects;
    }
    static const kit::Bytes picture = kit::test::desktopPicture(kWidth, kHeight, 3);
    // Tile 0 means one rect over the whole frame: side becomes 1920, so the loops run once and
    // give a 1920 x 1080 rect.
    const int side = tile == 0 ? std::max(kWidth, kHeight) : tile;
    std::unique_ptr<void, int (*)(tjhandle)> handle(tjInitCompress(), tjDestroy);
    for (int y = 0; y < kHeight; y += side) {
        for (int x = 0; x < kWidth; x += side) {
            // Edge rects are clipped to the frame: with side 256 the last column is 1920 - 1792 =
            // 128 wide and the last row is 1080 - 1024 = 56 high.
            const int w = std::min(side, kWidth - x);
            const int h = std::min(side, kHeight - y);
            unsigned char* out = nullptr;
            unsigned long size = 0;
            // The source holds 4 bytes per pixel. The pitch passed to tjCompress2 is the full row,
            // kWidth * 4, so each rect reads its own window of the picture in place.
            const std::size_t offset = (static_cast<std::size_t>(y) * kWidth + x) * 4;
            tjCompress2(handle.get(), picture.data() + offset, w, kWidth * 4, h, TJPF_BGRX, &out,
                        &size, TJSAMP_420, kQualities[preset], 0);
            // The compressed bytes are copied into the rect before tjFree releases TurboJPEG's
            // buffer.
            rects.push_back(kit::test::jpegRect(x, y, w, h, kit::Bytes(out, out + size)));
            tjFree(out);
        }
    }
    return rects;
}

void reportRate(benchmark::State& state)
{
    // Each iteration counts a full frame of pixels; kIsRate divides by elapsed time, giving
    // megapixels per second.
    state.counters["Mpx/s"] = benchmark::Counter(
        static_cast<double>(kWidth) * kHeight * static_cast<double>(state.iterations()) / 1e6,
        benchmark::Counter::kIsRate);
}

void BM_JpegRectPaint(benchmark::State& state)
{
    const auto& rects =
        jpegFrame(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    static kit::WorkerPool alone(0);
    kit::WorkerPool& pool = state.range(2) == 1 ? alone : kit::WorkerPool::shared();
    const auto surface = kit::FrameSurface::make(kWidth, kHeight, pool);
    for (auto _ : state) {
        const auto applied = surface->apply(rects);
        // Stops at the first failed rect, so the rate covers only the iterations run until then.
        if (applied.failures != 0) {
            state.SkipWithError("a rect failed");
            break;
        }
        benchmark::DoNotOptimize(applied.surface.get());
    }
    reportRate(state);
}

void BM_BareTjDecode(benchmark::State& state)
{
    const auto& rects =
        jpegFrame(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    // Rounds the row up to a multiple of 64 bytes; 1920 * 4 = 7680 already is one, so the stride
    // stays 7680.
    const std::size_t stride = (kWidth * 4 + 63) / 64 * 64;
    kit::Bytes target(stride * kHeight);
    std::unique_ptr<void, int (*)(tjhandle)> handle(tjInitDecompress(), tjDestroy);
    for (auto _ : state) {
        for (const auto& r : rects) {
            if (tjDecompress2(handle.get(), r.data.data(), r.data.size(),
                              target.data() + r.y * stride + r.x * 4u, r.width,
                              static_cast<int>(stride), r.height, TJPF_BGRA, 0) != 0) {
                // Unlike the paint benchmark, this does not break: the remaining rects and
                // iterations still run.
                state.SkipWithError("decode failed");
            }
        }
        benchmark::DoNotOptimize(target.data());
    }
    reportRate(state);
}

void rectArgs(benchmark::internal::Benchmark* b, bool withThreads)
{
    const auto cores = static_cast<std::int64_t>(kit::WorkerPool::activeProcessors());
    for (int tile : {64, 256, 0}) {
        for (int preset = 0; preset < 4; ++preset) {
            if (withThreads) {
                // Every tile and preset gets a single-thread run; only 256-pixel tiles also get a
                // run with one thread per active processor.
                b->Args({tile, preset, 1});
                if (tile == 256) {
                    b->Args({tile, preset, cores});
                }
            } else {
                b->Args({tile, preset});
            }
        }
    }
    if (withThreads) {
        b->ArgNames({"tile", "preset", "threads"});
    } else {
        b->ArgNames({"tile", "preset"});
    }
    // Wall-clock time is used so that work done on pool threads counts, not just the calling
    // thread's CPU time.
    b->UseRealTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_JpegRectPaint)->Apply([](auto* b) { rectArgs(b, true); });
BENCHMARK(BM_BareTjDecode)->Apply([](auto* b) { rectArgs(b, false); });

}  // namespace

BENCHMARK_MAIN();
