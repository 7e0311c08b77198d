// Links: app::widgets
// The remote view's paint of a 1920 x 1080 picture (Qt's offscreen
// platform), next to a bare QPainter::drawImage of the same pixels into the
// same kind of target: fitted into 1280 x 720 (linear filter), at 1:1, and
// fitted into 640 x 360 (a third: halved once first). Then the repaint of one
// changed 256 x 256 rect of the picture against the whole. The picture
// comes from a real session over loopback, as in the program.
//
// Each case runs 5 times in random order (unless --benchmark_repetitions
// says otherwise), so that a busy machine weighs on all cases alike. A
// summary after the run prints, per paint, the median of the runs: wall
// milliseconds and the milliseconds of CPU of the whole process (Qt fills
// large areas on its thread pool). Then two checks on the wall times: the
// view costs at most 1.1 times the bare paint, and a 256 x 256 rect repaints
// at least 10 times faster than the whole picture. Exit code 2 when one
// fails.
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "kit/Messages/Frame.hpp"
#include "kit/Picture/PixelSurface.hpp"
#include "kit/Picture/SolidColor.hpp"
#include "kit/Viewer/RemoteSession.hpp"
#include "kit/Wire/Proto.hpp"

#include "app/QtMainExecutor.hpp"
#include "app/Viewer/Keys/KeyboardFactory.hpp"
#include "app/Viewer/Keys/KeyboardLayout.hpp"
#include "app/Viewer/Picture/PictureScrollView.hpp"
#include "app/Viewer/Picture/RemoteView.hpp"

#include "tests/support/Link/SealedPair.hpp"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kRect = 256;

struct PaintMs
{
    double wall = 0;
    double cpu = 0;
};

// Per case: the median over the repetitions (or the one run).
std::map<std::string, PaintMs>& paintMs()
{
    static std::map<std::string, PaintMs> made;
    return made;
}

// Prints as usual and keeps each case's milliseconds: of the runs that
// count (not the ones that choose the number of iterations), the median
// aggregate, else the one run.
class Collector final : public benchmark::ConsoleReporter
{
public:
    Collector() : ConsoleReporter(isatty(STDOUT_FILENO) != 0 ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& reports) override
    {
        for (const Run& run : reports) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.report_label.empty() || run.error_occurred ||
                (!median && run.repetitions > 1)) {
                continue;
            }
            paintMs()[run.report_label] =
                PaintMs{run.counters.at("ms").value, run.counters.at("cpu_ms").value};
        }
        ConsoleReporter::ReportRuns(reports);
    }
};

double processCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// A 1920 x 1080 picture of 8 x 8 solid tiles of different colours, shown in
// a view inside its scroll view.
class Rig
{
public:
    Rig()
    {
        session = kit::RemoteSession::create(
            kit::ViewerSession{link.viewer, "0123456789abcdef0123456789abcdef", "Bench", "", false},
            kit::Quality::balanced, std::nullopt, nullptr, std::filesystem::temp_directory_path(),
            kit::RemoteSession::Environment{executor});
        shown = std::make_unique<app::RemoteView::SessionValue>(session);
        view = new app::RemoteView(*shown, *layout);
        scroll = std::make_unique<app::PictureScrollView>(view);
        scroll->show();
        session->start();
        std::vector<kit::FrameRect> rects;
        constexpr int kTile = 240;
        for (int y = 0; y < kHeight; y += kTile / 2) {
            for (int x = 0; x < kWidth; x += kTile) {
                const auto colour = kit::SolidColor::encode(static_cast<std::uint8_t>(x / 8),
                                                            static_cast<std::uint8_t>(y / 5),
                                                            static_cast<std::uint8_t>(x ^ y));
                rects.push_back(kit::FrameRect{
                    static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y), kTile, kTile / 2,
                    kit::proto::kEncSolid, kit::Bytes(colour.begin(), colour.end())});
            }
        }
        link.host->send(kit::Frame{1, kWidth, kHeight, std::move(rects)});
        // A session that ends first shows nothing, ever.
        while (session->framesShown().get() == 0 && session->state().get().connected) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        if (session->framesShown().get() == 0) {
            throw std::runtime_error("the session ended before its first picture: " +
                                     session->state().get().reason);
        }
    }
    ~Rig()
    {
        scroll.reset();
        session->close();
        session->waitForTasks(10);
    }

    // Sizes the scroll view so that the view is `width` x `height`.
    void viewSize(int width, int height, bool fit)
    {
        scroll->setFit(fit);
        scroll->resize(width, height);
        QCoreApplication::processEvents();
    }

    QImage bare() const
    {
        const auto& surface = session->currentSurface();
        const kit::PixelSurface::ReadAccess access(*surface);
        return QImage(access.data(), surface->width(), surface->height(),
                      static_cast<qsizetype>(access.bytesPerRow()), QImage::Format_RGB32)
            .copy();
    }

    kit::test::SealedPair link;
    std::shared_ptr<app::QtMainExecutor> executor = std::make_shared<app::QtMainExecutor>();
    std::shared_ptr<kit::RemoteSession> session;
    const std::unique_ptr<app::KeyboardLayout> layout = app::KeyboardFactory::make();
    std::unique_ptr<app::RemoteView::SessionValue> shown;
    app::RemoteView* view = nullptr;
    std::unique_ptr<app::PictureScrollView> scroll;
};

// Made on first use, ended by main() while the application still exists.
std::unique_ptr<Rig>& rigHolder()
{
    static std::unique_ptr<Rig> made;
    return made;
}

Rig& rig()
{
    if (!rigHolder()) {
        rigHolder() = std::make_unique<Rig>();
    }
    return *rigHolder();
}

template <class Paint>
void measure(benchmark::State& state, const std::string& name, Paint paint)
{
    double seconds = 0;
    double cpuSeconds = 0;
    for (auto _ : state) {
        const double cpuStart = processCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        paint();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpuSeconds += processCpuSeconds() - cpuStart;
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.SetLabel(name);
    state.counters["ms"] = 1000 * seconds / iterations;
    state.counters["cpu_ms"] = 1000 * cpuSeconds / iterations;
}

// The bare paint: one drawImage of the picture's pixels into `target`.
void bare(benchmark::State& state, const std::string& name, QSize target, bool smooth)
{
    const QImage picture = rig().bare();
    QImage out(target, QImage::Format_RGB32);
    measure(state, name, [&] {
        QPainter painter(&out);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
        painter.drawImage(QRectF(QPointF(0, 0), QSizeF(target)), picture,
                          QRectF(0, 0, kWidth, kHeight));
    });
}

// The view's paint of `region` (all of it when empty).
void view(benchmark::State& state, const std::string& name, QSize size, bool fit, QRect region)
{
    rig().viewSize(size.width(), size.height(), fit);
    app::RemoteView& remote = *rig().view;
    if (remote.size() != size) {
        state.SkipWithError("the view did not take its size");
        return;
    }
    const QRegion exposed = region.isEmpty() ? QRegion(remote.rect()) : QRegion(region);
    // A repaint paints into the window's backing store (an image on this
    // platform) at once, as it does on screen.
    measure(state, name, [&] { remote.repaint(exposed); });
}

void BM_BareFit(benchmark::State& state) { bare(state, "bare fit 1280x720", {1280, 720}, true); }
void BM_ViewFit(benchmark::State& state)
{
    view(state, "view fit 1280x720", {1280, 720}, true, {});
}
void BM_BareActual(benchmark::State& state) { bare(state, "bare 1:1", {kWidth, kHeight}, false); }
void BM_ViewActual(benchmark::State& state)
{
    view(state, "view 1:1", {kWidth, kHeight}, false, {});
}
void BM_BareThird(benchmark::State& state) { bare(state, "bare fit 640x360", {640, 360}, true); }
void BM_ViewThird(benchmark::State& state)
{
    view(state, "view fit 640x360 (halved first)", {640, 360}, true, {});
}
// A changed 256 x 256 rect of the picture: what the view repaints for it.
void BM_ViewRectFit(benchmark::State& state)
{
    const QRect area = app::PicturePainter::viewRect({800, 400, kRect, kRect},
                                                     QRectF(0, 0, 1280, 720), kWidth, kHeight);
    view(state, "view fit 1280x720, one 256x256 rect", {1280, 720}, true, area);
}
void BM_ViewRectActual(benchmark::State& state)
{
    const QRect area = app::PicturePainter::viewRect(
        {800, 400, kRect, kRect}, QRectF(0, 0, kWidth, kHeight), kWidth, kHeight);
    view(state, "view 1:1, one 256x256 rect", {kWidth, kHeight}, false, area);
}

BENCHMARK(BM_BareFit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewFit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareActual)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewActual)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareThird)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewThird)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewRectFit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewRectActual)->Unit(benchmark::kMillisecond);

bool check(const char* what, const std::string& a, const std::string& b, double limit, bool atMost)
{
    const auto first = paintMs().find(a);
    const auto second = paintMs().find(b);
    if (first == paintMs().end() || second == paintMs().end()) {
        return true;  // not run (filtered out)
    }
    const double ratio = first->second.wall / second->second.wall;
    const bool ok = atMost ? ratio <= limit : ratio >= limit;
    std::printf("  %-44s %6.2fx (%s %.1fx): %s\n", what, ratio, atMost ? "at most" : "at least",
                limit, ok ? "ok" : "FAILED");
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    std::vector<char*> args(argv, argv + argc);
    const bool repetitionsGiven = std::any_of(args.begin(), args.end(), [](const char* arg) {
        return std::strncmp(arg, "--benchmark_repetitions", 23) == 0;
    });
    std::string repetitions = "--benchmark_repetitions=5";
    std::string interleaving = "--benchmark_enable_random_interleaving=true";
    if (!repetitionsGiven) {
        args.push_back(repetitions.data());
        args.push_back(interleaving.data());
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) {
        return 1;
    }
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();

    std::printf("\nPer paint, 1920x1080 picture (median of the runs):\n");
    std::printf("  %-44s %8s %8s\n", "", "wall ms", "cpu ms");
    for (const auto& [name, ms] : paintMs()) {
        std::printf("  %-44s %8.3f %8.3f\n", name.c_str(), ms.wall, ms.cpu);
    }
    std::printf("Checks:\n");
    bool ok =
        check("view / bare, fit 1280x720", "view fit 1280x720", "bare fit 1280x720", 1.1, true);
    ok = check("view / bare, 1:1", "view 1:1", "bare 1:1", 1.1, true) && ok;
    ok = check("whole / 256x256 rect, fit", "view fit 1280x720",
               "view fit 1280x720, one 256x256 rect", 10, false) &&
         ok;
    ok = check("whole / 256x256 rect, 1:1", "view 1:1", "view 1:1, one 256x256 rect", 10, false) &&
         ok;
    rigHolder().reset();
    return ok ? 0 : 2;
}
