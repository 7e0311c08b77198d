// Links: app::widgets X11::X11 X11::Xext
//
// How long a change of the remote screen takes from the socket to the
// pixels of a real viewer window, against what any X client needs. A host
// on a loopback connection (sealed records, as after a sign-in, written
// straight into its socket) sends, every 200 ms, one frame that paints a
// region of its 1920 x 1080 picture in a new solid colour, and notes the time
// just before writing it; the viewer window shows the picture fitted in it.
// Halfway between two frames, a minimal X client that reads one byte from a
// socket and fills a rectangle of its own window, as large on the screen as
// the viewer's region, in the colour the byte names gets its byte, the time
// noted just before writing it: the floor. A watcher polls one pixel of each
// with XShmGetImage and notes when each new colour appears. Prints the median
// and 95th percentile of both and the ratio of the medians, and checks the
// goals: a median at most 3 times the floor's and a 95th percentile of at
// most 16 ms (exit code 2 when one fails).
//
// `--fit off` shows the picture at 1:1 (the screen must then hold the middle
// of the picture). `--whole-frames N` then sends N frames that change every
// pixel of the picture and prints the main thread's time per frame: busy
// (the events it handles, with what they wait for) and CPU.
//
// It needs an X display with a 24-bit screen at least 1280 x 800, inside a
// private network namespace:
//   unshare -rn sh -c 'ip link set lo up && xvfb-run -a -s "-screen 0 1920x1080x24" \
//       build/release/bench/picture_latency [--frames N] [--region WxH] [--fit on|off] \
//       [--whole-frames N]'

#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "kit/Crypto/FrameHeader.hpp"
#include "kit/Crypto/RecordCipher.hpp"
#include "kit/Crypto/SymmetricKey.hpp"
#include "kit/Link/Connection.hpp"
#include "kit/Messages/Frame.hpp"
#include "kit/Messages/ScreenInfo.hpp"
#include "kit/Picture/SolidColor.hpp"
#include "kit/Util/UniqueFd.hpp"
#include "kit/Viewer/RemoteSession.hpp"
#include "kit/Wire/Proto.hpp"

#include "app/QtMainExecutor.hpp"
#include "app/Viewer/Picture/RemoteView.hpp"
#include "app/Viewer/ViewerKeyboard.hpp"
#include "app/Viewer/ViewerWindow.hpp"
#include "app/core/Viewer/Window/ViewerWindowController.hpp"

#include "bench/scratch_folder.hpp"
#include "tests/kit/Handshake/SignInStores.hpp"
#include "tests/support/Link/SealedPair.hpp"
#include "tests/support/Net/LoopbackPair.hpp"

// Last: Xlib's macros (Bool, Status, None) break Qt's headers.
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
// clang-format on

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr auto kPeriod = std::chrono::milliseconds(200);

double msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// The i-th colour of a run as the X server stores a pixel of a 24-bit
// screen: 0xRRGGBB. Neighbours always differ, and none is the grey of the
// first picture.
std::uint32_t colourAt(int i)
{
    const auto channel = [&](int step, int offset) {
        return static_cast<std::uint32_t>((i * step + offset) % 200 + 30);
    };
    return channel(53, 11) << 16 | channel(97, 71) << 8 | channel(151, 131);
}

std::string loadAverage()
{
    std::string line;
    std::getline(std::ifstream("/proc/loadavg"), line);
    return line;
}

// A colour change of one target: when it was sent, when it showed.
struct Change
{
    Clock::time_point sent;
    std::optional<Clock::time_point> seen;
};

// Where the watcher looks, and what it waits for there.
struct Target
{
    int x = 0;
    int y = 0;
    // Guarded by the watcher's mutex: a change is noted, and its colour and
    // pending state set, in one step, so a pixel read for the change before
    // is never taken for the next one.
    std::uint32_t expected = 0;
    bool pending = false;
    std::vector<Change> changes;
};

// Owns a connection to the X server.
using DisplayPtr = std::unique_ptr<Display, int (*)(Display*)>;

DisplayPtr openDisplay()
{
    DisplayPtr display(XOpenDisplay(nullptr), XCloseDisplay);
    if (!display) {
        throw std::runtime_error("cannot open the X display");
    }
    return display;
}

// The minimal client: an unmanaged window of `width` x `height` in the top
// left corner of the screen that fills itself with colourAt(byte) for each
// byte read from its socket.
class FloorClient
{
public:
    FloorClient(int socket, int width, int height)
        : m_socket(socket), m_width(width), m_height(height)
    {
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixel = 0x808080;
        m_window = XCreateWindow(m_display.get(), DefaultRootWindow(m_display.get()), 0, 0,
                                 static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                                 CopyFromParent, InputOutput, CopyFromParent,
                                 CWOverrideRedirect | CWBackPixel, &attributes);
        m_gc = XCreateGC(m_display.get(), m_window, 0, nullptr);
        XMapRaised(m_display.get(), m_window);
        XSync(m_display.get(), False);
        m_thread = std::thread([this] { run(); });
    }
    ~FloorClient()
    {
        ::shutdown(m_socket.get(), SHUT_RDWR);
        m_thread.join();
        XFreeGC(m_display.get(), m_gc);
        XDestroyWindow(m_display.get(), m_window);
        XSync(m_display.get(), False);
    }
    FloorClient(const FloorClient&) = delete;
    FloorClient& operator=(const FloorClient&) = delete;

private:
    void run()
    {
        std::uint8_t byte = 0;
        while (::read(m_socket.get(), &byte, 1) == 1) {
            XSetForeground(m_display.get(), m_gc, colourAt(byte));
            XFillRectangle(m_display.get(), m_window, m_gc, 0, 0, static_cast<unsigned>(m_width),
                           static_cast<unsigned>(m_height));
            XFlush(m_display.get());
        }
    }

    DisplayPtr m_display = openDisplay();
    kit::UniqueFd m_socket;
    int m_width;
    int m_height;
    Window m_window = 0;
    GC m_gc = nullptr;
    std::thread m_thread;
};

// Polls one pixel of each target, as fast as the X server answers, and
// notes when a target shows the colour it waits for.
class Watcher
{
public:
    explicit Watcher(std::vector<Target*> targets) : m_targets(std::move(targets))
    {
        Display* d = m_display.get();
        if (XShmQueryExtension(d) == False) {
            throw std::runtime_error("the X server has no MIT-SHM");
        }
        const int screen = DefaultScreen(d);
        if (DefaultDepth(d, screen) != 24) {
            throw std::runtime_error("the screen must be 24 bits deep");
        }
        m_image = XShmCreateImage(d, DefaultVisual(d, screen), 24, ZPixmap, nullptr, &m_shm, 1, 1);
        m_shm.shmid = ::shmget(IPC_PRIVATE, static_cast<std::size_t>(m_image->bytes_per_line),
                               IPC_CREAT | 0600);
        m_shm.shmaddr = m_image->data = static_cast<char*>(::shmat(m_shm.shmid, nullptr, 0));
        m_shm.readOnly = False;
        XShmAttach(d, &m_shm);
        XSync(d, False);
        // Gone once both sides have let go.
        ::shmctl(m_shm.shmid, IPC_RMID, nullptr);
        m_thread = std::thread([this] { run(); });
    }
    ~Watcher()
    {
        m_stop = true;
        m_thread.join();
        XShmDetach(m_display.get(), &m_shm);
        XDestroyImage(m_image);
        ::shmdt(m_shm.shmaddr);
    }
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

    // Starts a change of `target` to `colour`, sent now.
    void expect(Target& target, std::uint32_t colour, Clock::time_point sent)
    {
        const std::lock_guard lock(m_mutex);
        target.changes.push_back(Change{sent, std::nullopt});
        target.expected = colour;
        target.pending = true;
    }

private:
    void run()
    {
        Display* d = m_display.get();
        const Window root = DefaultRootWindow(d);
        while (!m_stop) {
            bool waiting = false;
            for (Target* target : m_targets) {
                if (!isPending(*target)) {
                    continue;
                }
                waiting = true;
                XShmGetImage(d, root, m_image, target->x, target->y, AllPlanes);
                const auto pixel = static_cast<std::uint32_t>(XGetPixel(m_image, 0, 0)) & 0xFFFFFF;
                const Clock::time_point now = Clock::now();
                const std::lock_guard lock(m_mutex);
                if (target->pending && pixel == target->expected) {
                    target->pending = false;
                    target->changes.back().seen = now;
                }
            }
            // Nothing to wait for: look again soon without burning a core.
            if (!waiting) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        }
    }

    bool isPending(const Target& target)
    {
        const std::lock_guard lock(m_mutex);
        return target.pending;
    }

    DisplayPtr m_display = openDisplay();
    std::vector<Target*> m_targets;
    XShmSegmentInfo m_shm{};
    XImage* m_image = nullptr;
    std::mutex m_mutex;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Nearest-rank percentile.
double percentile(std::vector<double> samples, double share)
{
    if (samples.empty()) {
        return 0;
    }
    std::sort(samples.begin(), samples.end());
    const auto at =
        static_cast<std::size_t>(std::ceil(share * static_cast<double>(samples.size())));
    return samples[std::clamp<std::size_t>(at, 1, samples.size()) - 1];
}

// The latencies of a target's changes that showed; counts those that did not.
std::vector<double> latencies(const Target& target, int& missed)
{
    std::vector<double> ms;
    for (const Change& change : target.changes) {
        if (change.seen) {
            ms.push_back(msBetween(change.sent, *change.seen));
        } else {
            ++missed;
        }
    }
    return ms;
}

kit::FrameRect solidRect(int x, int y, int width, int height, std::uint32_t colour)
{
    const auto bytes = kit::SolidColor::encode(static_cast<std::uint8_t>(colour & 0xFF),
                                               static_cast<std::uint8_t>(colour >> 8 & 0xFF),
                                               static_cast<std::uint8_t>(colour >> 16 & 0xFF));
    return kit::FrameRect{static_cast<std::uint16_t>(x),
                          static_cast<std::uint16_t>(y),
                          static_cast<std::uint16_t>(width),
                          static_cast<std::uint16_t>(height),
                          kit::proto::kEncSolid,
                          kit::Bytes(bytes.begin(), bytes.end())};
}

// A viewer's connection over loopback, in the state a finished sign-in
// leaves it, whose host end this program plays on the raw socket: it seals
// and writes each record itself, so a frame's time is taken just before its
// bytes enter the socket, and it reads and drops what the viewer sends.
class RawHost
{
public:
    RawHost()
        : viewer(kit::Connection::start(m_pair.takeClient(), kit::Connection::Role::viewer)),
          m_sealer(kit::SymmetricKey(kit::test::sealedPairKey(2)))
    {
        // The viewer's side of what SealedPair does, with its keys.
        viewer->send(kit::codeOf(kit::MessageType::hello), kit::Bytes{});
        viewer->enableSendEncryption(kit::SymmetricKey(kit::test::sealedPairKey(1)));
        viewer->send(kit::codeOf(kit::MessageType::authRequest), kit::Bytes{});
        viewer->enableReceiveEncryption(kit::SymmetricKey(kit::test::sealedPairKey(2)));
        // Record 0 in the clear, then the sign-in's result sealed.
        const auto challenge = kit::FrameHeader::make(kit::codeOf(kit::MessageType::challenge), 0);
        kit::test::LoopbackPair::writeAll(m_pair.serverFd(), challenge);
        write(kit::codeOf(kit::MessageType::authResult), {});
        viewer->receive();
        viewer->receive();
        viewer->beginSession();
        m_drain = std::thread([fd = m_pair.serverFd()] {
            std::uint8_t sink[65536];
            while (::recv(fd, sink, sizeof sink, 0) > 0) {
            }
        });
    }
    ~RawHost()
    {
        viewer->close();
        ::shutdown(m_pair.serverFd(), SHUT_RDWR);
        m_drain.join();
    }
    RawHost(const RawHost&) = delete;
    RawHost& operator=(const RawHost&) = delete;

    // Seals and writes one record; from one thread at a time.
    void write(std::uint8_t type, const kit::Bytes& payload)
    {
        const auto header = kit::FrameHeader::make(type, static_cast<std::int64_t>(payload.size()));
        kit::Bytes record(header.begin(), header.end());
        const kit::Bytes sealed = m_sealer.seal(header, payload);
        record.insert(record.end(), sealed.begin(), sealed.end());
        kit::test::LoopbackPair::writeAll(m_pair.serverFd(), record);
    }
    template <kit::WireMessage M>
    void write(const M& message)
    {
        write(kit::codeOf(M::kType), kit::payloadOf(message));
    }

private:
    kit::test::LoopbackPair m_pair;

public:
    const std::shared_ptr<kit::Connection> viewer;

private:
    kit::RecordCipher m_sealer;
    std::thread m_drain;
};

// Runs the main thread's events until `done` or `seconds` pass.
template <class Done>
bool pumpUntil(Done done, double seconds)
{
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (Clock::now() > deadline) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

struct Options
{
    int frames = 100;
    int regionWidth = 640;
    int regionHeight = 480;
    bool fit = true;
    // Whole-picture frames for the main thread's share; none: not measured.
    int wholeFrames = 0;
};

Options parse(int argc, char** argv)
{
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const std::string value = argv[i + 1];
        if (name == "--frames") {
            options.frames = std::max(1, std::stoi(value));
        } else if (name == "--region") {
            const std::size_t x = value.find('x');
            options.regionWidth = std::clamp(std::stoi(value.substr(0, x)), 1, kWidth);
            options.regionHeight = std::clamp(std::stoi(value.substr(x + 1)), 1, kHeight);
        } else if (name == "--fit") {
            options.fit = value != "off";
        } else if (name == "--whole-frames") {
            options.wholeFrames = std::max(0, std::stoi(value));
        }
    }
    return options;
}

// Sends the frames and measures: the run's figures, checks and exit code
// (1 when it could not measure). The window shows the first picture.
int measure(const Options& options, RawHost& host, const app::ViewerWindow& window,
            std::uint32_t& seq)
{
    const app::RemoteView& view = window.remoteView();
    const auto layout = view.pictureLayout();
    if (!layout) {
        std::fprintf(stderr, "the viewer shows no picture\n");
        return 1;
    }
    const int regionX = (kWidth - options.regionWidth) / 2;
    const int regionY = (kHeight - options.regionHeight) / 2;
    const double scale = layout->frame.width / kWidth;
    const QPoint inView(
        static_cast<int>(layout->frame.x + (regionX + options.regionWidth / 2.0) * scale),
        static_cast<int>(layout->frame.y + (regionY + options.regionHeight / 2.0) * scale));
    if (!view.visibleRegion().contains(inView)) {
        std::fprintf(stderr, "the changed region is not on the screen: make the screen larger\n");
        return 1;
    }
    const QPoint onScreen = view.mapToGlobal(inView) * view.devicePixelRatioF();

    Target viewerTarget;
    viewerTarget.x = onScreen.x();
    viewerTarget.y = onScreen.y();
    // The floor fills as many screen pixels as the viewer's change covers
    // there, in the top left corner, away from the viewer's pixel.
    const int floorWidth = std::max(1, static_cast<int>(options.regionWidth * scale));
    const int floorHeight = std::max(1, static_cast<int>(options.regionHeight * scale));
    if (onScreen.x() < floorWidth && onScreen.y() < floorHeight) {
        std::fprintf(stderr, "the screen is too small for both windows\n");
        return 1;
    }
    Target floorTarget;
    floorTarget.x = floorWidth / 2;
    floorTarget.y = floorHeight / 2;
    int sockets[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
        std::perror("socketpair");
        return 1;
    }
    kit::UniqueFd floorWriter(sockets[0]);
    auto floor = std::make_unique<FloorClient>(sockets[1], floorWidth, floorHeight);
    auto watcher = std::make_unique<Watcher>(std::vector<Target*>{&viewerTarget, &floorTarget});

    std::printf("Viewer window %dx%d, picture drawn at %.0fx%.0f, region %dx%d; load %s\n",
                view.width(), view.height(), layout->frame.width, layout->frame.height,
                options.regionWidth, options.regionHeight, loadAverage().c_str());
    std::thread driver([&] {
        auto next = Clock::now();
        for (int i = 1; i <= options.frames; ++i) {
            std::this_thread::sleep_until(next);
            const std::uint32_t colour = colourAt(i);
            kit::Frame frame{
                ++seq,
                kWidth,
                kHeight,
                {solidRect(regionX, regionY, options.regionWidth, options.regionHeight, colour)}};
            auto payload = kit::payloadOf(frame);
            const Clock::time_point sent = Clock::now();
            watcher->expect(viewerTarget, colour, sent);
            host.write(kit::codeOf(kit::MessageType::frame), payload);

            std::this_thread::sleep_until(next + kPeriod / 2);
            const auto byte = static_cast<std::uint8_t>(i);
            watcher->expect(floorTarget, colourAt(byte), Clock::now());
            if (::write(floorWriter.get(), &byte, 1) != 1) {
                break;
            }
            next += kPeriod;
        }
        std::this_thread::sleep_until(next);
        QMetaObject::invokeMethod(
            qApp, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    });
    QApplication::exec();
    driver.join();
    watcher.reset();
    floor.reset();

    int viewerMissed = 0;
    int floorMissed = 0;
    const std::vector<double> viewerMs = latencies(viewerTarget, viewerMissed);
    const std::vector<double> floorMs = latencies(floorTarget, floorMissed);
    const double viewerMedian = percentile(viewerMs, 0.5);
    const double viewerP95 = percentile(viewerMs, 0.95);
    const double floorMedian = percentile(floorMs, 0.5);
    const double floorP95 = percentile(floorMs, 0.95);
    std::printf("%-28s %10s %10s %10s %8s\n", "socket to pixels (ms)", "median", "p95", "max",
                "missed");
    std::printf("%-28s %10.2f %10.2f %10.2f %8d\n", "viewer window", viewerMedian, viewerP95,
                percentile(viewerMs, 1.0), viewerMissed);
    std::printf("%-28s %10.2f %10.2f %10.2f %8d\n", "minimal X client (floor)", floorMedian,
                floorP95, percentile(floorMs, 1.0), floorMissed);
    const double ratio = floorMedian > 0 ? viewerMedian / floorMedian : 0;
    std::printf("median / floor median: %.2f; load %s\n", ratio, loadAverage().c_str());
    const bool medianOk = viewerMissed == 0 && ratio <= 3.0;
    const bool p95Ok = viewerMissed == 0 && viewerP95 <= 16.0;
    std::printf("Checks:\n  median at most 3 x the floor's: %s\n  p95 at most 16 ms: %s\n",
                medianOk ? "ok" : "FAILED", p95Ok ? "ok" : "FAILED");
    return medianOk && p95Ok ? 0 : 2;
}

// The application, timing the main thread's handling of events: every
// event it delivers from its event loop (posted work, paints, the window
// system's events), with whatever that handling waits for (Qt's thread pool,
// the X server).
class TimedApplication final : public QApplication
{
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (m_depth > 0 || !m_timing) {
            ++m_depth;
            const bool result = QApplication::notify(receiver, event);
            --m_depth;
            return result;
        }
        const auto start = Clock::now();
        ++m_depth;
        const bool result = QApplication::notify(receiver, event);
        --m_depth;
        m_busyMs += msBetween(start, Clock::now());
        return result;
    }

    void startTiming()
    {
        m_busyMs = 0;
        m_timing = true;
    }
    double stopTiming()
    {
        m_timing = false;
        return m_busyMs;
    }

private:
    int m_depth = 0;
    bool m_timing = false;
    double m_busyMs = 0;
};

double threadCpuMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The main thread's time per whole-picture frame: frames of 72 solid tiles
// of 240 x 120 that cover the picture, every tile in a new colour, one every
// 50 ms, so that each is shown on its own.
int measureWholeFrames(const Options& options, RawHost& host, kit::RemoteSession& session,
                       std::uint32_t& seq)
{
    constexpr int kTileWidth = 240;
    constexpr int kTileHeight = 120;
    constexpr auto kWholePeriod = std::chrono::milliseconds(50);
    const int shownBefore = session.framesShown().get();
    std::vector<kit::Bytes> payloads;
    for (int i = 1; i <= options.wholeFrames; ++i) {
        std::vector<kit::FrameRect> rects;
        for (int y = 0; y < kHeight; y += kTileHeight) {
            for (int x = 0; x < kWidth; x += kTileWidth) {
                rects.push_back(solidRect(x, y, kTileWidth, kTileHeight, colourAt(i + x + y)));
            }
        }
        payloads.push_back(kit::payloadOf(kit::Frame{++seq, kWidth, kHeight, std::move(rects)}));
    }
    QEventLoop loop;
    auto& application = static_cast<TimedApplication&>(*qApp);
    application.startTiming();
    const double cpuBefore = threadCpuMs();
    std::thread driver([&] {
        auto next = Clock::now();
        for (const kit::Bytes& payload : payloads) {
            std::this_thread::sleep_until(next);
            host.write(kit::codeOf(kit::MessageType::frame), payload);
            next += kWholePeriod;
        }
        std::this_thread::sleep_until(next + kWholePeriod);
        // Not the application's quit, which closes the windows.
        QMetaObject::invokeMethod(
            &loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    loop.exec();
    driver.join();
    const double cpuMs = threadCpuMs() - cpuBefore;
    const double busyMs = application.stopTiming();
    const int shown = session.framesShown().get() - shownBefore;
    if (shown <= 0) {
        std::fprintf(stderr, "no whole frame was shown\n");
        return 1;
    }
    std::printf(
        "Whole 1920x1080 frames: %d sent, %d shown; main thread per frame: %.3f ms busy, "
        "%.3f ms CPU; load %s\n",
        options.wholeFrames, shown, busyMs / shown, cpuMs / shown, loadAverage().c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (std::getenv("DISPLAY") == nullptr) {  // NOLINT(concurrency-mt-unsafe): one thread
        std::fprintf(stderr, "picture_latency needs an X display: run it under xvfb-run\n");
        return 1;
    }
    const Options options = parse(argc, argv);
    setenv("QT_QPA_PLATFORM", "xcb", 1);  // NOLINT(concurrency-mt-unsafe): one thread
    TimedApplication application(argc, argv);

    const bench::ScratchFolder scratch("picture-latency");
    const fs::path& folder = scratch.path();
    int status = 0;
    {
        RawHost host;
        auto executor = std::make_shared<app::QtMainExecutor>();
        auto store = kit::test::makeSignInStore(folder / "viewer",
                                                "00112233445566778899aabbccddeeff", "Bench");
        auto session = kit::RemoteSession::create(
            kit::ViewerSession{host.viewer, "0123456789abcdef0123456789abcdef", "Latency", "",
                               false},
            kit::Quality::balanced, std::nullopt, nullptr, folder,
            kit::RemoteSession::Environment{executor});
        app::ViewerKeyboard keyboard;
        app::ViewerWindowController::List list;
        auto controller =
            app::ViewerWindow::open(session, store, executor, list, keyboard, std::nullopt);
        auto* window = dynamic_cast<app::ViewerWindow*>(controller->window());

        host.write(kit::ScreenInfo{0,
                                   kWidth,
                                   kHeight,
                                   "Test",
                                   {kit::MonitorDesc{"Display", 0, 0, kWidth, kHeight, true}}});
        std::uint32_t seq = 1;
        host.write(kit::Frame{seq, kWidth, kHeight, {solidRect(0, 0, kWidth, kHeight, 0x808080)}});
        pumpUntil([&] { return session->framesShown().get() >= 1; }, 10);
        // Let the window manager, if any, and the first paints settle.
        pumpUntil([] { return false; }, 1.0);

        if (!options.fit) {
            controller->state()->setFit(false);
            pumpUntil([] { return false; }, 0.5);
        }
        // Before the latency, whose end closes the window.
        if (options.wholeFrames > 0) {
            status = measureWholeFrames(options, host, *session, seq);
        }
        if (status == 0) {
            status = measure(options, host, *window, seq);
        }

        window->close();
        QCoreApplication::processEvents();
        session->close();
        session->waitForTasks(10);
        QCoreApplication::processEvents();
    }
    (void)kit::Connection::awaitAllThreadsEnded(10);
    return status;
}
