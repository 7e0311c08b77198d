// Links: kit::picture
// The lossless tile path (inflate, undo the row filter, write BGRA into the
// session's picture, on one thread) against bare zlib inflate of the same
// streams, apart and by turns. Both report the filtered bytes they inflate,
// so their rates compare directly.
#include <time.h>
#include <zlib.h>

#include <chrono>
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

void reportRates(benchmark::State& state)
{
    state.SetBytesProcessed(state.iterations() * filteredBytes());
    state.counters["Mpx/s"] = benchmark::Counter(
        static_cast<double>(kWidth) * kHeight * static_cast<double>(state.iterations()) / 1e6,
        benchmark::Counter::kIsRate);
}

// The frame through the session's pipeline, every tile on this thread.
class LosslessPath
{
public:
    bool decode()
    {
        const auto result = m_pipeline.apply(desktopFrame());
        benchmark::DoNotOptimize(result);
        return result && result->applied.failures == 0;
    }

private:
    // No workers: every tile is decoded on the calling thread.
    kit::WorkerPool m_pool{0};
    kit::FramePipeline m_pipeline{std::make_shared<kit::ManualClock>(), &m_pool};
};

// Bare zlib: the same streams inflated into one small scratch buffer.
class RawInflate
{
public:
    bool decode()
    {
        for (const auto& r : desktopFrame().rects) {
            z_stream s{};
            inflateInit2(&s, -15);
            s.next_in = const_cast<Bytef*>(r.data.data());
            s.avail_in = static_cast<uInt>(r.data.size());
            s.next_out = m_scratch.data();
            s.avail_out = static_cast<uInt>(r.area() * 3);
            const bool whole = inflate(&s, Z_FINISH) == Z_STREAM_END;
            inflateEnd(&s);
            if (!whole) {
                return false;
            }
        }
        benchmark::DoNotOptimize(m_scratch.data());
        return true;
    }

private:
    kit::Bytes m_scratch = kit::Bytes(kTile * kTile * 3);
};

// One frame per iteration through `Decoder`.
template <class Decoder>
void decodeFrames(benchmark::State& state)
{
    Decoder decoder;
    for (auto _ : state) {
        if (!decoder.decode()) {
            state.SkipWithError("a frame failed");
            break;
        }
    }
    reportRates(state);
}

void BM_LosslessDecode(benchmark::State& state) { decodeFrames<LosslessPath>(state); }
BENCHMARK(BM_LosslessDecode)->Unit(benchmark::kMillisecond);

void BM_RawInflate(benchmark::State& state) { decodeFrames<RawInflate>(state); }
BENCHMARK(BM_RawInflate)->Unit(benchmark::kMillisecond);

// This thread's processor time, which a busy machine's other work does not
// add to.
double threadSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The two by turns, a frame each, so that a busy machine weighs on both
// alike: `ratio` is the lossless path's speed as a share of bare inflate's
// (the goal is at least 0.85) by the clock, `cpu_ratio` the same by this
// thread's processor time, which stays put on a loaded machine.
void BM_LosslessAgainstRawInflate(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    LosslessPath path;
    RawInflate raw;
    Clock::duration pathTime{};
    Clock::duration rawTime{};
    double pathCpu = 0;
    double rawCpu = 0;
    for (auto _ : state) {
        const double startCpu = threadSeconds();
        const auto start = Clock::now();
        const bool decoded = raw.decode();
        const auto middle = Clock::now();
        const double middleCpu = threadSeconds();
        const bool applied = path.decode();
        const auto end = Clock::now();
        const double endCpu = threadSeconds();
        if (!decoded || !applied) {
            state.SkipWithError("a frame failed");
            break;
        }
        rawTime += middle - start;
        pathTime += end - middle;
        rawCpu += middleCpu - startCpu;
        pathCpu += endCpu - middleCpu;
    }
    reportRates(state);
    state.counters["ratio"] = pathTime.count() > 0 ? static_cast<double>(rawTime.count()) /
                                                         static_cast<double>(pathTime.count())
                                                   : 0;
    state.counters["cpu_ratio"] = pathCpu > 0 ? rawCpu / pathCpu : 0;
}
BENCHMARK(BM_LosslessAgainstRawInflate)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace

BENCHMARK_MAIN();
