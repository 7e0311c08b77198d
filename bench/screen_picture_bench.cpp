// Links: kit::viewer
// Saving a 1920 x 1080 picture of the screen as a session does it (copy of
// the held buffer into memory of its own, PNG encoding into memory of its
// own, exclusive create and write of the file, the memory given back) next
// to libpng's bare encode of the same buffer rows into memory at the same
// settings, for a desktop-like picture and a photograph-like one. The level
// sweep of the bare encode shows what the chosen zlib level trades: time per
// picture against the "bytes" counter.
#include <png.h>
#include <stdlib.h>

#include <csetjmp>
#include <filesystem>
#include <random>
#include <string>

#include <benchmark/benchmark.h>

#include "kit/Picture/PixelSurface.hpp"
#include "kit/Util/PageBuffer.hpp"
#include "kit/Viewer/ScreenPicture.hpp"

#include "tests/kit/Picture/RectDecoderTestSupport.hpp"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

enum Content
{
    kDesktop,
    kPhoto,
};

// Smooth gradients with a little noise: the hardest content a screen shows
// often, a full-screen photograph or video still.
kit::Bytes photoPicture()
{
    std::mt19937 rng(9);
    kit::Bytes p(static_cast<std::size_t>(kWidth) * kHeight * 4);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            std::uint8_t* px = p.data() + (static_cast<std::size_t>(y) * kWidth + x) * 4;
            px[0] = static_cast<std::uint8_t>(x * 255 / kWidth + rng() % 9);
            px[1] = static_cast<std::uint8_t>(y * 255 / kHeight + rng() % 9);
            px[2] = static_cast<std::uint8_t>((x + y) / 12 + rng() % 9);
            px[3] = 0xFF;
        }
    }
    return p;
}

// The front buffer of a session showing `content`.
const std::shared_ptr<kit::PixelSurface>& surfaceOf(std::int64_t content)
{
    static const auto make = [](const kit::Bytes& pixels) {
        auto surface = kit::PixelSurface::make(kWidth, kHeight);
        const kit::PixelSurface::WriteAccess access(*surface);
        const std::size_t row = kWidth * 4;
        for (std::size_t y = 0; y < kHeight; ++y) {
            std::copy_n(pixels.data() + y * row, row, access.data() + y * access.bytesPerRow());
        }
        return surface;
    };
    static const std::shared_ptr<kit::PixelSurface> desktop =
        make(kit::test::desktopPicture(kWidth, kHeight, 3));
    static const std::shared_ptr<kit::PixelSurface> photo = make(photoPicture());
    return content == kDesktop ? desktop : photo;
}

struct Folder
{
    Folder()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern =
            std::string(base != nullptr ? base : "/tmp") + "/picture-bench.XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) {
            path = pattern;
        }
    }
    ~Folder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path path;
};

void append(png_structp png, png_bytep data, png_size_t size)
{
    auto* out = static_cast<kit::Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}

void flushNothing(png_structp /*png*/) {}

// libpng alone: the rows of the buffer as they lie in memory, with the
// settings the picture saver uses. Returns the PNG's size, 0 on failure.
std::size_t bareEncode(const kit::PixelSurface& surface, int level, kit::Bytes& out)
{
    out.clear();
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    const kit::PixelSurface::ReadAccess rows(surface);
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return 0;
    }
    png_set_write_fn(png, &out, append, flushNothing);
    png_set_compression_level(png, level);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_sRGB_gAMA_and_cHRM(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_write_info(png, info);
    png_set_bgr(png);
    png_set_filler(png, 0, PNG_FILLER_AFTER);
    for (int y = 0; y < kHeight; ++y) {
        png_write_row(png, rows.data() + static_cast<std::size_t>(y) * rows.bytesPerRow());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out.size();
}

void BM_SavePicture(benchmark::State& state)
{
    const auto& surface = surfaceOf(state.range(0));
    Folder folder;
    const auto at = std::chrono::system_clock::now();
    std::size_t bytes = 0;
    for (auto _ : state) {
        // As the session's worker does it: copy the held buffer into memory
        // of its own, then save.
        const kit::PixelSurface::Hold hold(surface);
        kit::PageBuffer pixels(static_cast<std::size_t>(kWidth) * kHeight * 4);
        hold.surface()->copyPixels({pixels.data(), pixels.size()});
        const auto path = kit::ScreenPicture::save(pixels.view(), kWidth, kHeight, "Studio",
                                                   folder.path, at, "UTC");
        state.PauseTiming();
        bytes = std::filesystem::file_size(path);
        std::filesystem::remove(path);
        state.ResumeTiming();
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_BareLibpng(benchmark::State& state)
{
    const auto& surface = surfaceOf(state.range(0));
    const int level = state.range(1) < 0 ? kit::ScreenPicture::kCompressionLevel
                                         : static_cast<int>(state.range(1));
    kit::Bytes out;
    out.reserve(static_cast<std::size_t>(kWidth) * kHeight * 3);
    std::size_t bytes = 0;
    for (auto _ : state) {
        bytes = bareEncode(*surface, level, out);
        if (bytes == 0) {
            state.SkipWithError("libpng failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

BENCHMARK(BM_SavePicture)
    ->ArgName("content")
    ->Arg(kDesktop)
    ->Arg(kPhoto)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// Level -1: the saver's own level.
BENCHMARK(BM_BareLibpng)
    ->ArgNames({"content", "level"})
    ->ArgsProduct({{kDesktop, kPhoto}, {-1, 1, 6, 9}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
